// SPDX-License-Identifier: MIT
// The five commands on the parameter set the camera keeps in its EEPROM, and
// what each result of the library means to the person who gave the command:
// 0 done, 2 or more "nothing stored" for the two loads, anything else an
// error. The viewer's EEPROM menu and zolctl show the same texts.
#pragma once

#include "params/library_result.h"

namespace zolparams {

enum class EepromCommand { Load, Save, LoadDefault, SaveDefault, ClearDefault };

enum class EepromOutcome { Done, NothingStored, Error };

struct EepromCommandTexts {
    const char* done;
    const char* error;
    const char* nothingStored;  // null: the command has no such outcome
};

const EepromCommandTexts& eepromCommandTexts(EepromCommand command);

EepromOutcome eepromOutcome(EepromCommand command, LibraryResult result);

// The text for a result of `command`.
const char* eepromMessage(EepromCommand command, LibraryResult result);

// What a result of the library's EEPROM exports means, in words ("no stored
// parameter set"); "done" for 0.
const char* eepromResultText(LibraryResult result);

// Runs the command through the device library and answers its result.
LibraryResult runEepromCommand(EepromCommand command);

}  // namespace zolparams
