#pragma once
// The user configuration file and the per-media configuration files, read and
// written through one shared INI parser that lives as long as the manager.

#include <string>

namespace ConfigurationManager {

// A new, empty shared parser (start-up and every restart).
void initialize();

// Path of the source's per-media configuration file, whether or not it exists.
std::string getMediaConfiguration(const std::string& source);

// Without a source (empty text) the user configuration file. Throws RuvixError
// when the file cannot be parsed or holds a value of the wrong form. A relative
// other_temporary is made absolute.
void loadConfiguration(const std::string& source = {});

// Without a source the user configuration file. Text settings are stored with
// every "%" doubled, so any text reads back unchanged; a file that cannot be
// written is only logged.
void saveConfiguration(const std::string& source = {});

void deleteConfiguration(const std::string& source);
void resetAllConfiguration();

}  // namespace ConfigurationManager
