#pragma once
// Language names as a user reads them, from the codes that media files and
// discs carry ("eng", "fre", "fra", "en"): the ISO 639 tables of the iso-codes
// package, named in the language of the program's catalogue through that
// package's own translations.

#include <string>

// The language's name ("English", "anglais" in French); empty for a code that
// names no language ("und", "zxx", nothing); the code as it is when the
// table does not know it or is not installed.
std::string languageName(const std::string& code);
