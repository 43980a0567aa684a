// SPDX-License-Identifier: MIT
#include "params/eeprom_commands.h"

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"

namespace zolparams {

// The texts are function-local statics, so the returned reference stays valid for the rest of the
// program.
const EepromCommandTexts& eepromCommandTexts(EepromCommand command) {
    static const EepromCommandTexts load{"Load Parameter : Complete.", "Load Parameter : Error!",
                                         "No Saved Parameter Found in EEPROM."};
    // The null third text is more than a missing string: eepromOutcome reads it as the sign that
    // this command cannot end in NothingStored.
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
    // Reached only by a value outside the enumerators, for instance from a cast.
    return load;
}

EepromOutcome eepromOutcome(EepromCommand command, LibraryResult result) {
    if (result.ok()) return EepromOutcome::Done;
    // The same code can mean two things: ZOL_EEPROM_NO_SIGNATURE is NothingStored after Load,
    // which has a text for it, but Error after Save, which has none. Higher codes count the same
    // way, so a load does not tell a missing set from an unreadable one here.
    if (result.code() >= ZOL_EEPROM_NO_SIGNATURE && eepromCommandTexts(command).nothingStored)
        return EepromOutcome::NothingStored;
    return EepromOutcome::Error;
}

// Does not return null: NothingStored is chosen only when that text exists, and the other two
// texts are set for each command.
const char* eepromMessage(EepromCommand command, LibraryResult result) {
    const EepromCommandTexts& t = eepromCommandTexts(command);
    switch (eepromOutcome(command, result)) {
    case EepromOutcome::Done: return t.done;
    case EepromOutcome::NothingStored: return t.nothingStored;
    case EepromOutcome::Error: return t.error;
    }
    return t.error;
}

// Keeps apart the codes that eepromMessage merges into one text, and does not depend on the
// command.
const char* eepromResultText(LibraryResult result) {
    switch (result.code()) {
    case ZOL_OK: return "done";
    case ZOL_FAILED: return "no camera, or a transfer to it failed";
    case ZOL_BAD_ARGUMENT: return "a null buffer was passed";
    case ZOL_EEPROM_NO_SIGNATURE: return "no stored parameter set";
    case ZOL_EEPROM_OTHER_VERSION: return "the stored parameter set has another format version";
    case ZOL_EEPROM_BYTE5_NOT_ZERO: return "the stored parameter set is damaged";
    case ZOL_EEPROM_READ_FAILED: return "reading the EEPROM failed";
    case ZOL_EEPROM_NOT_READY: return "the EEPROM never became ready";
    case ZOL_EEPROM_WRITE_FAILED: return "writing the EEPROM failed";
    case ZOL_EEPROM_CHECK_FAILED: return "the EEPROM's status or header could not be read";
    default: return "an unknown result";
    }
}

// Waits for the library call and passes its code on unchanged, ready for eepromOutcome or
// eepromMessage with the same command.
LibraryResult runEepromCommand(EepromCommand command) {
    switch (command) {
    case EepromCommand::Load: return LibraryResult(ZOL_Load_Param(0));
    case EepromCommand::Save: return LibraryResult(ZOL_Save_Param(0));
    case EepromCommand::LoadDefault: return LibraryResult(ZOL_Load_Default_Param(0));
    case EepromCommand::SaveDefault: return LibraryResult(ZOL_Save_Default_Param(0));
    case EepromCommand::ClearDefault: return LibraryResult(ZOL_Clear_Default_Param(0));
    }
    // A value outside the enumerators is answered without calling the library.
    return LibraryResult(ZOL_BAD_ARGUMENT);
}

}  // namespace zolparams
