// SPDX-License-Identifier: MIT
// zolctl params save|load FILE: the setting data file (.zol) of params/, the
// same file the viewer saves and loads.
#include <string>

#include "params/setting_data.h"
#include "zolctl_command.h"

namespace zolctl {

int paramsCommand(const Invocation& call) {
    using zolparams::SettingDataResult;
    if (call.args.size() != 2 || (call.args[0] != "save" && call.args[0] != "load"))
        return call.usage("params takes save or load and a FILE");
    const std::string& path = call.args[1];
    std::string why;
    if (call.args[0] == "save") {
        if (!openCamera()) return kCameraError;
        ignoreBrokenPipes();
        if (zolparams::saveSettingDataFile(path, &why) == SettingDataResult::Done) return kSuccess;
        complain(why);
        return kCameraError;
    }
    // The whole file is read and checked before the camera is opened: a bad
    // file sends nothing.
    zolparams::SettingValues values{};
    if (zolparams::readSettingDataFile(path, &values, &why) != SettingDataResult::Done) {
        complain(why);
        return kUsageError;
    }
    if (!openCamera()) return kCameraError;
    if (zolparams::sendSettingValues(values, &why) == SettingDataResult::Done) return kSuccess;
    complain(why);
    return kCameraError;
}

}  // namespace zolctl
