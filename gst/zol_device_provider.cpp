// SPDX-License-Identifier: MIT
#include "zol_device_provider.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ZOL_API_cameras.h"
#include "common/worker_thread.h"
#include "zolsrc.h"

namespace {

// How often a started provider looks at the list of cameras: the library
// tells of no connection by itself.
constexpr auto kWatchPeriod = std::chrono::milliseconds(250);

}  // namespace

// What a started provider keeps: the devices it announced, by camera, and
// the thread that watches the cameras come and go.
struct ZolProviderState {
    std::map<std::string, GstDevice*> announced;  // "SERIAL PATH" -> device (a reference)
    zolcommon::WorkerThread watch{"zol-hotplug"};
};

struct _GstZolDeviceProvider {
    GstDeviceProvider parent;
    ZolProviderState* s;
};

struct _GstZolDevice {
    GstDevice parent;
    gchar* selection;  // the zolsrc `device` that opens exactly this camera
};

G_DEFINE_TYPE(GstZolDeviceProvider, gst_zol_device_provider, GST_TYPE_DEVICE_PROVIDER)
G_DEFINE_TYPE(GstZolDevice, gst_zol_device, GST_TYPE_DEVICE)

namespace {

struct ListedCamera {
    std::string serial;
    std::string path;
};

// The cameras the library lists now, one "SERIAL PATH" line each;
// `malformed` tells of a ZOL_DEVICE the library cannot read.
std::vector<ListedCamera> listedCameras(bool* malformed = nullptr) {
    std::vector<char> text(4096);
    int n = ZOL_ListCameras(text.data(), int(text.size()));
    if (n == ZOL_TOO_SMALL) {  // many cameras: a larger buffer
        text.resize(1 << 20);
        n = ZOL_ListCameras(text.data(), int(text.size()));
    }
    std::vector<ListedCamera> cameras;
    if (malformed) *malformed = n == ZOL_DEVICE_MALFORMED;
    if (n <= 0) return cameras;
    const std::string all(text.data());
    size_t at = 0;
    while (at < all.size()) {
        const size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? all.size() : end + 1;
        const size_t space = line.find(' ');
        if (space == std::string::npos || space == 0 || space + 1 >= line.size()) continue;
        cameras.push_back({line.substr(0, space), line.substr(space + 1)});
    }
    return cameras;
}

// The value of option `key` in a simulated camera's selection
// ("sim:KEY=VALUE,..."), or "" when it has none.
std::string simOption(const std::string& selection, const std::string& key) {
    const size_t colon = selection.find(':');
    if (colon == std::string::npos) return "";
    std::stringstream options(selection.substr(colon + 1));
    for (std::string item; std::getline(options, item, ',');) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        std::string name = item.substr(0, eq), value = item.substr(eq + 1);
        auto trim = [](std::string& t) {
            const size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
            t = b == std::string::npos ? "" : t.substr(b, e - b + 1);
        };
        trim(name);
        trim(value);
        if (name == key) return value;
    }
    return "";
}

// What the zolsrc of a listed camera is told: on USB its place, which is
// unique while it stays plugged in (a serial number need not be); a
// simulated camera keeps the options the environment gives it (of the
// cameras ZOL_DEVICE names, separated by ';', the one with its serial, or
// the one that names no serial).
std::string selectionFor(const ListedCamera& camera) {
    if (camera.path == "sim") {
        const char* device = std::getenv("ZOL_DEVICE");
        std::stringstream setting(device && *device ? device : "sim");
        std::string unnamed;
        for (std::string part; std::getline(setting, part, ';');) {
            const size_t b = part.find_first_not_of(" \t"), e = part.find_last_not_of(" \t");
            if (b == std::string::npos) continue;
            part = part.substr(b, e - b + 1);
            if (part != "sim" && part.rfind("sim:", 0) != 0) continue;
            const std::string serial = simOption(part, "serial");
            if (serial == camera.serial) return part;
            if (serial.empty() && unnamed.empty()) unnamed = part;
        }
        return unnamed.empty() ? "sim:serial=" + camera.serial : unnamed;
    }
    return "usb:path=" + camera.path;
}

GstCaps* sourceCaps() {
    auto* element = static_cast<GstElementClass*>(g_type_class_ref(GST_TYPE_ZOL_SRC));
    GstPadTemplate* pads = gst_element_class_get_pad_template(element, "src");
    GstCaps* caps = pads ? gst_pad_template_get_caps(pads) : gst_caps_new_any();
    g_type_class_unref(element);
    return caps;
}

