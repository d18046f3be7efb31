#include "gui/KeepAnswering.h"

#include "core/ChildProcess.h"

#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <optional>

namespace KeepAnswering {

void waitUntil(const std::function<bool()>& done)
{
    if (done())
        return;
    wxGUIEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // A dialog opened meanwhile runs a loop of its own inside this one;
        // ending the loop then would end the dialog's. Wait for it to close.
        if (wxEventLoopBase::GetActive() == &loop && done())
            loop.Exit();
    });
    timer.Start(20);
    loop.Run();
    timer.Stop();
}

ToolRun runTool(const std::vector<std::string>& args)
{
    ChildProcess proc(args);
    std::optional<int> status;
    waitUntil([&] { return (status = proc.tryWait()).has_value(); });
    return {*status, proc.readAll()};
}

}  // namespace KeepAnswering

MainWindowDisabled::MainWindowDisabled(wxWindow* window) : window_(window)
{
    if (window_)
        window_->Disable();
}

MainWindowDisabled::~MainWindowDisabled()
{
    if (window_)
        window_->Enable();
}
