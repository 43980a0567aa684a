// SPDX-License-Identifier: MIT
// Who may open USB cameras (see usb_access.h).
#include "transport/usb_access.h"

#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "transport/usb_probe.h"

namespace zol::transport {
namespace {

// A libusb context for one question.
struct Context {
    libusb_context* ctx = nullptr;
    Context() {
        // A null ctx marks a failed start; it keeps the destructor from calling libusb_exit and
        // makes usbDeviceIsCamera answer Unknown.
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
        // A negative count is a libusb error code; as 0 it makes the search loop do nothing.
        if (count < 0) count = 0;
    }
    ~DeviceList() {
        // The 1 also drops the list's reference on each device, so a pointer taken from the list
        // needs a reference of its own to outlive it.
        if (list) libusb_free_device_list(list, 1);
    }
};

}  // namespace

CameraVerdict usbDeviceIsCamera(int bus, int address) {
    Context c;
    if (!c.ctx) return CameraVerdict::Unknown;
    // Declared after the context, so the list is released before libusb_exit runs.
    DeviceList devices(c.ctx);
    for (ssize_t i = 0; i < devices.count; ++i) {
        libusb_device* dev = devices.list[i];
        if (libusb_get_bus_number(dev) != bus || libusb_get_device_address(dev) != address) continue;
        // This check needs no open handle, so a device without the interface is ruled out even for
        // a user who may not open it.
        if (!usb::hasCameraInterface(dev)) return CameraVerdict::NotCamera;
        libusb_device_handle* h = nullptr;
        if (libusb_open(dev, &h) != 0 || !h) return CameraVerdict::Unknown;
        const bool camera = usb::announcesCameraGuid(h);
        libusb_close(h);
        return camera ? CameraVerdict::Camera : CameraVerdict::NotCamera;
    }
    return CameraVerdict::Unknown;
}

std::string deniedAccessAdvice(libusb_device* dev) {
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(dev, &d);
    char device[96];
    // Bus 1 and address 7 give /dev/bus/usb/001/007, the zero-padded form of the device node
    // names.
    std::snprintf(device, sizeof device, "/dev/bus/usb/%03u/%03u (USB id %04x:%04x)", libusb_get_bus_number(dev),
                  libusb_get_device_address(dev), d.idVendor, d.idProduct);
    return std::string("This user may not open the USB device ") + device +
           ", which may be the camera.\n"
           "Install the udev rule 70-zol-camera.rules (see \"Access to USB cameras\" in README.md), then unplug and\n"
           "replug the camera; or run as a user who may open it.\n";
}

}  // namespace zol::transport