GstDevice* newDevice(const ListedCamera& camera, GstCaps* caps) {
    const std::string name = "ZOL camera " + camera.serial + " (" + camera.path + ")";
    const std::string selection = selectionFor(camera);
    GstStructure* properties =
        gst_structure_new("zol-camera", "device.api", G_TYPE_STRING, "zol", "device.serial", G_TYPE_STRING,
                          camera.serial.c_str(), "device.path", G_TYPE_STRING, camera.path.c_str(), "zolsrc.device",
                          G_TYPE_STRING, selection.c_str(), nullptr);
    auto* device = static_cast<GstZolDevice*>(g_object_new(GST_TYPE_ZOL_DEVICE, "display-name", name.c_str(),
                                                           "device-class", "Video/Source", "caps", caps,
                                                           "properties", properties, nullptr));
    gst_structure_free(properties);
    device->selection = g_strdup(selection.c_str());
    return GST_DEVICE(device);
}

GList* probeCameras(GstDeviceProvider*) {
    GstCaps* caps = sourceCaps();
    GList* devices = nullptr;
    for (const ListedCamera& camera : listedCameras()) devices = g_list_append(devices, newDevice(camera, caps));
    gst_caps_unref(caps);
    return devices;
}

std::string cameraKey(const ListedCamera& camera) { return camera.serial + " " + camera.path; }

// Announces the cameras that came and withdraws those that went since the
// last look.
// False when ZOL_DEVICE is malformed (the library said why).
bool followCameras(GstZolDeviceProvider* self) {
    ZolProviderState& s = *self->s;
    bool malformed = false;
    const std::vector<ListedCamera> cameras = listedCameras(&malformed);
    std::map<std::string, const ListedCamera*> now;
    for (const ListedCamera& camera : cameras) now[cameraKey(camera)] = &camera;
    for (auto it = s.announced.begin(); it != s.announced.end();) {
        if (now.count(it->first)) {
            ++it;
            continue;
        }
        gst_device_provider_device_remove(GST_DEVICE_PROVIDER(self), it->second);
        gst_object_unref(it->second);
        it = s.announced.erase(it);
    }
    GstCaps* caps = nullptr;
    for (const auto& [key, camera] : now) {
        if (s.announced.count(key)) continue;
        if (!caps) caps = sourceCaps();
        GstDevice* device = newDevice(*camera, caps);
        s.announced[key] = GST_DEVICE(gst_object_ref(device));
        gst_device_provider_device_add(GST_DEVICE_PROVIDER(self), device);  // takes the floating reference
    }
    if (caps) gst_caps_unref(caps);
    return !malformed;
}

// Started by a device monitor: the cameras there now are announced before
// the start returns, then a thread follows their coming and going. A
// ZOL_DEVICE that names no camera at all is not read again (the library
// would say why four times a second).
gboolean startWatching(GstDeviceProvider* provider) {
    GstZolDeviceProvider* self = GST_ZOL_DEVICE_PROVIDER(provider);
    if (!followCameras(self)) return TRUE;
    self->s->watch.start([self](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (!self->s->watch.pause(kWatchPeriod)) return;
            followCameras(self);
        }
    });
    return TRUE;
}

void stopWatching(GstDeviceProvider* provider) {
    GstZolDeviceProvider* self = GST_ZOL_DEVICE_PROVIDER(provider);
    self->s->watch.stop();
    // The base class forgets its devices itself after this.
    for (auto& [key, device] : self->s->announced) gst_object_unref(device);
    self->s->announced.clear();
}

void providerFinalize(GObject* object) {
    GstZolDeviceProvider* self = GST_ZOL_DEVICE_PROVIDER(object);
    delete self->s;
    self->s = nullptr;
    G_OBJECT_CLASS(gst_zol_device_provider_parent_class)->finalize(object);
}

GstElement* createSource(GstDevice* base, const gchar* name) {
    GstZolDevice* device = GST_ZOL_DEVICE(base);
    GstElement* source = gst_element_factory_make("zolsrc", name);
    if (source) g_object_set(source, "device", device->selection, nullptr);
    return source;
}

void deviceFinalize(GObject* object) {
    g_free(GST_ZOL_DEVICE(object)->selection);
    G_OBJECT_CLASS(gst_zol_device_parent_class)->finalize(object);
}

}  // namespace

static void gst_zol_device_provider_class_init(GstZolDeviceProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = probeCameras;
    provider->start = startWatching;
    provider->stop = stopWatching;
    G_OBJECT_CLASS(klass)->finalize = providerFinalize;
    gst_device_provider_class_set_static_metadata(provider, "ZOL camera device provider", "Source/Video",
                                                  "Lists the connected ZOL USB cameras and tells when one is "
                                                  "plugged in or unplugged",
                                                  "ZOL camera tools");
}

static void gst_zol_device_provider_init(GstZolDeviceProvider* self) { self->s = new ZolProviderState; }

static void gst_zol_device_class_init(GstZolDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = createSource;
    G_OBJECT_CLASS(klass)->finalize = deviceFinalize;
}

static void gst_zol_device_init(GstZolDevice* device) { device->selection = nullptr; }
