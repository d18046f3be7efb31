#pragma once
// Start-up: translations, the outside tools that must be there, the command
// line and its jobs, and the window loop.

#include "core/Settings.h"

#include <string>
#include <vector>

namespace Ruvix {

struct Arguments {
    bool openWindow = false;
    std::vector<std::string> files;  // to list in the window
    int status = 0;                  // exit status when no window opens
};

// Runs the whole program; returns the exit status.
int main(int argc, char** argv);

// Returns only when mplayer and mencoder are found; otherwise ends the process with 1.
void checkDependencies(int argc, char** argv);

// Parses the arguments after the program name and runs a job if one is asked
// for; --dpg encodes with the settings (the user configuration file's).
Arguments checkArgs(const std::vector<std::string>& args, const Settings& settings);

// The seven lines of the usage text, translated.
std::string usage();

}  // namespace Ruvix
