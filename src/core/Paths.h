#pragma once
// Where the program finds its own files and the user's configuration.

#include <string>

namespace Paths {

// The folder of the installed data (.../share), or the program's own folder.
std::string application_path();
// The folder of the window's pictures (RUVIX_ICONS when set).
std::string getIconDir();
// The user configuration file, in the user's home folder.
std::string userConfigFile();
// A path as seen from any working folder (an empty one stays empty).
std::string absolutePath(const std::string& path);

}  // namespace Paths
