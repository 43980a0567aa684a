// SPDX-License-Identifier: MIT
// The viewer's settings file: reading both keys, and rewriting one, after
// which it must read back as written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include ZOL_SETTINGS_FILE_HEADER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string section = zolviewer::kSettingsSection;
    zolviewer::profileInt(text, section, "WindowMode", 0);
    zolviewer::profileInt(text, section, "ExpertMode", 0);
    const std::string changed = zolviewer::withProfileString(text, section, "ExpertMode", "1234");
    if (zolviewer::profileInt(changed, section, "ExpertMode", -1) != 1234) std::abort();
    return 0;
}
