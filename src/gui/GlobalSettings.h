#pragma once
// The global settings as the main window shows them: the Files page's DPG
// version and quality (with the disc devices the Add dialogs last accepted)
// and the four option pages. What the user sets there sticks: it is saved
// before every encoding and preview and when the window closes, and it is
// what the individual settings window starts from.

#include "core/Source.h"

#include <string>
#include <vector>

namespace GlobalSettings {

// Copies what the main window shows into the settings. With check, the pages
// check their values (files: the sources about to be encoded, or none) and
// the first refusal throws; without, every value is copied as it stands. A
// page the window does not have leaves its settings as they are.
void fromWindow(const std::vector<Source>* files, bool check);

// fromWindow with the checks, then the user configuration file is saved.
// Throws the page's refusal, or the reason the file cannot be saved.
void save(const std::vector<Source>* files);

// What closing the main window keeps: every value as it stands, saved.
// Throws the reason the file cannot be saved.
void saveOnClose();

// The message for the user when the user configuration file could not be
// read whole at start-up (which file and line, and where it is kept before it
// is saved over); empty when it was read whole.
std::string damagedFileMessage();

}  // namespace GlobalSettings
