#include "gui/GuiEncode.h"

#include "core/Globals.h"
#include "core/RuvixError.h"
#include "core/Labelled.h"
#include "core/Translate.h"
#include "core/AsciiCase.h"
#include "core/FileChecks.h"
#include "dpg/DpgHeader.h"
#include "encoder/Encoder.h"
#include "encoder/FailureCause.h"
#include "gui/CustomProgressDialog.h"
#include "gui/Dialogs.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/notifmsg.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

std::atomic<bool> g_running{false};

// Batches longer than this end with a desktop notification.
constexpr double kNotifyAfterSeconds = 30.0;

// Changes of the sources' states, from the worker to the window thread.
class StatusQueue {
public:
    void push(std::size_t index, RowStatus status)
    {
        std::lock_guard lock(mutex_);
        changes_.emplace_back(index, std::move(status));
    }
    std::vector<std::pair<std::size_t, RowStatus>> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(changes_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::size_t, RowStatus>> changes_;
};

RowStatus statusOf(RowStatus::Kind kind)
{
    RowStatus status;
    status.kind = kind;
    return status;
}

// One source of the batch, in the worker thread; returns the file written.
std::string encodeOne(const std::string& source, CustomProgressDialog& dialog)
{
    // A file deleted or made unreadable since it was listed fails alone.
    if (!Globals::isDiscSource(source) && !FileChecks::isReadableRegularFile(source))
        throw RuvixError(format1(tr("The file \"%s\" is gone or cannot be read."), source));
    dialog.takeOutput();
    if (DpgHeader::getVersionFromFile(source).has_value()) {
        // A DPG file goes back to AVI; the conversion logs its own failures.
        if (std::optional<std::string> failure = Encoder::tryDpg2Avi(source, &dialog); failure && !dialog.aborted())
            throw RuvixError(*failure);
        if (dialog.doFile(Globals::displayName(source) + " - " + tr("Finishing encoding process")))
            throw RuvixError(tr("Process aborted by user."));
    } else {
        Encoder::encode_files({source}, &dialog);
    }
    return dialog.takeOutput();
}

// The whole list, in the worker thread. Every source gets its own temporary
// files (as on the command line), so a failure leaves nothing behind for the next.
void runBatch(const std::vector<std::string>& sources, CustomProgressDialog& dialog, BatchOutcome& outcome,
              StatusQueue& statuses, std::atomic<std::size_t>& current)
{
    for (std::size_t index = 0; index < sources.size(); ++index) {
        const std::string& source = sources[index];
        // While the user is asked whether to abort, no other source starts.
        while (dialog.asking() && !dialog.aborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (dialog.aborted()) {
            outcome.aborted = true;
            return;
        }
        current = index;
        // The source's count starts from nothing and is shown so at once (an
        // abort asked for meanwhile is seen by the source's first step).
        dialog.beginSource(static_cast<int>(sources.size() - index));
        (void)dialog.doProgress(0, Globals::displayName(source) + " - " + tr("Starting encoding process"));
        statuses.push(index, statusOf(RowStatus::Kind::Encoding));
        const int remainBefore = dialog.remainFiles;
        try {
            RowStatus done = statusOf(RowStatus::Kind::Done);
            done.output = encodeOne(source, dialog);
            outcome.encoded.emplace_back(source, done.output);
            statuses.push(index, done);
        } catch (const std::exception& e) {
            if (dialog.aborted()) {
                outcome.aborted = true;
                statuses.push(index, statusOf(RowStatus::Kind::Aborted));
                return;
            }
            const std::string message = firstDetail(e);
            Globals::debug(tr("ENCODING ERROR") + ": " + source + ": " + message);
            outcome.failed.emplace_back(source, message);
            RowStatus failed = statusOf(RowStatus::Kind::Failed);
            failed.reason = FailureCause::summary(message);
            statuses.push(index, failed);
            // Close the failed source's share of the gauges (unless its
            // budget was already spent) and go on with the next one.
            const std::string note = Globals::displayName(source) + " - " + tr("Encoding failed");
            const bool abort = dialog.remainFiles < remainBefore ? dialog.doProgress(0, note) : dialog.doFile(note);
            if (abort) {
                outcome.aborted = true;
                return;
            }
        }
    }
}

void notifyEnd(const BatchOutcome& outcome)
{
    wxString text;
    if (outcome.aborted)
        text = _("The encoding was aborted.");
    else if (outcome.failed.empty())
        text = _("The encoding has finished.");
    else
        text = _("The encoding has finished with errors.");
    text += "\n" + Dialogs::fromUtf8(outcome.summary());
    // Without a notification service there is nothing to show; no error box for that.
    wxLogNull quiet;
    wxNotificationMessage note("RUVIX", text, Globals::mainPanel);
    note.Show();
}

// The name of a source in a message: a file by its name, in quotes.
std::string quotedName(const std::string& source)
{
    return format1(tr("“%s”"), Globals::displayName(source));
}

}  // namespace

std::string BatchOutcome::report() const
{
    if (failed.empty())
        return {};
    std::string text = tr("These media sources could not be encoded:");
    for (const auto& [source, message] : failed)
        text += "\n\n" + source + "\n" + message;
    return text;
}

std::string BatchOutcome::failureLines() const
{
    std::string text;
    for (const auto& [source, message] : failed) {
        if (!text.empty())
            text += "\n";
        text += labelled(quotedName(source), FailureCause::summary(message));
    }
    return text;
}

std::string BatchOutcome::summary() const
{
    const auto done = static_cast<unsigned long>(encoded.size());
    const auto bad = static_cast<unsigned long>(failed.size());
    wxString text = wxString::Format(wxPLURAL("%lu source encoded", "%lu sources encoded", done), done);
    if (bad > 0)
        text += ", " + wxString::Format(wxPLURAL("%lu failed", "%lu failed", bad), bad);
    if (aborted)
        text += ", " + _("then aborted");
    text += ".";
    // Where each kind of file went: the DPG files to the output folder or
    // beside their sources, the AVI files made back from DPG files beside theirs.
    const struct {
        const char* extension;
        wxString inFolders;
        wxString besideSources;
    } kinds[] = {
        {".dpg", _("The DPG files are in %s."), _("The DPG files are beside their sources.")},
        {".avi", _("The AVI files are in %s."), _("The AVI files are beside their sources.")},
    };
    for (const auto& kind : kinds) {
        std::set<std::string> folders;
        bool beside = true;
        for (const auto& [source, output] : encoded) {
            const std::filesystem::path written(output);
            if (asciiLower(written.extension().string()) != kind.extension)
                continue;
            folders.insert(written.parent_path().string());
            beside = beside && !Globals::isDiscSource(source) &&
                     written.parent_path() == std::filesystem::path(source).parent_path();
        }
        if (folders.size() > 1 && beside) {
            text += " " + kind.besideSources;
        } else if (!folders.empty()) {
            wxString list;
            for (const std::string& folder : folders)
                list << (list.empty() ? "" : ", ") << Dialogs::fromPath(folder);
            text += " " + wxString::Format(kind.inFolders, list);
        }
    }
    return text.utf8_string();
}

bool gui_batch_running()
{
    return g_running.load();
}

BatchOutcome gui_encode_batch(const std::vector<std::string>& sources, const SourceStatusListener& listener)
{
    BatchOutcome outcome;
    wxWindow* parent = Globals::mainPanel;
    const auto started = std::chrono::steady_clock::now();

    // Whatever happens, the window comes back as it was.
    struct WindowState {
        wxWindow* parent;
        CustomProgressDialog* dialog = nullptr;
        ~WindowState()
        {
            if (dialog)
                dialog->Destroy();
            if (parent)
                parent->Enable();
            g_running = false;
        }
    } state{parent};

    // The window's view of every source, told to the listener as it changes.
    std::vector<RowStatus> rows(sources.size(), statusOf(RowStatus::Kind::Waiting));
    auto tell = [&](std::size_t index, const RowStatus& status) {
        rows[index] = status;
        if (listener)
            listener(index, status);
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        tell(i, rows[i]);

    g_running = true;
    state.dialog = new CustomProgressDialog(parent, static_cast<int>(sources.size()), Encoder::total_progress());
    CustomProgressDialog& dialog = *state.dialog;
    dialog.Show();
    if (parent)
        parent->Disable();
    wxBusyCursor busy;

    StatusQueue statuses;
    std::atomic<std::size_t> current{0};
    auto showStatuses = [&] {
        for (auto& [index, status] : statuses.take())
            tell(index, status);
        // The source being encoded shows how far it is.
        const std::size_t index = current.load();
        if (index < rows.size() && rows[index].kind == RowStatus::Kind::Encoding) {
            const int percent = dialog.currentPercent();
            if (percent > rows[index].percent) {
                RowStatus status = rows[index];
                status.percent = percent;
                tell(index, status);
            }
        }
    };

    std::atomic<bool> finished{false};
    std::thread worker([&] {
        runBatch(sources, dialog, outcome, statuses, current);
        finished = true;
        wxWakeUpIdle();
    });

    // The window thread runs its event loop until the worker is done. A timer
    // looks for the end; it leaves the loop only when that loop is the one
    // running (not while the abort question is open above it).
    wxGUIEventLoop loop;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        showStatuses();
        if (finished && wxEventLoopBase::GetActive() == &loop)
            loop.Exit();
    });
    watch.Start(50);
    loop.Run();
    watch.Stop();
    worker.join();
    showStatuses();
    // Sources an abort left untouched were not encoded: nothing to show for them.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == RowStatus::Kind::Waiting || rows[i].kind == RowStatus::Kind::Encoding)
            tell(i, statusOf(outcome.aborted && rows[i].kind == RowStatus::Kind::Encoding ? RowStatus::Kind::Aborted
                                                                                          : RowStatus::Kind::None));
    dialog.refresh();

    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (outcome.seconds > kNotifyAfterSeconds)
        notifyEnd(outcome);
    return outcome;
}

void gui_encode_files(const std::vector<std::string>& sources)
{
    const BatchOutcome outcome = gui_encode_batch(sources);
    const std::string report = outcome.report();
    if (!report.empty())
        throw RuvixError(report);
}
