/*
 * Wraps the modal boxes and choosers of wxWidgets, turns exceptions into log lines and messages,
 * and converts text between the core's bytes and wxString. Every message box ends in one helper,
 * which sets the button labels and shows nothing once an interrupt has been caught; guard()
 * reports through the same boxes or through the failure dialog. The choosers share one answer
 * function: while it is set, it replies instead of a dialog. Starting the desktop's opener returns
 * at once, and its result arrives later through a GLib child watch, so that part needs a running
 * main loop.
 */
#include "gui/Dialogs.h"

#include <wx/textdlg.h>

#include "core/Interrupts.h"
#include "core/Log.h"
#include "core/RuvixError.h"
#include "core/Tools.h"
#include "encoder/FailureCause.h"
#include "gui/Accessible.h"
#include "gui/KeyboardFocus.h"
#include "gui/WindowState.h"
#include "gui/moreControls/FailureDialog.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stockitem.h>
#include <wx/weakref.h>

#include <glib.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <wx/strconv.h>

namespace Dialogs {

namespace {

// One function object for the whole process, handed out by reference so that the setter can
// replace it. It starts empty, which the choosers test as "show the real dialog".
ChooserAnswer& chooserAnswer()
{
    static ChooserAnswer answer;
    return answer;
}

// Turns a test's list into a single choice: {"/a", "/b"} gives "/a", and an empty list gives
// nothing, which callers read as Cancel.
std::optional<std::string> firstOf(std::vector<std::string> paths)
{
    if (paths.empty())
        return std::nullopt;
    return std::move(paths.front());
}

// The desktop's opener, running on its own; says so when it ends badly. The
// child is watched by GLib, like every other tool the program starts.
struct DesktopOpener {
    // Weak because the window may be destroyed while the opener still runs; the reference then
    // yields null instead of a dangling pointer.
    wxWeakRef<wxWindow> parent;
    wxString failure;

