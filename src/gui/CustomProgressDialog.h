#pragma once
// The progress of a batch: the step message, the gauge of the current source,
// the count of sources left, the gauge of the whole batch, the times and the
// Abort button. It is a panel: the main window shows it below the list while
// the batch runs, so the list stays in view and in use; the previewer puts it
// in a small window of its own.
//
// Reports may come from the window thread or from a worker thread that runs
// the batch. From a worker, a report only stores the counters and asks the
// window thread to show them, so the window never waits for the encoder and
// the encoder never waits for the window.

#include "core/Interrupts.h"
#include "encoder/ProgressReporter.h"

#include <wx/panel.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

class wxButton;
class wxGauge;
class wxStaticText;

class CustomProgressDialog : public wxPanel, public ProgressReporter {
public:
    CustomProgressDialog(wxWindow* parent, int files, int unitsPerFile);
    ~CustomProgressDialog() override;

    // True once the user has confirmed the abort question or the process was
    // interrupted; never cleared.
    bool aborted() const { return abortFlag.load() || Interrupts::caught() != 0; }

    // A source of the batch starts with `remaining` sources left, itself
    // included (the batch's thread): its count starts from nothing, whatever
    // the sources before it spent.
    void beginSource(int remaining);

    // True while the abort question is open (any thread): the batch starts no
    // other source until it is answered.
    bool asking() const { return asking_.load(); }

    // The Abort button, Escape and closing the main window ask the same
    // question; true when the batch is (now) being aborted.
    void onAbort(wxCommandEvent& event);
    bool askAbort();

    // The batch's queue as the window sees it: sources finished and sources
    // left, the running one included (window thread only). From then on
    // the count of sources left and the overall gauge follow the queue,
    // which may grow and shrink while the batch runs.
    void setQueue(int finished, int remaining);

    // Shows the latest report now (window thread only).
    void refresh();

    // How far the current source is, 0 to 100 (any thread).
    int currentPercent() const;
    // The file the last source became, handed over once (any thread).
    void outputWritten(const std::string& path) override;
    std::string takeOutput();

    // Times as shown ("1:05", "1:02:03"); "--:--" for an unknown time.
    static wxString formatDuration(double seconds);

    // What the time left is worked out from.
    struct Progress {
        int unitsPerSource = 0;    // 2 passes when it holds two passes' units
        int sourceUnits = 0;       // spent on the current source
        int remainFiles = 0;       // the current source included
        double sourceSeconds = 0;  // since the current source started
        double passSeconds = 0;    // since the current pass started
        double passStartFraction = 0;  // of the pass done when it was first seen
    };
    struct Estimate {
        int pass = 1, passes = 1;
        double sourceLeft = 0, allLeft = 0;  // seconds; NaN while unknown
    };
    // The time left from the work done in the current pass at that pass's
    // rate; during a first pass the whole second pass is counted too.
    static Estimate estimate(const Progress& progress);

    // Seconds of the source the running tool has reached (any thread).
    void mediaPosition(double seconds) override;

    wxStaticText* messageText() const { return message_; }
    wxStaticText* remainText() const { return remain_; }
    wxStaticText* timesText() const { return times_; }
    wxGauge* fileGauge() const { return fileGauge_; }
    wxGauge* overallGauge() const { return overallGauge_; }
    wxButton* abortButton() const { return abort_; }

    std::atomic<bool> abortFlag{false};

protected:
    bool show(const std::string& message) override;

private:
    struct Snapshot {
        int currProgress = 0;
        int totalProgress = 0;
        int currProgOverall = 0;
        int totalProgOverall = 0;
        int remainFiles = 0;
        std::string message;
    };
    Snapshot snapshot() const;
    // What is left and done of the whole batch, as shown.
    struct Overall {
        int remain = 0;
        int value = 0;
        int range = 1;
    };
    Overall overall(const Snapshot& s) const;
    void refreshTimes();

    wxStaticText* message_;
    wxGauge* fileGauge_;
    wxStaticText* remain_;
    wxGauge* overallGauge_;
    wxStaticText* times_;
    wxButton* abort_;
    wxTimer clock_;
    std::atomic<bool> asking_{false};
    bool queueKnown_ = false;
    int finished_ = 0;
    int remaining_ = 0;

    mutable std::mutex mutex_;
    Snapshot latest_;
    std::string output_;
    std::atomic<bool> refreshPending_{false};
    // The sources left when the current one began (beginSource), itself included.
    std::atomic<int> startedRemain_{0};
    // How many sources began so far (beginSource), and the one shown.
    std::atomic<int> begun_{0};
    int shownBegun_ = 0;
    std::chrono::steady_clock::time_point started_;
    // When the current source and its current pass started.
    int sourceBase_ = 0;
    std::chrono::steady_clock::time_point sourceStarted_;
    int pass_ = 0;
    std::chrono::steady_clock::time_point passStarted_;
    double passStartFraction_ = 0;
    double passStartPosition_ = 0;
    double latestPosition_ = 0;
};
