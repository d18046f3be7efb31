#include "gui/Dialogs.h"

#include "core/Globals.h"
#include "core/Interrupts.h"
#include "core/RuvixError.h"
#include "encoder/FailureCause.h"
#include "gui/moreControls/FailureDialog.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include <glib.h>

#include <memory>
#include <wx/strconv.h>

namespace Dialogs {

namespace {

ChooserAnswer& chooserAnswer()
{
    static ChooserAnswer answer;
    return answer;
}

std::optional<std::string> firstOf(std::vector<std::string> paths)
{
    if (paths.empty())
        return std::nullopt;
    return std::move(paths.front());
}

// The desktop's opener, running on its own; says so when it ends badly. The
// child is watched by GLib, like every other tool the program starts.
struct DesktopOpener {
    wxWeakRef<wxWindow> parent;
    wxString failure;

    static void ended(GPid pid, gint status, gpointer data)
    {
        std::unique_ptr<DesktopOpener> opener(static_cast<DesktopOpener*>(data));
        g_spawn_close_pid(pid);
        if (!g_spawn_check_wait_status(status, nullptr)) {
            Globals::debug("ERROR: " + opener->failure.utf8_string());
            error(opener->parent.get(), opener->failure);
        }
    }
};

}  // namespace

void openWithDesktop(wxWindow* parent, const std::string& target, const wxString& failure)
{
    const std::string opener = Globals::which("xdg-open");
    if (opener.empty())
        throw RuvixError(failure.utf8_string());
    std::string program = opener, argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    GPid pid = 0;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, nullptr))
        throw RuvixError(failure.utf8_string());
    g_child_watch_add(pid, &DesktopOpener::ended, new DesktopOpener{parent, failure});
}

int showMessage(wxWindow* parent, const wxString& message, const wxString& title, long style)
{
    // After an interrupt the process is ending: nobody is asked anything more.
    if (Interrupts::caught())
        return wxID_CANCEL;
    wxMessageDialog dialog(parent, message, title, style);
    return dialog.ShowModal();
}

void error(wxWindow* parent, const wxString& message)
{
    showMessage(parent, message, _("ERROR"), wxOK | wxICON_ERROR);
}

void warning(wxWindow* parent, const wxString& message)
{
    showMessage(parent, message, _("WARNING"), wxOK | wxICON_EXCLAMATION);
}

bool askYesNo(wxWindow* parent, const wxString& message, const wxString& title, long icon)
{
    return showMessage(parent, message, title, wxYES_NO | wxNO_DEFAULT | icon) == wxID_YES;
}

void showFailure(wxWindow* parent, const wxString& summary, const wxString& details)
{
    FailureDialog dialog(parent, summary, details, _("ERROR"));
    dialog.ShowModal();
}

bool guard(wxWindow* parent, const std::function<void()>& work, Show show, const char* logWord)
{
    std::string message;
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        message = firstDetail(e);
    } catch (...) {
        message = "unknown error";
    }
    const wxString word = wxGetTranslation(wxString::FromUTF8(logWord));
    Globals::debug(word.utf8_string() + ": " + message);
    // After an interrupt the process is ending: the log line is all.
    if (Interrupts::caught())
        return false;
    // Showing the message must not throw out of the handler either.
    try {
        if (show == Show::Failure) {
            showFailure(parent, fromUtf8(FailureCause::summary(message)),
                        FailureCause::hasDetails(message) ? fromUtf8(message) : wxString());
        } else {
            error(parent, fromUtf8(message));
        }
    } catch (const std::exception& e) {
        Globals::debug("ERROR: " + std::string(e.what()));
    }
    return false;
}

std::vector<std::string> chooseFiles(wxWindow* parent, const wxString& title, const std::string& folder)
{
    if (chooserAnswer())
        return chooserAnswer()({ChooserRequest::Kind::OpenFiles, title, folder});
    wxFileDialog dialog(parent, title, fromPath(folder), wxEmptyString, wxFileSelectorDefaultWildcardStr,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE | wxFD_PREVIEW);
    std::vector<std::string> result;
    if (dialog.ShowModal() != wxID_OK)
        return result;
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& path : paths)
        result.push_back(toPath(path));
    return result;
}

std::optional<std::string> chooseFile(wxWindow* parent, const wxString& title, const std::string& folder)
{
    if (chooserAnswer())
        return firstOf(chooserAnswer()({ChooserRequest::Kind::OpenFile, title, folder}));
    wxFileDialog dialog(parent, title, fromPath(folder), wxEmptyString, wxFileSelectorDefaultWildcardStr,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return toPath(dialog.GetPath());
}

std::optional<std::string> chooseFolder(wxWindow* parent, const wxString& title, const std::string& folder)
{
    if (chooserAnswer())
        return firstOf(chooserAnswer()({ChooserRequest::Kind::Folder, title, folder}));
    wxDirDialog dialog(parent, title, fromPath(folder));
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return toPath(dialog.GetPath());
}

void setChooserAnswerForTests(ChooserAnswer answer)
{
    chooserAnswer() = std::move(answer);
}

wxString fromUtf8(const std::string& text)
{
    wxString result = wxString::FromUTF8(text);
    if (result.empty() && !text.empty())
        result = wxString(text.c_str(), wxConvISO8859_1);  // not UTF-8: keep something readable
    return result;
}

wxString fromPath(const std::string& path)
{
    wxString result(path.c_str(), *wxConvFileName);
    if (result.empty() && !path.empty())
        result = fromUtf8(path);
    return result;
}

std::string toPath(const wxString& path)
{
    const wxCharBuffer bytes = path.fn_str();
    if (bytes.data())
        return std::string(bytes.data());
    return path.utf8_string();
}

}  // namespace Dialogs
