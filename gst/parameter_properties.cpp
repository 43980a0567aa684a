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
            // The hyphen is dropped and only marks the next character for upper case, so
            // agc-alc-target ends as AgcAlcTarget.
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
    // GLib type names are unique in the process and a second registration fails, so a list already
    // registered gets its existing type back.
    if (const GType known = g_type_from_name(typeName.c_str())) return known;
    // One element more than the items: g_new0 leaves it all zero, which is the end mark GLib looks
    // for. GLib keeps this array rather than copying it, so it must not be freed.
    GEnumValue* values = g_new0(GEnumValue, p.items.size() + 1);
    for (size_t i = 0; i < p.items.size(); ++i) {
        // The enumeration's number is the item's index in the list, so the parameter's default
        // must be such an index too.
        values[i].value = int(i);
        values[i].value_name = p.items[i];
        // propertyName returns a temporary string; interning gives the nick a lifetime as long as
        // the type's.
        values[i].value_nick = g_intern_string(propertyName(p.items[i]).c_str());
    }
    return g_enum_register_static(g_intern_string(typeName.c_str()), values);
}

// The integer properties' own kind of parameter: the same range and default
// as GLib's integer, but a value out of range is let through to the element
// rather than refused with a warning, so that the start can fail on it.
GType levelSpecType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(GParamSpecClass);
        info.class_init = [](gpointer klass, gpointer) {
            auto* spec = static_cast<GParamSpecClass*>(klass);
            // FALSE says the value was left as it was. The inherited integer check would clamp it
            // to the range and report a change; checkChosenValue can only refuse a value that
            // arrives unclamped.
            spec->value_validate = [](GParamSpec*, GValue*) -> gboolean { return FALSE; };
            spec->value_is_valid = [](GParamSpec*, const GValue*) -> gboolean { return TRUE; };
        };
        // The instance is laid out as GParamSpecInt, which the cast in parameterSpec relies on.
        info.instance_size = sizeof(GParamSpecInt);
        return g_type_register_static(G_TYPE_PARAM_INT, "GstZolSrcLevelSpec", &info, GTypeFlags(0));
    }();
    return type;
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const CameraParameter* namedParameter(std::string_view name) {
    // The table's own lookup goes first; only then is the name compared with the property names,
    // so BLACK-LEVEL finds "Black Level" through black-level.
    if (const CameraParameter* p = zolparams::findParameter(name)) return p;
    for (const CameraParameter& p : zolparams::cameraParameters())
        if (sameWord(propertyName(p.name), name)) return &p;
    return nullptr;
}

}  // namespace

std::string propertyName(std::string_view caption) { return zolparams::hyphenName(caption); }

bool shownByViewer(const CameraParameter& p) {
    return p.kind != zolparams::Kind::Action && (p.pictureIndex >= 0 || p.calibrationIndex >= 0);
}

GParamSpec* parameterSpec(const CameraParameter& p) {
    // G_PARAM_STATIC_STRINGS below makes GLib keep these pointers without copying, so built
    // strings are interned and p.name has to outlive the property.
    const char* name = g_intern_string(propertyName(p.name).c_str());
    const char* nick = p.name;
    const std::string about = std::string(p.name) + " (" + p.setter +
                              "): written to the camera at start and when set; read from the camera while it streams";
    const char* blurb = g_intern_string(about.c_str());
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    if (p.kind == zolparams::Kind::Choice)
        return g_param_spec_enum(name, nick, blurb, itemEnumType(p), p.defaultValue, flags);
    // GLib's own integer constructor would create the stock type with its clamping, so the spec is
    // made from the type above and its range and default are filled in by hand.
    auto* spec = G_PARAM_SPEC_INT(g_param_spec_internal(levelSpecType(), name, nick, blurb, flags));
    spec->minimum = p.minimum;
    spec->maximum = p.maximum;
    spec->default_value = p.defaultValue;
    return G_PARAM_SPEC(spec);
}

namespace {

// One NAME=VALUE of the features text, quotes taken off.
struct Entry {
    std::string name, value, text;  // text: as written, for messages
    // Tells NAME= with an empty value from a bare NAME.
    bool hasEquals = false;
};

// Splits the text at white space outside quotes ('...' or "..."); the first
// '=' outside quotes ends the name.
bool splitEntries(std::string_view text, std::vector<Entry>* entries, std::string* why) {
    size_t at = 0;
    while (at < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        Entry entry;
        const size_t begin = at;
        char quote = 0;
        for (; at < text.size(); ++at) {
            const char ch = text[at];
            if (quote) {
                // Only the same kind of quote closes, so a space, an equals sign or the other
                // quote inside is plain text. 'Black Level'=40 gives the name Black Level and the
                // value 40.
                if (ch == quote)
                    quote = 0;
                else
                    (entry.hasEquals ? entry.value : entry.name) += ch;
            } else if (ch == '\'' || ch == '"') {
                quote = ch;
            } else if (std::isspace(static_cast<unsigned char>(ch))) {
                break;
            } else if (ch == '=' && !entry.hasEquals) {
                // Later equals signs fall through to the value: a=b=c is the name a with the value
                // b=c.
                entry.hasEquals = true;
            } else {
                (entry.hasEquals ? entry.value : entry.name) += ch;
            }
        }
        entry.text = std::string(text.substr(begin, at - begin));
        if (quote) {
            *why = entry.text + " has no closing " + std::string(1, quote);
            return false;
        }
        entries->push_back(std::move(entry));
    }
    return true;
}

}  // namespace

bool parseFeatures(std::string_view text, std::vector<Feature>* features, std::string* why) {
    // An empty text succeeds with no features. After a failure the list may hold the entries
    // accepted before the bad one.
    features->clear();
    std::vector<Entry> entries;
    if (!splitEntries(text, &entries, why)) return false;
    for (const Entry& e : entries) {
        if (!e.hasEquals || e.name.empty()) {
            *why = e.text + " is not NAME=VALUE (quote a name or value with spaces: 'Black Level'=40)";
            return false;
        }
        const CameraParameter* p = namedParameter(e.name);
        if (!p) {
            *why = "no parameter named '" + e.name +
                   "' (names as zolctl list shows them, or the element's property names)";
            return false;
        }
        std::string reason;
        const std::optional<int> value = zolparams::checkedShownValue(*p, e.value, &reason);
        // Tests whether there is a value, not what it is: 0 passes.
        if (!value) {
            *why = e.text + ": " + reason;
            return false;
        }
        features->push_back({p, *value});
    }
    return true;
}

bool checkChosenValue(const CameraParameter& p, int value, std::string* why) {
    if (value >= p.minimum && value <= p.maximum) return true;
    *why = propertyName(p.name) + "=" + std::to_string(value) + ": " + p.name + " is out of range " +
           zolparams::rangeText(p);
    return false;
}

}  // namespace zolgst
