#include "gui/CustomProgressDialog.h"

#include "core/Translate.h"
#include "gui/Dialogs.h"
#include "gui/FilesList.h"
#include "gui/SourceProgress.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The lower text: "Overall progress - 2 files remain", in the catalogue's plural forms.
wxString remainLabel(int remainFiles)
{
    const int n = std::max(remainFiles, 0);
    return wxString::Format(wxPLURAL("Overall progress - %d file remains", "Overall progress - %d files remain", n), n);
}

// A second pass over the whole source takes this much longer than the first
// (mencoder's first pass runs in turbo mode; measured 6.8 s and 8.7 s on a 20 s
// 640x480 clip).
constexpr double kSecondPassFactor = 1.3;
// Units of the video encoding per pass (the encoder's budget).
constexpr int kPassUnits = 100;

}  // namespace

CustomProgressDialog::CustomProgressDialog(wxWindow* parent, int files, int unitsPerFile)
    : wxPanel(parent, wxID_ANY),
      ProgressReporter(files, unitsPerFile),
      clock_(this),
      started_(Clock::now()),
      sourceStarted_(started_)
{
    latest_ = {currProgress, totalProgress, currProgOverall, totalProgOverall, remainFiles, {}};
    SetName("batchProgress");

    // The texts and gauges on the left, Abort on the right: low enough to
    // take the place of the batch controls under the list.
    message_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    fileGauge_ = new wxGauge(this, wxID_ANY, std::max(totalProgress, 1), wxDefaultPosition, wxSize(300, 16),
                             wxGA_HORIZONTAL);
    remain_ = new wxStaticText(this, wxID_ANY, remainLabel(remainFiles));
    overallGauge_ = new wxGauge(this, wxID_ANY, std::max(totalProgOverall, 1), wxDefaultPosition,
                                wxSize(300, 16), wxGA_HORIZONTAL);
    times_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    // The cancel identifier makes Escape press Abort (and ask its question)
    // in the previewer's window.
    abort_ = new wxButton(this, wxID_CANCEL, _("Abort"));
    abort_->SetName("abortBatch");

    message_->SetName(_("Current step"));
    fileGauge_->SetName(_("Progress of the current source"));
    remain_->SetName(_("Overall progress"));
    overallGauge_->SetName(_("Progress of all sources"));
    times_->SetName(_("Times"));

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(message_, 0, wxEXPAND);
    column->Add(fileGauge_, 0, wxEXPAND | wxTOP | wxBOTTOM, 2);
    column->Add(remain_, 0, wxEXPAND);
    column->Add(overallGauge_, 0, wxEXPAND | wxTOP | wxBOTTOM, 2);
    column->Add(times_, 0, wxEXPAND);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(column, 1, wxEXPAND);
    row->Add(abort_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    SetSizer(row);
    refreshTimes();  // two lines of text from the start, so the size fits them
    row->Layout();

    abort_->Bind(wxEVT_BUTTON, &CustomProgressDialog::onAbort, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { refreshTimes(); });
    clock_.Start(500);
}

CustomProgressDialog::~CustomProgressDialog()
{
    clock_.Stop();
}

bool CustomProgressDialog::show(const std::string& message)
{
    {
        // A source whose budget is spent is shown whole, and still counted,
        // until the batch starts the next one.
        int units = currProgress, remain = remainFiles;
        const int started = startedRemain_.load();
        if (remain < started) {
            units = totalProgress;
            remain = started;
        }
        std::lock_guard lock(mutex_);
        latest_ = {units, totalProgress, currProgOverall, totalProgOverall, remain, message};
    }
    if (wxThread::IsMain()) {
        // Reported from the window thread itself: show now and let the event
        // loop handle what is pending, so that Abort and repaints work.
        refresh();
        Update();
        if (wxTheApp)
            wxTheApp->Yield(true);
    } else if (!refreshPending_.exchange(true)) {
        // One pending refresh at a time; it shows whatever is newest then.
        CallAfter([this] {
            refreshPending_ = false;
            refresh();
        });
    }
    return abortFlag.load();
}

CustomProgressDialog::Snapshot CustomProgressDialog::snapshot() const
{
    std::lock_guard lock(mutex_);
    return latest_;
}

int CustomProgressDialog::currentPercent() const
{
    const Snapshot s = snapshot();
    return SourceProgress::percent(s.currProgress, s.totalProgress);
}

void CustomProgressDialog::beginSource(int remaining)
{
    startedRemain_ = remaining;
    ++begun_;
    currProgress = 0;
    remainFiles = remaining;
    currProgOverall = totalProgOverall - totalProgress * remaining;
}

void CustomProgressDialog::outputWritten(const std::string& path)
{
    std::lock_guard lock(mutex_);
    output_ = path;
}

std::string CustomProgressDialog::takeOutput()
{
    std::lock_guard lock(mutex_);
    return std::exchange(output_, {});
}

void CustomProgressDialog::mediaPosition(double seconds)
{
    std::lock_guard lock(mutex_);
    latestPosition_ = seconds;
}

void CustomProgressDialog::refresh()
{
    const Snapshot s = snapshot();
    // The units before the current source change when the next one starts;
    // a queue that grew meanwhile may leave them as they were, so the count
    // of sources begun tells it too.
    const int begun = begun_.load();
    if (s.currProgOverall - s.currProgress != sourceBase_ || begun != shownBegun_) {
        sourceBase_ = s.currProgOverall - s.currProgress;
        shownBegun_ = begun;
        sourceStarted_ = Clock::now();
        pass_ = 0;
    }
    // The step's own figure (a pass's) gives way to the source's, as its row and gauge show it.
    const wxString message =
        abortFlag ? _("Aborting...")
                  : Dialogs::fromUtf8(SourceProgress::withPercent(
                        s.message, SourceProgress::percent(s.currProgress, s.totalProgress)));
    if (message_->GetLabel() != message) {
        message_->SetLabel(message);
        message_->SetToolTip(message);
    }
    fileGauge_->SetValue(std::clamp(s.currProgress, 0, fileGauge_->GetRange()));
    const Overall all = overall(s);
    if (overallGauge_->GetRange() != all.range)
        overallGauge_->SetRange(all.range);
    overallGauge_->SetValue(std::clamp(all.value, 0, all.range));
    const wxString remain = remainLabel(all.remain);
    if (remain_->GetLabel() != remain)
        remain_->SetLabel(remain);
    refreshTimes();
}

CustomProgressDialog::Overall CustomProgressDialog::overall(const Snapshot& s) const
{
    if (!queueKnown_)
        return {s.remainFiles, s.currProgOverall, std::max(s.totalProgOverall, 1)};
    const int units = std::max(s.totalProgress, 1);
    Overall all;
    all.remain = remaining_;
    all.range = std::max((finished_ + remaining_) * units, 1);
    // The running source counts with what it has done.
    all.value = finished_ * units + (remaining_ > 0 ? std::clamp(s.currProgress, 0, units) : 0);
    return all;
}

void CustomProgressDialog::setQueue(int finished, int remaining)
{
    queueKnown_ = true;
    finished_ = std::max(finished, 0);
    remaining_ = std::max(remaining, 0);
    refresh();
}

wxString CustomProgressDialog::formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return "--:--";
    const long total = std::lround(seconds);
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    if (h > 0)
        return wxString::Format("%ld:%02ld:%02ld", h, m, s);
    return wxString::Format("%ld:%02ld", m, s);
}

