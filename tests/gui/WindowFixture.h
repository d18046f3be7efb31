#pragma once
// A main window for one test: default settings, a private folder for the
// test's files and for temporary files, no user configuration file left over
// from an earlier test.

#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"
#include "core/Paths.h"
#include "core/Presets.h"
#include "gui/FilesPanel.h"
#include "gui/GuiTest.h"
#include "gui/MainFrame.h"
#include "gui/WindowState.h"
#include "gui/moreControls/FailureDialog.h"
#include "gui/moreControls/OutputTextDialog.h"
#include "gui/options/AudioPanel.h"
#include "gui/options/OtherPanel.h"
#include "gui/options/VideoPanel.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <string>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove(Paths::userConfigFile());
        std::filesystem::remove(WindowState::path());
        std::filesystem::remove_all(Presets::folder());  // no user's preset left from an earlier test
        Settings settings = Settings::defaults();
        ConfigurationManager::initialize();
        settings.other_temporary = temp_.path();
        // Per-media settings files live beside the user configuration file.
        std::filesystem::create_directories(
            std::filesystem::path(ConfigurationManager::getMediaConfiguration(Source::parse("x"))).parent_path());
        frame_ = MainFrame::create(settings, std::vector<std::string>{});
        guitest::pump();
    }
    void TearDown() override
    {
        if (frame_)  // a test that closed the window has destroyed it already
            frame_->Destroy();
        guitest::pump();
        std::filesystem::remove(Paths::userConfigFile());
        std::filesystem::remove(WindowState::path());
    }

    FilesPanel& files() { return *frame_->filesPanel(); }
    // The global settings the window owns, as last copied from its pages.
    Settings& current() { return frame_->globalSettings().value(); }
    const OptionPages& pages() const { return frame_->optionPages(); }
    VideoPanel& videoPage() { return *pages().video; }
    AudioPanel& audioPage() { return *pages().audio; }
    OtherPanel& otherPage() { return *pages().other; }

    // A new main window in place of the one open, showing the settings.
    void reopen(const Settings& settings)
    {
        if (frame_)
            frame_->Destroy();
        frame_ = nullptr;
        guitest::pump();
        frame_ = MainFrame::create(settings, std::vector<std::string>{});
        guitest::pump();
    }

    // Presses the control named name, as a click would.
    void click(const std::string& name)
    {
        wxWindow* w = wxWindow::FindWindowByName(name, frame_);
        ASSERT_NE(w, nullptr) << name;
        wxCommandEvent event(wxEVT_BUTTON, w->GetId());
        event.SetEventObject(w);
        w->ProcessWindowEvent(event);
    }

    void select(std::initializer_list<int> rows) { files().selectRows(rows); }

    // An answer that reads a failure dialog (its details, or its summary when
    // it has none) or an output text dialog into text and closes it.
    static guitest::ModalAnswers::Answer readOutput(std::string& text)
    {
        return [&text](wxDialog& dialog) {
            if (auto* output = dynamic_cast<OutputTextDialog*>(&dialog))
                text = output->textCtrl()->GetValue().utf8_string();
            if (auto* failure = dynamic_cast<FailureDialog*>(&dialog))
                text = failure->message().utf8_string();
            return wxID_OK;
        };
    }

    testenv::TempDir dir_;
    testenv::TempDir temp_;
    MainFrame* frame_ = nullptr;
};
