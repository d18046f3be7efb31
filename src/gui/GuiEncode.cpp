#include "gui/GuiEncode.h"

#include "core/Globals.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "dpg/DpgHeader.h"
#include "encoder/Encoder.h"
#include "gui/CustomProgressDialog.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/notifmsg.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> g_running{false};

// Batches longer than this end with a desktop notification.
constexpr double kNotifyAfterSeconds = 30.0;

// One source of the batch, in the worker thread.
void encodeOne(const std::string& source, CustomProgressDialog& dialog)
{
    if (DpgHeader::getVersionFromFile(source).has_value()) {
        // A DPG file goes back to AVI; the conversion logs its own failures,
        // and the window lists the source among the failed ones.
        if (Encoder::encode_Dpg2Avi(source, &dialog) != 0 && !dialog.aborted())
            throw RuvixError(format1(tr("The conversion of %s to AVI failed; the log has the details."), source));
        if (dialog.doFile(Globals::displayName(source) + " - " + tr("Finishing encoding process")))
            throw RuvixError(tr("Process aborted by user."));
        return;
    }
    Encoder::encode_files({source}, &dialog);
}

// The whole list, in the worker thread. Every source gets its own temporary
// files (as on the command line), so a failure leaves nothing behind for the next.
void runBatch(const std::vector<std::string>& sources, CustomProgressDialog& dialog, BatchOutcome& outcome)
{
    for (const std::string& source : sources) {
        if (dialog.aborted()) {
            outcome.aborted = true;
            return;
        }
        const int remainBefore = dialog.remainFiles;
        try {
            encodeOne(source, dialog);
            outcome.encoded.push_back(source);
        } catch (const std::exception& e) {
            if (dialog.aborted()) {
                outcome.aborted = true;
                return;
            }
            const std::string message = firstDetail(e);
            Globals::debug(tr("ENCODING ERROR") + ": " + source + ": " + message);
            outcome.failed.emplace_back(source, message);
            // Close the failed source's share of the gauges (unless its
            // budget was already spent) and go on with the next one.
            const std::string note = Globals::displayName(source) + " - " + tr("Encoding failed");
            const bool abort = dialog.remainFiles < remainBefore ? dialog.doProgress(0, note) : dialog.doFile(note);
            if (abort) {
                outcome.aborted = true;
                return;
            }
        } catch (...) {
            outcome.failed.emplace_back(source, "unknown error");
        }
    }
}

void notifyEnd(const BatchOutcome& outcome, std::size_t sources)
{
    wxString text;
    if (outcome.aborted)
        text = _("The encoding was aborted.");
    else if (outcome.failed.empty())
        text = _("The encoding has finished.");
    else
        text = _("The encoding has finished with errors.");
    text += "\n";
    wxString done = _("%s of %s sources encoded.");
    done.Replace("%s", wxString::Format("%zu", outcome.encoded.size()), false);
    done.Replace("%s", wxString::Format("%zu", sources), false);
    text += done;
    // Without a notification service there is nothing to show; no error box for that.
    wxLogNull quiet;
    wxNotificationMessage note("RUVIX", text, Globals::mainPanel);
    note.Show();
}

}  // namespace

std::string BatchOutcome::report() const
{
    std::string text;
    if (aborted)
        text = tr("Process aborted by user.");
    if (!failed.empty()) {
        if (!text.empty())
            text += "\n\n";
        text += tr("These media sources could not be encoded:");
        for (const auto& [source, message] : failed)
            text += "\n\n" + source + "\n" + message;
    }
    return text;
}

bool gui_batch_running()
{
    return g_running.load();
}

BatchOutcome gui_encode_batch(const std::vector<std::string>& sources)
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

    g_running = true;
    state.dialog = new CustomProgressDialog(parent, static_cast<int>(sources.size()), Encoder::total_progress());
    CustomProgressDialog& dialog = *state.dialog;
    dialog.Show();
    if (parent)
        parent->Disable();
    wxBusyCursor busy;

    std::atomic<bool> finished{false};
    std::thread worker([&] {
        runBatch(sources, dialog, outcome);
        finished = true;
        wxWakeUpIdle();
    });

    // The window thread runs its event loop until the worker is done. A timer
    // looks for the end; it leaves the loop only when that loop is the one
    // running (not while the abort question is open above it).
    wxGUIEventLoop loop;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (finished && wxEventLoopBase::GetActive() == &loop)
            loop.Exit();
    });
    watch.Start(50);
    loop.Run();
    watch.Stop();
    worker.join();
    dialog.refresh();

    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (outcome.seconds > kNotifyAfterSeconds)
        notifyEnd(outcome, sources.size());
    return outcome;
}

void gui_encode_files(const std::vector<std::string>& sources)
{
    const BatchOutcome outcome = gui_encode_batch(sources);
    const std::string report = outcome.report();
    if (!report.empty())
        throw RuvixError(report);
}
