// SPDX-License-Identifier: MIT
// The choice of one USB camera in ZOL_DEVICE (usb:serial=SN,
// usb:path=BUS-PORT[.PORT...]) and the names places are shown by.
#include <gtest/gtest.h>

#include "transport/transport.h"
#include "transport/usb_selection.h"

using namespace zol::transport::usb;
using By = UsbSelection::By;

// The parser gets the text after "usb:". For a path, the test also rebuilds the text from the
// parsed place, so "path=3-1.4.2" must become bus 3 with ports 1, 4, 2 and then print exactly the
// same again.
TEST(UsbSelection, SerialOrPlaceIsParsed) {
    struct Case {
        const char* text;
        By by;
        std::string serial;
        UsbPlace place;
    } cases[] = {
        {"serial=ZA1001", By::Serial, "ZA1001", {}},
        {"serial=a=b,c d", By::Serial, "a=b,c d", {}},  // the rest of the text, as it is
        {"path=1-2", By::Path, "", {1, {2}}},
        {"path=3-1.4.2", By::Path, "", {3, {1, 4, 2}}},
        {"path=255-255.1.1.1.1.1.1", By::Path, "", {255, {255, 1, 1, 1, 1, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UsbSelection s;
        std::string error;
        ASSERT_TRUE(parseUsbSelection(c.text, &s, &error)) << error;
        EXPECT_EQ(s.by, c.by);
        EXPECT_EQ(s.serial, c.serial);
        EXPECT_EQ(s.place, c.place);
        if (c.by == By::Path) {
            EXPECT_EQ("path=" + placeName(s.place), c.text) << "the name reads back as written";
        }
    }
}

// Unlike the test above, this one passes the whole ZOL_DEVICE value, "usb:" included, through the
// two public entry points. Both have to refuse it, so a bad selection is never taken for "no such
// camera".
TEST(UsbSelection, MalformedSelectionBuildsNoTransport) {
    const char* cases[] = {
        "usb:",
        "usb:serial=",
        "usb:path=",
        "usb:path=1",
        "usb:path=1-",
        "usb:path=-2",
        "usb:path=0-2",
        "usb:path=1-0",
        "usb:path=1-02",
        "usb:path=256-1",
        "usb:path=1-2.",
        "usb:path=1-2..3",
        "usb:path=1-2 ",
        "usb:path=1-1.1.1.1.1.1.1.1",  // eight tiers of ports
        "usb:Serial=ZA1001",
        "usb:port=1-2",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        std::string error;
        EXPECT_EQ(zol::transport::makeTransport(c, &error), nullptr);
        // The message must quote the complete text, prefix included, right after the variable's
        // name.
        EXPECT_NE(error.find("ZOL_DEVICE: malformed camera selection \"" + std::string(c) + "\""), std::string::npos)
            << error;
        std::vector<zol::transport::CameraListing> cameras;
        // Cleared so that the last check proves listCameras wrote an error of its own and did not
        // pass on makeTransport's.
        error.clear();
        EXPECT_FALSE(zol::transport::listCameras(c, &cameras, &error));
        EXPECT_FALSE(error.empty());
    }
}
