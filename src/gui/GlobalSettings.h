#pragma once
// The global settings as the main window shows them: the Files page's DPG
// version and quality (with the disc devices the Add dialogs last accepted)
// and the four option pages. The main window owns this value: it is loaded
// before the window is built, and what the user sets there sticks: it is saved
// before every encoding and preview and when the window closes, and it is
// what the individual settings window starts from.

#include "core/Settings.h"
#include "core/Source.h"
#include "gui/options/OptionPages.h"

#include <functional>
#include <string>
#include <vector>

class FilesPanel;

class GlobalSettings {
public:
    explicit GlobalSettings(Settings loaded) : value_(std::move(loaded)) {}

    // The settings as last copied from the window (or as loaded).
    Settings& value() { return value_; }
    const Settings& value() const { return value_; }

    // Where the window shows them; the main window sets these as it builds
    // its pages (and again when it builds them anew).
    FilesPanel* files = nullptr;
    OptionPages pages;
    // Builds the option pages anew from the value (a preset was chosen).
    std::function<void()> showOnPages;

    // Copies what the main window shows into the value. With check, the pages
    // check their values (files: the sources about to be encoded, or none) and
    // the first refusal throws; without, every value is copied as it stands. A
    // page the window does not have leaves its settings as they are.
    void fromWindow(const std::vector<Source>* files, bool check);

    // What the window shows now, copied without checks; the value stays as it is.
    Settings shown() const;

    // fromWindow with the checks, then the user configuration file is saved.
    // Throws the page's refusal, or the reason the file cannot be saved.
    void save(const std::vector<Source>* files);

    // What closing the main window keeps: every value as it stands, saved.
    // Throws the reason the file cannot be saved.
    void saveOnClose();

    // The message for the user when the user configuration file could not be
    // read whole at start-up (which file and line, and where it is kept before
    // it is saved over); empty when it was read whole.
    static std::string damagedFileMessage();

private:
    // Copies the window into settings (see fromWindow).
    void copyWindow(Settings& settings, const std::vector<Source>* sources, bool check) const;

    Settings value_;
};
