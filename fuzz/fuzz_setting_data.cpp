// SPDX-License-Identifier: MIT
// The setting data file (".zol") check: whatever the text, a verdict that
// names a line the file has; a good file's values, written out again, read
// back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "params/setting_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zolparams::SettingDataCheck;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SettingDataCheck check = zolparams::checkSettingData(text);
    if (check.message().empty()) std::abort();
    switch (check.outcome) {
    case SettingDataCheck::Good:
    case SettingDataCheck::WrongHeader:
        if (check.line != 0) std::abort();
        break;
    case SettingDataCheck::TooLong:
        if (check.line != zolparams::kSettingFileValueCount + 2) std::abort();
        break;
    default:
        if (check.line < 2 || check.line > zolparams::kSettingFileValueCount + 1) std::abort();
    }
    if (check.outcome == SettingDataCheck::Good) {
        const SettingDataCheck again = zolparams::checkSettingData(zolparams::settingDataText(check.values));
        if (again.outcome != SettingDataCheck::Good || again.values != check.values) std::abort();
    }
    return 0;
}
