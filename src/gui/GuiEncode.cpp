#include "gui/GuiEncode.h"

#include "core/Log.h"
#include "core/RuvixError.h"
#include "core/Labelled.h"
#include "core/Translate.h"
#include "core/AsciiCase.h"
#include "core/FileChecks.h"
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
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace {

std::atomic<bool> g_running{false};
// Guards the outcome's lists, which the window thread counts while the worker adds to them.
std::mutex outcomeMutex;

// Batches longer than this end with a desktop notification.
double notifyAfterSeconds = 30.0;

// Changes of the sources' states, from the worker to the window thread.
class StatusQueue {
public:
    void push(std::uint64_t id, RowStatus status)
    {
        std::lock_guard lock(mutex_);
        changes_.emplace_back(id, std::move(status));
    }
    std::vector<std::pair<std::uint64_t, RowStatus>> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(changes_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, RowStatus>> changes_;
};

// One source of the batch, in the worker thread; returns the file written.
std::string encodeOne(const Source& source, const Settings& global, CustomProgressDialog& dialog)
{
    // A file deleted or made unreadable since it was listed fails alone.
    if (!source.isDisc() && !FileChecks::isReadableRegularFile(source.text()))
        throw RuvixError(format1(tr("The file \"%s\" is gone or cannot be read."), source.text()));
    dialog.takeOutput();
    // A DPG file goes back to AVI (the conversion logs its own failures);
    // any other source is encoded with its own settings.
    Encoder::encode_files({source}, global, &dialog);
    return dialog.takeOutput();
}

// The queue, in the worker thread, until it is empty. Every source gets its
// own temporary files (as on the command line), so a failure leaves nothing
// behind for the next.
void runQueue(BatchQueue& queue, const Settings& global, CustomProgressDialog& dialog, BatchOutcome& outcome, StatusQueue& statuses,
              std::atomic<std::uint64_t>& current)
{
    for (;;) {
        // While the user is asked whether to abort, no other source starts.
        while (dialog.asking() && !dialog.aborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (dialog.aborted()) {
            outcome.aborted = true;
            return;
        }
        const std::optional<BatchQueue::Item> item = queue.take();
        if (!item)
            return;
        const Source& source = item->source;
        current = item->id;
        // The source's count starts from nothing and is shown so at once (an
        // abort asked for meanwhile is seen by the source's first step).
        dialog.beginSource(static_cast<int>(queue.waiting()) + 1);
        (void)dialog.doProgress(0, source.displayName() + " - " + tr("Starting encoding process"));
        statuses.push(item->id, RowStatus::of(RowStatus::Kind::Encoding));
        const int remainBefore = dialog.remainFiles;
        try {
            RowStatus done = RowStatus::of(RowStatus::Kind::Done);
            done.output = encodeOne(source, global, dialog);
            {
                std::lock_guard lock(outcomeMutex);
                outcome.encoded.emplace_back(source, done.output);
            }
            statuses.push(item->id, done);
        } catch (const std::exception& e) {
            if (dialog.aborted()) {
                outcome.aborted = true;
                statuses.push(item->id, RowStatus::of(RowStatus::Kind::Aborted));
                return;
            }
            const std::string message = firstDetail(e);
            Log::debug(tr("ENCODING ERROR") + ": " + source.text() + ": " + message);
            {
                std::lock_guard lock(outcomeMutex);
                outcome.failed.emplace_back(source, message);
            }
            RowStatus failed = RowStatus::of(RowStatus::Kind::Failed);
            failed.reason = FailureCause::summary(message);
            statuses.push(item->id, failed);
            // Close the failed source's share of the gauges (unless its
            // budget was already spent) and go on with the next one.
            const std::string note = source.displayName() + " - " + tr("Encoding failed");
            const bool abort = dialog.remainFiles < remainBefore ? dialog.doProgress(0, note) : dialog.doFile(note);
            if (abort) {
                outcome.aborted = true;
                return;
            }
        }
    }
}

// The window's view of every source the batch took, in the window thread:
// what the worker reports, told to the listener as it changes.
class SourceStates {
public:
    explicit SourceStates(const SourceStatusListener& listener) : listener_(listener) {}

    StatusQueue statuses;                  // from the worker
    std::atomic<std::uint64_t> current{0};  // the source the worker encodes

    // Takes what the worker reported: the states, the percentage of the
    // source being encoded, and the overall gauge as the queue is now.
    void show(const BatchQueue& queue, CustomProgressDialog& dialog, const BatchOutcome& outcome)
    {
        for (auto& [id, status] : statuses.take())
            tell(id, status);
        // The source being encoded shows how far it is.
        const auto it = rows_.find(current.load());
        if (it != rows_.end() && it->second.kind == RowStatus::Kind::Encoding) {
            const int percent = dialog.currentPercent();
            if (percent > it->second.percent) {
                RowStatus status = it->second;
                status.percent = percent;
                tell(it->first, status);
            }
        }
        std::size_t finished = 0;
        {
            std::lock_guard lock(outcomeMutex);
            finished = outcome.encoded.size() + outcome.failed.size();
        }
        const bool runningOne = it != rows_.end() && it->second.kind == RowStatus::Kind::Encoding;
        dialog.setQueue(static_cast<int>(finished), static_cast<int>(queue.waiting()) + (runningOne ? 1 : 0));
    }

    // A source still being encoded is aborted.
    void abortEncoding()
    {
        for (auto& [id, status] : rows_)
            if (status.kind == RowStatus::Kind::Encoding)
                tell(id, RowStatus::of(RowStatus::Kind::Aborted));
    }

private:
    void tell(std::uint64_t id, const RowStatus& status)
    {
        rows_[id] = status;
        if (listener_)
            listener_(id, status);
    }

    const SourceStatusListener& listener_;
    std::map<std::uint64_t, RowStatus> rows_;
};

// The window thread runs its event loop until the worker is done. A timer
// looks for the end; it leaves the loop only when that loop is the one
// running (not while a dialog is open above it). A source that joined the
// queue just as the worker found it empty gets a worker of its own.
void runWorkers(BatchQueue& queue, const Settings& global, CustomProgressDialog& dialog, BatchOutcome& outcome,
                SourceStates& states)
{
    for (;;) {
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            runQueue(queue, global, dialog, outcome, states.statuses, states.current);
            finished = true;
            wxWakeUpIdle();
        });
        wxGUIEventLoop loop;
        wxTimer watch;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            states.show(queue, dialog, outcome);
            if (finished && wxEventLoopBase::GetActive() == &loop)
                loop.Exit();
        });
        watch.Start(50);
        loop.Run();
        watch.Stop();
        worker.join();
        states.show(queue, dialog, outcome);
        if (outcome.aborted || dialog.aborted() || queue.waiting() == 0)
            break;
    }
}