    static void ended(GPid pid, gint status, gpointer data)
    {
        // Takes back the object allocated in openWithDesktop, so it is freed on every way out,
        // also if showing the error throws.
        std::unique_ptr<DesktopOpener> opener(static_cast<DesktopOpener*>(data));
        g_spawn_close_pid(pid);
        // True only for exit code 0; another code or death by a signal counts as a failure.
        if (!g_spawn_check_wait_status(status, nullptr)) {
            Log::debug("ERROR: " + opener->failure.utf8_string());
            error(opener->parent.get(), opener->failure);
        }
    }
};

}  // namespace

void openWithDesktop(wxWindow* parent, const std::string& target, const wxString& failure)
{
    const std::string opener = Tools::which("xdg-open");
    if (opener.empty())
        throw RuvixError(failure.utf8_string());
    // GLib takes argv as mutable char pointers, hence the copies; they need to live only until the
    // spawn call returns. No shell is involved, so spaces or quotes in the target need no
    // escaping.
    std::string program = opener, argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    GPid pid = 0;
    // Without DO_NOT_REAP_CHILD GLib would reap the child itself, and the watch below could not
    // collect its exit status.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, nullptr))
        throw RuvixError(failure.utf8_string());
    // Ownership of the new object passes to the watch, whose callback deletes it.
    g_child_watch_add(pid, &DesktopOpener::ended, new DesktopOpener{parent, failure});
}

namespace {

// Empty labels mean the stock ones. After an interrupt the result is wxID_CANCEL even for a style
// without a Cancel button, so callers must compare with the button they want.
int showMessageWithLabels(wxWindow* parent, const wxString& message, const wxString& title, long style,
                          const wxString& yesLabel, const wxString& noLabel)
{
    // After an interrupt the process is ending: nobody is asked anything more.
    if (Interrupts::caught())
        return wxID_CANCEL;
    // Declared before the dialog, so it is destroyed after the dialog is gone.
    FocusReturn focus;
    wxMessageDialog dialog(parent, message, title, style);
    // The buttons in the user's language from the toolkit's own catalogue
    // (the desktop's stock labels follow the system locale, which may lack it).
    if (style & wxYES_NO)
        dialog.SetYesNoLabels(yesLabel.empty() ? wxGetStockLabel(wxID_YES) : yesLabel,
                              noLabel.empty() ? wxGetStockLabel(wxID_NO) : noLabel);
    else if (style & wxCANCEL)
        dialog.SetOKCancelLabels(wxGetStockLabel(wxID_OK), wxGetStockLabel(wxID_CANCEL));
    else
        dialog.SetOKLabel(wxGetStockLabel(wxID_OK));
    // The toolkit names a message box after its kind ("Error", "Question"):
    // a screen reader says what the title says instead, once the box exists.
    dialog.CallAfter([&dialog, title] { Accessible::setName(&dialog, title); });
    // The deferred naming above refers to this local dialog; it runs from the modal loop, while
    // the dialog still exists.
    return dialog.ShowModal();
}

}  // namespace

int showMessage(wxWindow* parent, const wxString& message, const wxString& title, long style)
{
    return showMessageWithLabels(parent, message, title, style, wxString(), wxString());
}

void error(wxWindow* parent, const wxString& message)
{
    showMessage(parent, message, _("ERROR"), wxOK | wxICON_ERROR);
}

void warning(wxWindow* parent, const wxString& message)
{
    showMessage(parent, message, _("WARNING"), wxOK | wxICON_EXCLAMATION);
}

bool askYesNo(wxWindow* parent, const wxString& message, const wxString& title, long icon,
              const wxString& yesLabel, const wxString& noLabel)
{
    // Anything but Yes is false, including the wxID_CANCEL returned after an interrupt.
    return showMessageWithLabels(parent, message, title, wxYES_NO | wxNO_DEFAULT | icon, yesLabel, noLabel) ==
           wxID_YES;
}

std::optional<wxString> askText(wxWindow* parent, const wxString& message, const wxString& title,
                                const wxString& initial)
{
    wxTextEntryDialog dialog(parent, message, title, initial);
    // OK on an empty field returns an empty string, which is distinct from the nothing returned on
    // Cancel.
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetValue();
}

void showFailure(wxWindow* parent, const wxString& summary, const wxString& details)
{
    FocusReturn focus;
    FailureDialog dialog(parent, summary, details, _("ERROR"));
    dialog.ShowModal();
}

// The work's exception is first reduced to a text, and logging and showing happen after the catch
// blocks. True means that work ran to its end; false is returned whether or not a message could be
// shown.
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
    // The word arrives as a plain string and is looked up at run time; without a translation it is
    // logged unchanged.
    const wxString word = wxGetTranslation(wxString::FromUTF8(logWord));
    Log::debug(word.utf8_string() + ": " + message);
    // After an interrupt the process is ending: the log line is all.
    if (Interrupts::caught())
        return false;
    // Showing the message must not throw out of the handler either.
    try {
        if (show == Show::Failure) {
            // Empty details leave the dialog with the summary alone, so the full message is passed
            // only when it holds more than that.
            showFailure(parent, fromUtf8(FailureCause::summary(message)),
                        FailureCause::hasDetails(message) ? fromUtf8(message) : wxString());
        } else {
            error(parent, fromUtf8(message));
        }
    } catch (const std::exception& e) {
        Log::debug("ERROR: " + std::string(e.what()));
    }
    return false;
}

wxString wildcard(FileFilter filter)
{
    // The desktop's chooser matches letter case: each pattern in both cases.
    auto patterns = [](std::initializer_list<const char*> extensions) {
        wxString list;
        for (const char* extension : extensions) {
            // For "avi" and "mkv" the list grows to "*.avi;*.AVI;*.mkv;*.MKV".
            const wxString lower = wxString("*.") + extension;
            list << (list.empty() ? "" : ";") << lower << ";" << lower.Upper();
        }
        return list;
    };
    // The pattern is "*" and not "*.*", so names without a dot match too. It is appended last,
    // which leaves the specific filter as the first choice.
    const wxString all = _("All files") + "|*";
    switch (filter) {
    case FileFilter::VideoFiles:
        return _("Video files") + "|" +
               patterns({"avi", "mkv", "mp4", "m4v", "mov", "mpg", "mpeg", "vob", "wmv", "asf", "flv", "webm", "ogv",
                         "ogm", "3gp", "ts", "mts", "m2ts", "dv", "rm", "rmvb", "divx", "dpg"}) +
               "|" + all;
    case FileFilter::Subtitles:
        return _("Subtitles") + "|" +
               patterns({"srt", "sub", "ssa", "ass", "smi", "sami", "txt", "utf", "aqt", "jss", "rt", "pjs", "mpl",
                         "vtt"}) +
               "|" + all;
    case FileFilter::Pictures:
        return _("Pictures") + "|" +
               patterns({"png", "jpg", "jpeg", "bmp", "gif", "tif", "tiff", "ppm", "pnm", "webp", "dpg"}) + "|" + all;
    case FileFilter::AllFiles:
        break;
    }
    return all;
}

