#include "gui/CustomProgressDialog.h"

#include "gui/Dialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/gbsizer.h>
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

// The lower text: "Overall progress - %s files remain".
wxString remainLabel(int remainFiles)
{
    wxString text = _("Overall progress - %s files remain");
    text.Replace("%s", wxString::Format("%d", std::max(remainFiles, 0)));
    return text;
}

}  // namespace

CustomProgressDialog::CustomProgressDialog(wxWindow* parent, int files, int unitsPerFile)
    : wxDialog(parent, wxID_ANY, _("ENCODING"), wxDefaultPosition, wxDefaultSize, wxCAPTION),
      ProgressReporter(files, unitsPerFile),
      clock_(this),
      started_(Clock::now()),
      sourceRemain_(files),
      sourceStarted_(started_)
{
    latest_ = {currProgress, totalProgress, currProgOverall, totalProgOverall, remainFiles, {}};

    auto* sizer = new wxGridBagSizer(0, 0);
    message_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    fileGauge_ = new wxGauge(this, wxID_ANY, std::max(totalProgress, 1), wxDefaultPosition, wxSize(500, 28),
                             wxGA_HORIZONTAL);
    remain_ = new wxStaticText(this, wxID_ANY, remainLabel(remainFiles));
    overallGauge_ = new wxGauge(this, wxID_ANY, std::max(totalProgOverall, 1), wxDefaultPosition,
                                wxSize(500, 28), wxGA_HORIZONTAL);
    times_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    // The cancel identifier makes Escape press Abort (and ask its question).
    abort_ = new wxButton(this, wxID_CANCEL, _("Abort"));

    message_->SetName(_("Current step"));
    fileGauge_->SetName(_("Progress of the current source"));
    remain_->SetName(_("Overall progress"));
    overallGauge_->SetName(_("Progress of all sources"));
    times_->SetName(_("Times"));

    sizer->Add(message_, wxGBPosition(1, 1), wxGBSpan(1, 7), wxEXPAND);
    sizer->Add(fileGauge_, wxGBPosition(2, 1), wxGBSpan(1, 7), wxEXPAND);
    sizer->Add(remain_, wxGBPosition(4, 1), wxGBSpan(1, 7), wxEXPAND);
    sizer->Add(overallGauge_, wxGBPosition(5, 1), wxGBSpan(1, 7), wxEXPAND);
    sizer->Add(times_, wxGBPosition(7, 1), wxGBSpan(1, 7), wxEXPAND);
    sizer->Add(abort_, wxGBPosition(9, 4), wxGBSpan(1, 1), wxEXPAND | wxALIGN_CENTER);
    SetSizer(sizer);
    refreshTimes();  // two lines of text from the start, so the size fits them
    sizer->Layout();
    const wxSize size = GetBestSize() + wxSize(20, 20);
    SetMinClientSize(size);
    SetClientSize(size);
    CentreOnParent();

    abort_->Bind(wxEVT_BUTTON, &CustomProgressDialog::OnAbort, this);
    Bind(wxEVT_CLOSE_WINDOW, &CustomProgressDialog::OnCloseWindow, this);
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
        std::lock_guard lock(mutex_);
        latest_ = {currProgress, totalProgress, currProgOverall, totalProgOverall, remainFiles, message};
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
    if (s.totalProgress <= 0)
        return 0;
    return std::clamp(s.currProgress * 100 / s.totalProgress, 0, 100);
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

void CustomProgressDialog::refresh()
{
    const Snapshot s = snapshot();
    if (s.remainFiles != sourceRemain_) {
        sourceRemain_ = s.remainFiles;
        sourceStartUnits_ = s.currProgOverall - s.currProgress;
        sourceStarted_ = Clock::now();
    }
    const wxString message = abortFlag ? _("Aborting...") : Dialogs::fromUtf8(s.message);
    if (message_->GetLabel() != message) {
        message_->SetLabel(message);
        message_->SetToolTip(message);
    }
    fileGauge_->SetValue(std::clamp(s.currProgress, 0, fileGauge_->GetRange()));
    overallGauge_->SetValue(std::clamp(s.currProgOverall, 0, overallGauge_->GetRange()));
    const wxString remain = remainLabel(s.remainFiles);
    if (remain_->GetLabel() != remain)
        remain_->SetLabel(remain);
    refreshTimes();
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

void CustomProgressDialog::refreshTimes()
{
    const Snapshot s = snapshot();
    const double elapsed = secondsSince(started_);
    // The pace of the batch so far: progress units per second. Too early to
    // tell during the first seconds.
    double rate = elapsed > 2.0 && s.currProgOverall > 0 ? s.currProgOverall / elapsed : 0.0;
    const double sourceElapsed = secondsSince(sourceStarted_);
    const int sourceUnits = s.currProgOverall - sourceStartUnits_;
    if (sourceElapsed > 2.0 && sourceUnits > 0)
        rate = sourceUnits / sourceElapsed;  // the current source says more about what is left
    const double nan = std::nan("");
    const double leftSource = rate > 0 ? std::max(0, s.totalProgress - s.currProgress) / rate : nan;
    const double leftAll = rate > 0 ? std::max(0, s.totalProgOverall - s.currProgOverall) / rate : nan;
    wxString speed = "--";
    if (rate > 0 && s.totalProgress > 0)
        speed = wxString::Format("%.0f%%", rate * 60.0 * 100.0 / s.totalProgress);

    wxString line1 = _("Elapsed: %s - Time left: %s for this source, %s in all");
    line1.Replace("%s", formatDuration(elapsed), false);
    line1.Replace("%s", formatDuration(leftSource), false);
    line1.Replace("%s", formatDuration(leftAll), false);
    wxString line2 = _("Speed: %s of a source per minute");
    line2.Replace("%s", speed, false);
    const wxString text = line1 + "\n" + line2;
    if (times_->GetLabel() != text)
        times_->SetLabel(text);
}

void CustomProgressDialog::OnAbort(wxCommandEvent&)
{
    // Handled here: the dialog's own cancel handling (hiding it) never runs.
    askAbort();
}

void CustomProgressDialog::OnCloseWindow(wxCloseEvent& event)
{
    if (!event.CanVeto()) {
        // The batch owns this window and destroys it when it ends; only an
        // abort can end it early.
        abortFlag = true;
        event.Skip(false);
        return;
    }
    event.Veto();
    askAbort();
}

void CustomProgressDialog::askAbort()
{
    if (asking_ || abortFlag)
        return;
    asking_ = true;
    const bool yes = Dialogs::askYesNo(this, _("Do you want to abort the encoding process?"), _("QUESTION"),
                                       wxICON_QUESTION);
    asking_ = false;
    if (yes) {
        abortFlag = true;
        abort_->Disable();
        refresh();
    }
}
