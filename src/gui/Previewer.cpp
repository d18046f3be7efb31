#include "gui/Previewer.h"

#include "core/ChildProcess.h"
#include "core/Log.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "encoder/Encoder.h"
#include "encoder/MediaSummary.h"
#include "encoder/PlayerCommands.h"
#include "encoder/ProgressReporter.h"
#include "encoder/WorkFiles.h"
#include "gui/Dialogs.h"
#include "gui/KeepAnswering.h"
#include "gui/CustomProgressDialog.h"
#include "gui/moreControls/DpgInfoDialog.h"
#include "gui/moreControls/MediaInfoDialog.h"
#include "gui/moreControls/OutputTextDialog.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <unistd.h>

namespace Previewer {

namespace {

// A file that is removed when this goes, made or not.
struct RemovedFile {
    std::string path;
    ~RemovedFile() { ::unlink(path.c_str()); }
};

// The progress window, shown while this lives: the batch's progress panel in
// a small window of its own (the main window is disabled meanwhile).
struct ProgressWindow {
    wxDialog* window;
    CustomProgressDialog* dialog;
    explicit ProgressWindow(wxWindow* parent)
        : window(new wxDialog(parent, wxID_ANY, _("ENCODING"), wxDefaultPosition, wxDefaultSize, wxCAPTION)),
          dialog(new CustomProgressDialog(window, 1, 1))
    {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(dialog, 1, wxEXPAND | wxALL, 10);
        window->SetSizerAndFit(sizer);
        // The window manager's close asks as Abort does.
        window->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            if (event.CanVeto()) {
                event.Veto();
                dialog->askAbort();
            } else {
                dialog->abortFlag = true;
            }
        });
        window->CentreOnParent();
        window->Show();
    }
    ~ProgressWindow() { window->Destroy(); }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
};

// The preview is encoded in a worker thread under the progress window; the
// window thread keeps answering (Abort, repaints) until the worker is done.
void encodePreview(const WorkFiles& work, const Source& source, const Settings& settings, wxWindow* mainWindow)
{
    wxBusyCursor busy;
    ProgressWindow window(mainWindow);
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    {
        std::jthread worker([&] {
            try {
                Encoder::encode(work, source, settings, *window.dialog, Encoder::Mode::Preview);
            } catch (...) {
                failure = std::current_exception();
            }
            finished = true;
            wxWakeUpIdle();
        });
        KeepAnswering::waitUntil([&] { return finished.load(); });
    }
    if (failure)
        std::rethrow_exception(failure);
}

void play(const std::vector<std::string>& command)
{
    KeepAnswering::ToolRun run = KeepAnswering::runTool(command);
    PlayerCommands::checkPlayerRun(PlayerCommands::Run::Play, run.status, run.output);
}

}  // namespace

void preview_files(const Source& source, const Settings& settings, wxWindow* parent)
{
    if (PlayerCommands::isDpgFile(source)) {
        play_files(source, parent);
        return;
    }
    wxWindow* mainWindow = wxGetTopLevelParent(parent);
    // Undone in the reverse order: the worker is joined inside
    // encodePreview, then the AVI file and the temporary files go, then the
    // main window comes back.
    WorkFiles work(settings.other_temporary);
    MainWindowDisabled disabled(mainWindow);
    RemovedFile avi{work.video() + ".avi"};
    encodePreview(work, source, settings, mainWindow);
    play(PlayerCommands::previewPlayCommand(avi.path));
}

void playOutput(const std::string& dpgFile)
{
    play(PlayerCommands::playCommand(Source::file(dpgFile)));
}

void play_files(const Source& source, wxWindow* parent)
{
    MainWindowDisabled disabled(wxGetTopLevelParent(parent));
    play(PlayerCommands::playCommand(source));
}

namespace {

// What the tools learn about a video file or disc, while the windows answer;
// none when they cannot tell (a disc that cannot be probed, a file the player
// does not know): the player's own run then shows what it can, as it says it.
std::optional<Encoder::SourceInfo> probedWhileAnswering(const Source& source)
{
    std::optional<Encoder::SourceInfo> info;
    std::atomic<bool> done = false;
    {
        std::jthread worker([&] {
            try {
                info = Encoder::probeSource(source);
                PlayerCommands::checkPlayerRun(PlayerCommands::Run::Identify, 0, info->identifyOutput);
            } catch (const std::exception& e) {
                Log::debug("WARNING: " + firstDetail(e));
                info.reset();
            }
            done = true;
        });
        KeepAnswering::waitUntil([&] { return done.load(); });
    }
    return info;
}

}  // namespace

void show_information(const Source& source, wxWindow* parent)
{
    const wxString title = Dialogs::fromUtf8(PlayerCommands::informationTitle(source));
    if (!PlayerCommands::isDpgFile(source)) {
        std::optional<Encoder::SourceInfo> info;
        {
            wxBusyCursor busy;
            MainWindowDisabled disabled(wxGetTopLevelParent(parent));
            info = probedWhileAnswering(source);
        }
        if (info) {
            const std::string summary =
                Encoder::summaryText(Encoder::mediaSummary(*info, Encoder::sourceFileSize(source)));
            MediaInfoDialog dialog(parent, Dialogs::fromUtf8(summary), Dialogs::fromUtf8(info->identifyOutput),
                                   title);
            dialog.ShowModal();
            return;
        }
    }
    const std::vector<std::string> command = PlayerCommands::identifyCommand(source);
    KeepAnswering::ToolRun run;
    {
        // The window answers while the player looks at the source (a disc
        // takes seconds), so no other command may start meanwhile.
        wxBusyCursor busy;
        MainWindowDisabled disabled(wxGetTopLevelParent(parent));
        run = KeepAnswering::runTool(command);
    }
    PlayerCommands::checkPlayerRun(PlayerCommands::Run::Identify, run.status, run.output);
    const wxString text = Dialogs::fromUtf8(run.output);
    if (PlayerCommands::isDpgFile(source)) {
        DpgInfoDialog dialog(parent, source.text(), text, title);
        dialog.ShowModal();
    } else {
        OutputTextDialog dialog(parent, text, title);
        dialog.ShowModal();
    }
}

}  // namespace Previewer
