// SPDX-License-Identifier: MIT
// What each library result of the EEPROM parameter commands means and says.
#include <gtest/gtest.h>

#include <string>

#include "params/eeprom_commands.h"

using namespace zolparams;

namespace {

// One row pairs an input, command and result, with the two answers expected for it, so a new case
// needs only a new row.
struct Case {
    EepromCommand command;
    // Has meaning only together with the command: 2 is NothingStored for Load but Error for Save
    // and ClearDefault.
    int result;
    EepromOutcome outcome;
    // Compared by content, so punctuation, spacing and the line break inside the longer
    // LoadDefault text must match exactly.
    const char* text;
};

// Only the two load commands have a third outcome: their rows expect Error for 1 and NothingStored
// for 2, 5 or 7, while the other commands' nonzero rows all expect Error.
const Case kCases[] = {
    {EepromCommand::Load, 0, EepromOutcome::Done, "Load Parameter : Complete."},
    {EepromCommand::Load, 1, EepromOutcome::Error, "Load Parameter : Error!"},
    {EepromCommand::Load, -1, EepromOutcome::Error, "Load Parameter : Error!"},
    {EepromCommand::Load, 2, EepromOutcome::NothingStored, "No Saved Parameter Found in EEPROM."},
    {EepromCommand::Load, 7, EepromOutcome::NothingStored, "No Saved Parameter Found in EEPROM."},
    {EepromCommand::Save, 0, EepromOutcome::Done, "Save Parameter : Complete."},
    {EepromCommand::Save, 2, EepromOutcome::Error, "Save Parameter : Error!"},
    {EepromCommand::Save, 7, EepromOutcome::Error, "Save Parameter : Error!"},
    {EepromCommand::LoadDefault, 0, EepromOutcome::Done, "Load Default Parameter : Complete."},
    {EepromCommand::LoadDefault, 1, EepromOutcome::Error, "Load Default Parameter : Error!"},
    {EepromCommand::LoadDefault, 5, EepromOutcome::NothingStored,
     "No Default Parameter Found in EEPROM.\nUse Application Default Setting."},
    {EepromCommand::SaveDefault, 0, EepromOutcome::Done, "Save Parameter as Default : Complete."},
    {EepromCommand::SaveDefault, 5, EepromOutcome::Error, "Save Parameter as Default : Error!"},
    {EepromCommand::ClearDefault, 0, EepromOutcome::Done, "Clear Default Parameter : Complete."},
    {EepromCommand::ClearDefault, 2, EepromOutcome::Error, "Clear Default Parameter : Error!"},
};

TEST(EepromCommands, EveryResultHasItsOutcomeAndText) {
    for (const Case& c : kCases) {
        // All rows share the same two checks, so a failure is traceable to its row only through
        // this text.
        SCOPED_TRACE("command " + std::to_string(int(c.command)) + " result " + std::to_string(c.result));
        // EXPECT rather than ASSERT lets the text check and the remaining rows run after a
        // mismatch.
        EXPECT_EQ(eepromOutcome(c.command, zolparams::LibraryResult(c.result)), c.outcome);
        EXPECT_STREQ(eepromMessage(c.command, zolparams::LibraryResult(c.result)), c.text);
    }
}

}  // namespace
