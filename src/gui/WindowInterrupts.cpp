#include "gui/WindowInterrupts.h"

#include "core/Interrupts.h"
#include "core/Log.h"
#include "core/Translate.h"
#include "encoder/WorkFiles.h"
#include "gui/GuiEncode.h"
#include "gui/MainFrame.h"

#include <wx/app.h>

#include <wx/dialog.h>
#include <wx/timer.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace WindowInterrupts {

namespace {

constexpr int kLookEveryMs = 100;

// Native GTK dialogs (message boxes, file choosers) run a loop of their own
// that wxWidgets cannot end: each is answered "cancel", as a press of Escape
// would. (GTK calls found in the toolkit wxGTK has loaded.)
void cancelNativeDialogs()
{
    struct GList {
        void* data;
        GList* next;
        GList* prev;
    };
    using ListToplevels = GList* (*)();
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using Respond = void (*)(void*, int);
    using FreeList = void (*)(GList*);
    static const auto toplevels = reinterpret_cast<ListToplevels>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
    static const auto dialogType = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));
    static const auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    static const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    static const auto freeList = reinterpret_cast<FreeList>(dlsym(RTLD_DEFAULT, "g_list_free"));
    if (!toplevels || !dialogType || !isA || !respond || !freeList)
        return;
    constexpr int kResponseCancel = -6;  // GTK_RESPONSE_CANCEL
    GList* windows = toplevels();
    for (GList* item = windows; item; item = item->next)
        if (item->data && isA(item->data, dialogType()))
            respond(item->data, kResponseCancel);
    freeList(windows);
}

// Cancels the modal dialogs of ours; true when none is open any more.
bool cancelModalDialogs()
{
    bool none = true;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
            none = false;
        }
    }
    cancelNativeDialogs();
    return none;
}

class Watch : public wxTimer {
public:
    void Notify() override
    {
        const int signal = Interrupts::caught();
        if (!signal)
            return;
        // The batch and the preview see the interrupt as an Abort (their
        // reporters say so) and their tools have been told to stop: once
        // they have cleaned up, nothing is left behind. Until then, and
        // until every dialog has closed, look again later.
        const bool dialogsClosed = cancelModalDialogs();
        if (GuiEncode::batchRunning() || WorkFiles::live() > 0 || !dialogsClosed)
            return;
        Stop();
        if (auto* frame = dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow())) {
            frame->rememberState();
            frame->saveSettings();
        }
        Log::debug(tr("ERROR") + ": " + tr("Process aborted by user."));
        // The nested loops of whatever was open are left as they are.
        std::fflush(nullptr);
        std::_Exit(Interrupts::exitStatus());
    }
};

}  // namespace

void install()
{
    Interrupts::install();
    static Watch* watch = new Watch;  // lives as long as the process
    watch->Start(kLookEveryMs);
}

}  // namespace WindowInterrupts
