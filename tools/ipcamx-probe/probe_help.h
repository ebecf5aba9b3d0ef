// The probe's help: the commands with one line each, and each command's
// options with one line each.
#pragma once

#include <string>

// "ipcamx-probe --help": every command, the exit codes, what this build lacks.
std::string ProbeOverview();
// "ipcamx-probe COMMAND --help"; empty for a command that does not exist.
std::string CommandHelp(const std::string& command);
bool IsCommand(const std::string& command);