namespace {

std::string startFolder(const std::string& folder)
{
    return folder.empty() ? WindowState::lastFolder() : folder;
}

void remember(const std::string& chosen)
{
    // Keeps the folder of the chosen file: "/a/b/film.avi" stores "/a/b".
    WindowState::setLastFolder(std::filesystem::path(chosen).parent_path().string());
}

}  // namespace

std::vector<std::string> chooseFiles(wxWindow* parent, const wxString& title, const std::string& folder,
                                     FileFilter filter)
{
    FocusReturn focus;
    // The request carries the folder already resolved, so a test sees where the dialog would have
    // started. This path returns before remember(), leaving the stored last folder untouched.
    if (chooserAnswer())
        return chooserAnswer()({ChooserRequest::Kind::OpenFiles, title, startFolder(folder), filter});
    wxFileDialog dialog(parent, title, fromPath(startFolder(folder)), wxEmptyString, wildcard(filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE | wxFD_PREVIEW);
    std::vector<std::string> result;
    if (dialog.ShowModal() != wxID_OK)
        return result;
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& path : paths)
        result.push_back(toPath(path));
    // One path is enough to store the folder for the next chooser; a cancelled dialog has returned
    // before this and changes nothing.
    if (!result.empty())
        remember(result.front());
    return result;
}

std::optional<std::string> chooseFile(wxWindow* parent, const wxString& title, const std::string& folder,
                                      FileFilter filter)
{
    FocusReturn focus;
    if (chooserAnswer())
        return firstOf(chooserAnswer()({ChooserRequest::Kind::OpenFile, title, startFolder(folder), filter}));
    wxFileDialog dialog(parent, title, fromPath(startFolder(folder)), wxEmptyString, wildcard(filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    const std::string chosen = toPath(dialog.GetPath());
    remember(chosen);
    return chosen;
}

std::optional<std::string> chooseFolder(wxWindow* parent, const wxString& title, const std::string& folder)
{
    FocusReturn focus;
    if (chooserAnswer())
        return firstOf(chooserAnswer()({ChooserRequest::Kind::Folder, title, startFolder(folder)}));
    wxDirDialog dialog(parent, title, fromPath(startFolder(folder)));
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return toPath(dialog.GetPath());
}

void setChooserAnswerForTests(ChooserAnswer answer)
{
    // Assigning an empty function makes the test in each chooser fail again, which brings back the
    // dialogs.
    chooserAnswer() = std::move(answer);
}

wxString fromUtf8(const std::string& text)
{
    // FromUTF8 returns an empty string for invalid input, so empty output from non-empty input
    // marks a failed conversion. ISO 8859-1 maps every byte to a character: a lone byte 0xE9
    // becomes "é".
    wxString result = wxString::FromUTF8(text);
    if (result.empty() && !text.empty())
        result = wxString(text.c_str(), wxConvISO8859_1);  // not UTF-8: keep something readable
    return result;
}

wxString fromPath(const std::string& path)
{
    // Tries the file name encoding first, then UTF-8, then ISO 8859-1 through fromUtf8. A name
    // that reached the last step is for display and may not convert back to the same bytes.
    wxString result(path.c_str(), *wxConvFileName);
    if (result.empty() && !path.empty())
        result = fromUtf8(path);
    return result;
}

std::string toPath(const wxString& path)
{
    // The buffer is held in a variable so its bytes outlive the check and the copy; a null pointer
    // means the path has no form in the file name encoding, and UTF-8 is used.
    const wxCharBuffer bytes = path.fn_str();
    if (bytes.data())
        return std::string(bytes.data());
    return path.utf8_string();
}

}  // namespace Dialogs
