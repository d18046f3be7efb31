#include "gui/PreviewProgress.h"

#include "gui/Dialogs.h"

#include <wx/progdlg.h>

namespace {

// A preview covers a few seconds of the source and counts no units: the
// gauge only shows that work goes on. Every report lets the windows answer.
class PreviewProgressDialog : public ProgressReporter {
public:
    explicit PreviewProgressDialog(wxWindow* parent)
        : ProgressReporter(1, 1),
          dialog_(_("Preparing the preview"), wxString(' ', 60), 100, parent,
                  wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME)
    {
    }

protected:
    bool show(const std::string& message) override
    {
        return !dialog_.Pulse(Dialogs::fromUtf8(message));
    }

private:
    wxProgressDialog dialog_;
};

}  // namespace

std::unique_ptr<ProgressReporter> makePreviewProgress(wxWindow* parent)
{
    return std::make_unique<PreviewProgressDialog>(parent);
}
