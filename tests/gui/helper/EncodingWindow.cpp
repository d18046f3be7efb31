// The main window as the program opens it, which starts encoding the files
// named on its command line at once, as a press of "Start Encoding" does.
// The window tests run it as a process of their own and send it signals.
#include "app/ToolkitTranslator.h"
#include "core/ConfigurationManager.h"
#include "gui/FilesPanel.h"
#include "gui/MainFrame.h"
#include "gui/WindowInterrupts.h"

#include <wx/app.h>
#include <wx/init.h>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    Ruvix::setupTranslation();
    Settings settings = ConfigurationManager::loadUserSettings();
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv))
        return 2;
    wxTheApp->CallOnInit();
    WindowInterrupts::install();
    MainFrame* frame = MainFrame::create(settings, std::vector<std::string>(argv + 1, argv + argc));
    wxTheApp->SetTopWindow(frame);
    wxTheApp->SetExitOnFrameDelete(true);
    frame->CallAfter([frame] {
        wxCommandEvent press(wxEVT_BUTTON);
        frame->filesPanel()->startEncoding(press);
    });
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
