// SPDX-License-Identifier: MIT
// Test programs that talk to simulated USB devices: they run with umockdev's
// preload library and create the testbed before any libusb context exists.
#include <gtest/gtest.h>

#include "usb_testbed.h"

int main(int argc, char** argv) {
    usbsim::runUnderUmockdev(argc, argv);
    usbsim::Testbed::get();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
