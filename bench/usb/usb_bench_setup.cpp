// SPDX-License-Identifier: MIT
// Benchmarks on the simulated camera reached through libusb: before main,
// the program re-runs itself with umockdev's preload library and creates the
// testbed, so that it exists before any libusb context.
#include "usb_testbed.h"

namespace {

struct UnderUmockdev {
    UnderUmockdev() {
        usbsim::runUnderUmockdev();
        usbsim::Testbed::get();
    }
} underUmockdev;

}  // namespace
