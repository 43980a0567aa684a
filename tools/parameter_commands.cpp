// The commands on single camera parameters: list, get, set. The parameters,
// their names, ranges and labels are the table of params/.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "params/camera_parameters.h"
#include "params/parameter_value.h"
#include "params/setting_data.h"
#include "zolctl_command.h"

namespace zolctl {
namespace {

using zolparams::CameraParameter;
using zolparams::Kind;
using zolparams::rangeText;

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Level: return "level";
    case Kind::Choice: return "choice";
    case Kind::Action: return "action";
    }
    return "level";
}

const CameraParameter* namedParameter(const Invocation& call, const std::string& name) {
    const CameraParameter* p = zolparams::findParameter(name);
    if (!p) call.usage("no parameter named '" + name + "' (zolctl list shows them)");
    return p;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Where the shown value differs from the camera's (a list whose items are not
// the camera's numbers): the camera's value for each shown one, and the shown
// value for runs of camera values [first, last] over what the register carries.
std::string cameraMappingJson(const CameraParameter& p) {
    bool differs = false;
    std::string toCamera = "[";
    for (int v = p.minimum; v <= p.maximum; ++v) {
        toCamera += (v > p.minimum ? ", " : "") + std::to_string(p.toCamera(v));
        differs |= p.toCamera(v) != v;
    }
    toCamera += "]";
    const zolparams::WireRange wire = zolparams::wireRange(p);
    std::vector<std::pair<int, int>> runs;  // first camera value, shown value
    for (int c = wire.minimum; c <= wire.maximum; ++c) {
        const int shown = p.fromCamera(c);
        differs |= shown != c;
        if (runs.empty() || runs.back().second != shown) runs.push_back({c, shown});
    }
    if (!differs) return "";
    std::string fromCamera = "[";
    for (size_t i = 0; i < runs.size(); ++i) {
        const int last = i + 1 < runs.size() ? runs[i + 1].first - 1 : wire.maximum;
        fromCamera += (i ? ", [" : "[") + std::to_string(runs[i].first) + ", " + std::to_string(last) + ", " +
                      std::to_string(runs[i].second) + "]";
    }
    return ", \"to_camera\": " + toCamera + ", \"from_camera\": " + fromCamera + "]";
}

std::string parameterJson(const CameraParameter& p) {
    std::string items = "[";
    for (size_t i = 0; i < p.items.size(); ++i) items += (i ? ", " : "") + jsonString(p.items[i]);
    items += "]";
    std::string row = "{\"name\": " + jsonString(p.name) + ", \"kind\": \"" + kindName(p.kind) +
                      "\", \"getter\": " + jsonString(p.getter) + ", \"setter\": " + jsonString(p.setter) +
                      ", \"channel\": " + std::to_string(p.channel) + ", \"minimum\": " + std::to_string(p.minimum) +
                      ", \"maximum\": " + std::to_string(p.maximum) +
                      ", \"default\": " + std::to_string(p.defaultValue) + ", \"items\": " + items +
                      cameraMappingJson(p);
    return row;
}

}  // namespace

int listCommand(const Invocation& call) {
    bool json = false, tableOnly = false;
    for (const std::string& a : call.args) {
        if (a == "--json")
            json = true;
        else if (a == "--table")
            tableOnly = true;
        else
            return call.usage("unknown option '" + a + "'");
    }
    if (!tableOnly && !openCamera()) return kCameraError;
    int failed = 0;
    if (json) std::printf("{\"parameters\": [\n");
    bool first = true;
    for (const CameraParameter& p : zolparams::cameraParameters()) {
        int value = 0;
        const bool read = !tableOnly && p.read(&value) == 0;
        if (!tableOnly && !read) ++failed;
        if (json) {
            std::string row = parameterJson(p);
            if (!tableOnly)
                row += read ? ", \"value\": " + std::to_string(value) + ", \"text\": " + jsonString(p.valueText(value))
                            : std::string(", \"value\": null, \"text\": null");
            std::printf("%s  %s}", first ? "" : ",\n", row.c_str());
        } else {
            std::string items;
            for (size_t i = 0; i < p.items.size(); ++i)
                items +=
                    (i ? " " : "  (") + std::to_string(i) + "=" + p.items[i] + (i + 1 == p.items.size() ? ")" : "");
            const std::string valueText = tableOnly ? "" : read ? std::to_string(value) : "?";
            const std::string label = tableOnly ? "" : read ? p.valueText(value) : "(read failed)";
            std::printf("%-24s %6s  %-14s %s%s\n", p.name, valueText.c_str(), label.c_str(), rangeText(p).c_str(),
                        items.c_str());
        }
        first = false;
    }
    if (json) std::printf("\n]}\n");
    if (failed) {
        complain(std::to_string(failed) + " parameters could not be read");
        return kCameraError;
    }
    return kSuccess;
}

int getCommand(const Invocation& call) {
    if (call.args.size() != 1) return call.usage("get takes one NAME");
    const CameraParameter* p = namedParameter(call, call.args[0]);
    if (!p) return kUsageError;
    if (!openCamera()) return kCameraError;
    int value = 0;
    const int result = p->read(&value);
    if (result != 0) {
        complain(std::string(p->getter) + " failed (result " + std::to_string(result) + ")");
        return kCameraError;
    }
    std::printf("%d\n", value);
    return kSuccess;
}

int setCommand(const Invocation& call) {
    if (call.args.size() != 2) return call.usage("set takes NAME and VALUE");
    const CameraParameter* p = namedParameter(call, call.args[0]);
    if (!p) return kUsageError;
    const std::optional<int> value = zolparams::parseShownValue(*p, call.args[1]);
    if (!value) return call.usage(std::string(p->name) + ": '" + call.args[1] + "' is not a number or an item");
    if (*value < p->minimum || *value > p->maximum)
        return call.usage(std::string(p->name) + ": " + std::to_string(*value) + " is out of range " + rangeText(*p));
    if (!openCamera()) return kCameraError;
    const int result = p->write(*value);
    if (result != 0) {
        complain(std::string(p->setter) + " failed (result " + std::to_string(result) + ")");
        return kCameraError;
    }
    return kSuccess;
}

}  // namespace zolctl