CustomProgressDialog::Estimate CustomProgressDialog::estimate(const Progress& p)
{
    Estimate e;
    e.passes = p.unitsPerSource >= 2 * kPassUnits ? 2 : 1;
    // Units 0-100 are the first pass (and a single pass), 100-200 the second.
    e.pass = e.passes == 2 && p.sourceUnits > kPassUnits ? 2 : 1;
    const int passStart = (e.pass - 1) * kPassUnits;
    const double fraction = std::clamp(double(p.sourceUnits - passStart) / kPassUnits, 0.0, 1.0);
    // The work done so far in this pass at this pass's rate; too early to
    // tell in its first seconds or percents.
    const double passDone = fraction - p.passStartFraction;
    if (p.passSeconds < 2.0 || passDone < 0.02) {
        e.sourceLeft = std::nan("");
    } else {
        const double rate = passDone / p.passSeconds;  // of a pass per second
        e.sourceLeft = (1.0 - fraction) / rate;
        if (e.pass == 1 && e.passes == 2)
            e.sourceLeft += kSecondPassFactor / rate;  // the whole second pass is still to come
    }
    // The sources after this one, each about as long as this one in all.
    const int after = std::max(p.remainFiles - 1, 0);
    e.allLeft = e.sourceLeft + after * (p.sourceSeconds + e.sourceLeft);
    return e;
}

