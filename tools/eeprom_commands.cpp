// SPDX-License-Identifier: MIT
// zolctl eeprom: the parameter set kept in the camera's EEPROM, with the
// viewer's texts for the library's results.
#include <array>
#include <cstdio>
#include <string>

#include "params/camera_parameters.h"
#include "params/eeprom_commands.h"
#include "zolctl_command.h"

namespace zolctl {
namespace {

using zolparams::EepromCommand;
using zolparams::EepromOutcome;

struct EepromWord {
    const char* word;
    EepromCommand command;
};

constexpr std::array kEepromWords = {
    EepromWord{"load", EepromCommand::Load},
    EepromWord{"save", EepromCommand::Save},
    EepromWord{"load-default", EepromCommand::LoadDefault},
    EepromWord{"save-default", EepromCommand::SaveDefault},
    EepromWord{"clear-default", EepromCommand::ClearDefault},
};

}  // namespace

int eepromCommand(const Invocation& call) {
    if (call.args.size() != 1) return call.usage("eeprom takes one of its five words");
    const EepromWord* chosen = nullptr;
    for (const EepromWord& w : kEepromWords)
        if (call.args[0] == w.word) chosen = &w;
    if (!chosen) return call.usage("unknown eeprom command '" + call.args[0] + "'");
    if (!openCamera()) return kCameraError;
    // A set is stored from the library's image of the registers, which holds
    // only what this process has written or read: read every parameter back
    // first, as the viewer does when the camera connects.
    const bool storing = chosen->command == EepromCommand::Save || chosen->command == EepromCommand::SaveDefault;
    if (storing)
        for (const zolparams::CameraParameter* p : zolparams::fullReadbackOrder()) {
            int value = 0;
            if (!p->read(&value).ok()) {
                std::fprintf(stderr, "%s\n", zolparams::eepromCommandTexts(chosen->command).error);
                complain(std::string(p->getter) + " failed: nothing stored");
                return kCameraError;
            }
        }
    const zolparams::LibraryResult result = zolparams::runEepromCommand(chosen->command);
    const char* text = zolparams::eepromMessage(chosen->command, result);
    const EepromOutcome outcome = zolparams::eepromOutcome(chosen->command, result);
    if (outcome == EepromOutcome::Done) {
        std::printf("%s\n", text);
        if (chosen->command == EepromCommand::LoadDefault)
            std::printf("applied the default parameter set stored in the camera's EEPROM\n");
        return kSuccess;
    }
    std::fprintf(stderr, "%s\n", text);
    complain(std::string(zolparams::eepromResultText(result)) +  " (library result " + std::to_string(result.code()) + ")");
    if (chosen->command == EepromCommand::LoadDefault && outcome == EepromOutcome::NothingStored)
        complain("nothing applied: the camera keeps its current values (zolctl params load FILE applies a saved set)");
    return kCameraError;
}

}  // namespace zolctl
