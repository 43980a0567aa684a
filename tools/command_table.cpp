// The subcommands of zolctl: one row each. A new subcommand is its function,
// declared here and defined in the file of its family, and its row below.
#include <array>

#include "zolctl_command.h"

namespace zolctl {

// stream_commands.cpp
int statusCommand(const Invocation&);
int streamCommand(const Invocation&);
int dumpCommand(const Invocation&);
// parameter_commands.cpp
int listCommand(const Invocation&);
int getCommand(const Invocation&);
int setCommand(const Invocation&);
// eeprom_commands.cpp
int eepromCommand(const Invocation&);
// setting_file_commands.cpp
int paramsCommand(const Invocation&);

namespace {

const std::array kCommands = {
    Command{"status", "", "connection, library and firmware versions, status bytes", "", statusCommand},
    Command{"stream", "", "frames per second and frame validity, once a second, until Ctrl-C", "", streamCommand},
    Command{"list", "[--json] [--table]", "every camera parameter with its value, range and label",
            "--json   one JSON object for scripts: {\"parameters\": [{\"name\", \"kind\", \"value\", \"text\",\n"
            "         \"minimum\", \"maximum\", \"default\", \"items\", ...}]}; value and text are null when\n"
            "         the camera could not be read\n"
            "--table  the parameter table alone, without the camera's values (no camera needed)",
            listCommand},
    Command{"get", "NAME", "print one parameter's value (NAME as in `zolctl list`, any case)", "", getCommand},
    Command{"set", "NAME VALUE", "set one parameter",
            "VALUE is a whole number within the parameter's range, or for a list one of its items.\n"
            "An unknown NAME or a VALUE out of range is a usage error: nothing is sent.",
            setCommand},
    Command{"eeprom", "load|save|load-default|save-default|clear-default",
            "the parameter set kept in the camera's EEPROM",
            "load, load-default: restore the saved (default) set; exit 1 also when none is stored\n"
            "save, save-default: store the camera's current set (as the default)\n"
            "clear-default:      forget the default set",
            eepromCommand},
    Command{"dump", "FILE", "write the next valid frame's bytes to FILE, as the library gives them", "", dumpCommand},
    Command{"params", "save|load FILE", "the camera's parameters to or from a setting data file (.zol)",
            "save FILE: write every parameter's value to FILE\n"
            "load FILE: check the whole file first; a malformed file exits 2 and nothing is sent,\n"
            "           a failing camera write exits 1 with the export that failed",
            paramsCommand},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace zolctl