void CustomProgressDialog::refreshTimes()
{
    const Snapshot s = snapshot();
    double position = 0;
    {
        std::lock_guard lock(mutex_);
        position = latestPosition_;
    }
    const Clock::time_point now = Clock::now();
    Progress p;
    p.unitsPerSource = s.totalProgress;
    p.sourceUnits = s.currProgress;
    p.remainFiles = overall(s).remain;
    p.sourceSeconds = secondsSince(sourceStarted_);
    // A new pass starts its clock (and the media position starts again from 0).
    const int pass = estimate(p).pass;
    if (pass != pass_) {
        pass_ = pass;
        passStarted_ = now;
        passStartFraction_ = std::clamp(double(s.currProgress - (pass - 1) * kPassUnits) / kPassUnits, 0.0, 1.0);
        passStartPosition_ = position;
    }
    if (position + 0.5 < passStartPosition_)
        passStartPosition_ = 0;
    p.passSeconds = secondsSince(passStarted_);
    p.passStartFraction = passStartFraction_;
    const Estimate e = estimate(p);

    wxString line1 = _("Elapsed: %s - Time left: %s for this source, %s in all");
    line1.Replace("%s", formatDuration(secondsSince(started_)), false);
    line1.Replace("%s", formatDuration(e.sourceLeft), false);
    line1.Replace("%s", formatDuration(e.allLeft), false);
    // Speed as the terminal shows it: seconds of media per second.
    wxString speed = "--";
    const double media = position - passStartPosition_;
    if (p.passSeconds > 1.0 && media > 0)
        speed = Dialogs::fromUtf8(format1(tr("%s× real time"), FilesList::oneDecimal(media / p.passSeconds).utf8_string()));
    wxString line2 = wxString::Format(_("Speed: %s"), speed);
    if (e.passes == 2)
        line2 += " - " + wxString::Format(_("pass %d of %d"), e.pass, e.passes);
    const wxString text = line1 + "\n" + line2;
    if (times_->GetLabel() != text)
        times_->SetLabel(text);
}

void CustomProgressDialog::onAbort(wxCommandEvent&)
{
    // Handled here: the previewer's window never sees the cancel button.
    askAbort();
}

bool CustomProgressDialog::askAbort()
{
    if (abortFlag)
        return true;
    if (asking_)
        return false;
    // The batch holds before its next source while the question is open; the
    // buttons say what they do, and Return keeps encoding.
    asking_ = true;
    const bool yes = Dialogs::askYesNo(this, _("Do you want to abort the encoding process?"), _("QUESTION"),
                                       wxICON_QUESTION, _("Abort"), _("Continue encoding"));
    asking_ = false;
    if (yes) {
        abortFlag = true;
        abort_->Disable();
        refresh();
    }
    return abortFlag;
}
