#pragma once
// A label and what follows it, "Label: text", with the punctuation of the
// catalogue's language (French puts a space before the colon).

#include <string>

std::string labelled(const std::string& label, const std::string& text);