void notifyEnd(const BatchOutcome& outcome, wxWindow* mainWindow)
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
    wxNotificationMessage note("RUVIX", text, mainWindow);
    note.Show();
}

// The name of a source in a message: a file by its name, in quotes.
std::string quotedName(const Source& source)
{
    return format1(tr("“%s”"), source.displayName());
}

}  // namespace

std::string BatchOutcome::report() const
{
    if (failed.empty())
        return {};
    std::string text = tr("These media sources could not be encoded:");
    for (const auto& [source, message] : failed)
        text += "\n\n" + source.text() + "\n" + message;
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
            beside = beside && !source.isDisc() &&
                     written.parent_path() == std::filesystem::path(source.folder());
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

namespace GuiEncode {

void setNotifyAfter(double seconds)
{
    notifyAfterSeconds = seconds;
}

bool batchRunning()
{
    return g_running.load();
}

BatchOutcome encodeQueue(BatchQueue& queue, const Settings& global, CustomProgressDialog& dialog,
                         const SourceStatusListener& listener)
{
    BatchOutcome outcome;
    const auto started = std::chrono::steady_clock::now();
    struct Running {
        Running() { g_running = true; }
        ~Running() { g_running = false; }
    } running;

    SourceStates states(listener);
    runWorkers(queue, global, dialog, outcome, states);
    if (dialog.aborted())
        outcome.aborted = true;
    // The source an abort stopped was not encoded.
    states.abortEncoding();
    dialog.refresh();

    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (outcome.seconds > notifyAfterSeconds)
        notifyEnd(outcome, wxGetTopLevelParent(&dialog));
    return outcome;
}

}  // namespace GuiEncode
