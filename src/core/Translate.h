#pragma once
// The translation function for code below the windows: the English text is the
// key of the "ruvix" catalogue; the result is UTF-8.

#include <initializer_list>
#include <string>
#include <utility>

std::string tr(const char* english);

// The language of the catalogue in use ("fr", "es_ES"...), empty when texts stay English.
std::string catalogueLanguage();

// The form of a counted text for n in the catalogue's plural rule ("%s file",
// "%s files"); the English forms without a catalogue.
std::string trPlural(const char* singular, const char* plural, unsigned long n);

// printf-style "%s" substitution used by translated messages ("%s not found...").
std::string format1(const std::string& pattern, const std::string& value);

// The same for several "%s" in turn; a value that itself holds "%s" is never
// substituted again.
std::string formatN(const std::string& pattern, std::initializer_list<std::string> values);

// Fills named placeholders ("%(file)s") of a translated pattern, in whatever
// order the translation puts them, in one pass over the pattern: a value is
// never searched for placeholders itself, so a file name such as
// "%(version)s.dpg" comes out as it is.
std::string fillNamed(const std::string& pattern,
                      std::initializer_list<std::pair<std::string, std::string>> values);
