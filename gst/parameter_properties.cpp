// SPDX-License-Identifier: MIT
#include "parameter_properties.h"

#include <gst/gst.h>

#include <cctype>

#include "params/parameter_value.h"

namespace zolgst {
namespace {

using zolparams::CameraParameter;

// "image-flip" -> "GstZolSrcImageFlip".
std::string enumTypeName(const CameraParameter& p) {
    std::string name = "GstZolSrc";
    bool upper = true;
    for (const char ch : propertyName(p.name)) {
        if (ch == '-') {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(ch))) : ch;
        upper = false;
    }
    return name;
}

// The enumeration of a list's items, registered once; the values live as
// long as the type (that is, the process).
GType itemEnumType(const CameraParameter& p) {
    const std::string typeName = enumTypeName(p);
    if (const GType known = g_type_from_name(typeName.c_str())) return known;
    GEnumValue* values = g_new0(GEnumValue, p.items.size() + 1);
    for (size_t i = 0; i < p.items.size(); ++i) {
        values[i].value = int(i);
        values[i].value_name = p.items[i];
        values[i].value_nick = g_intern_string(propertyName(p.items[i]).c_str());
    }
    return g_enum_register_static(g_intern_string(typeName.c_str()), values);
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const CameraParameter* namedParameter(std::string_view name) {
    if (const CameraParameter* p = zolparams::findParameter(name)) return p;
    for (const CameraParameter& p : zolparams::cameraParameters())
        if (sameWord(propertyName(p.name), name)) return &p;
    return nullptr;
}

}  // namespace

std::string propertyName(std::string_view caption) {
    std::string name;
    for (const char ch : caption) {
        if (std::isalnum(static_cast<unsigned char>(ch)))
            name += char(std::tolower(static_cast<unsigned char>(ch)));
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name;
}

bool shownByViewer(const CameraParameter& p) {
    return p.kind != zolparams::Kind::Action && (p.pictureIndex >= 0 || p.calibrationIndex >= 0);
}

GParamSpec* parameterSpec(const CameraParameter& p) {
    const char* name = g_intern_string(propertyName(p.name).c_str());
    const char* nick = p.name;
    const std::string about = std::string(p.name) + " (" + p.setter +
                              "): written to the camera at start and when set; read from the camera while it streams";
    const char* blurb = g_intern_string(about.c_str());
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    if (p.kind == zolparams::Kind::Choice)
        return g_param_spec_enum(name, nick, blurb, itemEnumType(p), p.defaultValue, flags);
    return g_param_spec_int(name, nick, blurb, p.minimum, p.maximum, p.defaultValue, flags);
}

bool parseFeatures(std::string_view text, std::vector<Feature>* features, std::string* why) {
    features->clear();
    size_t at = 0;
    while (at < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        const std::string_view pair = text.substr(at, end - at);
        at = end;
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            *why = "'" + std::string(pair) + "' is not NAME=VALUE";
            return false;
        }
        const std::string_view name = pair.substr(0, equals);
        const std::string_view valueText = pair.substr(equals + 1);
        const CameraParameter* p = namedParameter(name);
        if (!p) {
            *why = "no parameter named '" + std::string(name) + "'";
            return false;
        }
        const std::optional<int> value = zolparams::parseShownValue(*p, valueText);
        if (!value) {
            *why = std::string(p->name) + ": '" + std::string(valueText) + "' is not a number or an item";
            return false;
        }
        if (*value < p->minimum || *value > p->maximum) {
            *why = std::string(p->name) + ": " + std::to_string(*value) + " is out of range " + zolparams::rangeText(*p);
            return false;
        }
        features->push_back({p, *value});
    }
    return true;
}

}  // namespace zolgst
