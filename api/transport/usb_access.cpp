// The udev helper's question and zolctl's permission check (see usb_access.h).
#include "transport/usb_access.h"

#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "transport/usb_probe.h"

namespace zol::transport {
namespace {

// A libusb context for one question.
struct Context {
    libusb_context* ctx = nullptr;
    Context() {
        if (libusb_init(&ctx) != 0) ctx = nullptr;
    }
    ~Context() {
        if (ctx) libusb_exit(ctx);
    }
};

// The context's device list, released with it.
struct DeviceList {
    libusb_device** list = nullptr;
    ssize_t count = 0;
    explicit DeviceList(libusb_context* ctx) {
        count = libusb_get_device_list(ctx, &list);
        if (count < 0) count = 0;
    }
    ~DeviceList() {
        if (list) libusb_free_device_list(list, 1);
    }
};

}  // namespace

int usbDeviceIsCamera(int bus, int address) {
    Context c;
    if (!c.ctx) return -1;
    DeviceList devices(c.ctx);
    for (ssize_t i = 0; i < devices.count; ++i) {
        libusb_device* dev = devices.list[i];
        if (libusb_get_bus_number(dev) != bus || libusb_get_device_address(dev) != address) continue;
        if (!usb::hasCameraInterface(dev)) return 0;
        libusb_device_handle* h = nullptr;
        if (libusb_open(dev, &h) != 0 || !h) return -1;
        const bool camera = usb::announcesCameraGuid(h);
        libusb_close(h);
        return camera ? 1 : 0;
    }
    return -1;
}

std::string usbAccessAdvice() {
    std::vector<usb::UsbId> ids;
    const char* listed = std::getenv("ZOL_USB_ID");
    if (listed) usb::parseUsbIds(listed, &ids, nullptr);
    Context c;
    if (!c.ctx) return {};
    DeviceList devices(c.ctx);
    std::string denied;
    for (ssize_t i = 0; i < devices.count; ++i) {
        libusb_device* dev = devices.list[i];
        if (!usb::listedById(dev, ids) && !usb::hasCameraInterface(dev)) continue;
        libusb_device_handle* h = nullptr;
        const int r = libusb_open(dev, &h);
        if (h) libusb_close(h);
        if (r != LIBUSB_ERROR_ACCESS) continue;
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(dev, &d);
        char line[128];
        std::snprintf(line, sizeof line, "  /dev/bus/usb/%03u/%03u (USB id %04x:%04x)\n", libusb_get_bus_number(dev),
                      libusb_get_device_address(dev), d.idVendor, d.idProduct);
        denied += line;
    }
    if (denied.empty()) return {};
    return "This user may not open these USB devices, one of which may be the camera:\n" + denied +
           "Install the udev rule 70-zol-camera.rules (see \"Access to USB cameras\" in README.md), then unplug and\n"
           "replug the camera; or run as a user who may open them.\n";
}

}  // namespace zol::transport
