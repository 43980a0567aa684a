// SPDX-License-Identifier: MIT
#include "params/eeprom_commands.h"

#include "ZOL_API.h"

namespace zolparams {

const EepromCommandTexts& eepromCommandTexts(EepromCommand command) {
    static const EepromCommandTexts load{"Load Parameter : Complete.", "Load Parameter : Error!",
                                         "No Saved Parameter Found in EEPROM."};
    static const EepromCommandTexts save{"Save Parameter : Complete.", "Save Parameter : Error!", nullptr};
    static const EepromCommandTexts loadDefault{
        "Load Default Parameter : Complete.", "Load Default Parameter : Error!",
        "No Default Parameter Found in EEPROM.\nUse Application Default Setting."};
    static const EepromCommandTexts saveDefault{"Save Parameter as Default : Complete.",
                                                "Save Parameter as Default : Error!", nullptr};
    static const EepromCommandTexts clearDefault{"Clear Default Parameter : Complete.",
                                                 "Clear Default Parameter : Error!", nullptr};
    switch (command) {
    case EepromCommand::Load: return load;
    case EepromCommand::Save: return save;
    case EepromCommand::LoadDefault: return loadDefault;
    case EepromCommand::SaveDefault: return saveDefault;
    case EepromCommand::ClearDefault: return clearDefault;
    }
    return load;
}

EepromOutcome eepromOutcome(EepromCommand command, int result) {
    if (result == 0) return EepromOutcome::Done;
    if (result >= 2 && eepromCommandTexts(command).nothingStored) return EepromOutcome::NothingStored;
    return EepromOutcome::Error;
}

const char* eepromMessage(EepromCommand command, int result) {
    const EepromCommandTexts& t = eepromCommandTexts(command);
    switch (eepromOutcome(command, result)) {
    case EepromOutcome::Done: return t.done;
    case EepromOutcome::NothingStored: return t.nothingStored;
    case EepromOutcome::Error: return t.error;
    }
    return t.error;
}

const char* eepromResultText(int result) {
    switch (result) {
    case 0: return "done";
    case 1: return "no camera, or a transfer to it failed";
    case -1: return "a null buffer was passed";
    case 2: return "no stored parameter set";
    case 3: return "the stored parameter set has another format version";
    case 4: return "the stored parameter set is damaged";
    case 5: return "reading the EEPROM failed";
    case 6: return "the EEPROM never became ready";
    case 7: return "writing the EEPROM failed";
    case -2: return "the EEPROM's status or header could not be read";
    default: return "an unknown result";
    }
}

int runEepromCommand(EepromCommand command) {
    switch (command) {
    case EepromCommand::Load: return ZOL_Load_Param(0);
    case EepromCommand::Save: return ZOL_Save_Param(0);
    case EepromCommand::LoadDefault: return ZOL_Load_Default_Param(0);
    case EepromCommand::SaveDefault: return ZOL_Save_Default_Param(0);
    case EepromCommand::ClearDefault: return ZOL_Clear_Default_Param(0);
    }
    return -1;
}

}  // namespace zolparams
