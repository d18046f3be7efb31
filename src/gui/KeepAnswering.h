#pragma once
// Waiting in the window thread without leaving the event loop: the windows
// repaint and answer while an outside tool or a worker runs.

#include <functional>
#include <string>
#include <vector>

namespace KeepAnswering {

// Runs the event loop until done() answers true; done() is asked every few
// milliseconds and must not throw.
void waitUntil(const std::function<bool()>& done);

struct ToolRun {
    int status = 0;
    std::string output;  // the whole output, read as text
};

// Runs a tool to its end while the windows keep answering. Throws RuvixError
// when it cannot be started.
ToolRun runTool(const std::vector<std::string>& args);

}  // namespace KeepAnswering

#include "gui/KeyboardFocus.h"

class wxWindow;

// The main window (given; none disables nothing) is disabled while this lives
// and enabled again when it goes, also when an error passes through; the
// control that had the keyboard has it again then.
class MainWindowDisabled {
public:
    explicit MainWindowDisabled(wxWindow* window);
    ~MainWindowDisabled();
    MainWindowDisabled(const MainWindowDisabled&) = delete;
    MainWindowDisabled& operator=(const MainWindowDisabled&) = delete;

private:
    FocusReturn focus_;
    wxWindow* window_;
};
