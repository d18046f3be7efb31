#pragma once
// Every question, message box and file chooser of the windows goes through
// here, and every handler that calls into the core turns an error into a
// message here instead of letting it leave the event loop.
//
// Message boxes and other dialogs are real modal dialogs, which tests answer
// through wxModalDialogHook. The GTK file and folder choosers cannot be driven
// that way (they hand back empty paths), so tests answer them through
// setChooserAnswerForTests.

#include <wx/string.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace Dialogs {

// A modal message box; returns the identifier of the button pressed
// (wxID_OK, wxID_YES, wxID_NO, wxID_CANCEL). After an interrupt none is
// shown any more (wxID_CANCEL), and guard() only logs.
int showMessage(wxWindow* parent, const wxString& message, const wxString& title, long style);
// Title "ERROR", the error icon and an OK button.
void error(wxWindow* parent, const wxString& message);
// Title "WARNING", the exclamation icon and an OK button.
void warning(wxWindow* parent, const wxString& message);
// Yes and No with No as the default (Return answers No); true for Yes. The
// buttons may carry labels of their own that say what each does.
bool askYesNo(wxWindow* parent, const wxString& message, const wxString& title, long icon,
              const wxString& yesLabel = wxString(), const wxString& noLabel = wxString());

// A line of text from the user (a name): none on Cancel.
std::optional<wxString> askText(wxWindow* parent, const wxString& message, const wxString& title,
                                const wxString& initial = {});

// A failure: what went wrong first (a line or a few), the whole message with
// the tools' output behind "Details" (none when details is empty). Title "ERROR".
void showFailure(wxWindow* parent, const wxString& summary, const wxString& details);

// How a caught error is shown: a short message in a message box, or a message
// that may carry a tool's output as a failure: its cause in one line first,
// the output behind "Details".
enum class Show { MessageBox, Failure };

// Runs work; an error it throws is logged ("<logWord>: message", logWord
// translated, e.g. "ERROR", "ENCODING ERROR") and shown, and false is
// returned. Nothing escapes, so this is the body of every handler that can fail.
bool guard(wxWindow* parent, const std::function<void()>& work, Show show = Show::MessageBox,
           const char* logWord = "ERROR");

// Opens a file or folder with the desktop's opener (xdg-open, given the path
// as one argument). When the opener cannot be started this throws failure;
// when it ends with a failure later, failure is shown in an error box.
void openWithDesktop(wxWindow* parent, const std::string& target, const wxString& failure);

// ---- Choosers. Paths are the file system's bytes (not necessarily UTF-8). ----

// What a file chooser offers first; "All files" is always offered too.
enum class FileFilter { AllFiles, VideoFiles, Subtitles, Pictures };

struct ChooserRequest {
    enum class Kind { OpenFiles, OpenFile, Folder };
    Kind kind;
    wxString title;
    std::string folder;  // where the chooser starts (may be empty)
    FileFilter filter = FileFilter::AllFiles;
};

// The wildcard of a filter ("Video files|*.avi;*.AVI;...|All files|*").
wxString wildcard(FileFilter filter);

// Choosers given no folder start where the last one ended, in this run or an
// earlier one.

// Several existing files; empty when the user cancels.
std::vector<std::string> chooseFiles(wxWindow* parent, const wxString& title, const std::string& folder,
                                     FileFilter filter = FileFilter::AllFiles);
// One existing file, or nothing when the user cancels.
std::optional<std::string> chooseFile(wxWindow* parent, const wxString& title, const std::string& folder,
                                      FileFilter filter = FileFilter::AllFiles);
// One folder, or nothing when the user cancels.
std::optional<std::string> chooseFolder(wxWindow* parent, const wxString& title, const std::string& folder);

// Tests answer the choosers instead of a person: the answer gets the request
// and returns the chosen paths (none means Cancel). An empty function brings
// the real choosers back.
using ChooserAnswer = std::function<std::vector<std::string>(const ChooserRequest&)>;
void setChooserAnswerForTests(ChooserAnswer answer);

// Text for the window from a UTF-8 text of the core, and a file system path
// for the window (names that are not valid UTF-8 keep every other character).
wxString fromUtf8(const std::string& text);
wxString fromPath(const std::string& path);
// The file system bytes of a path the window holds.
std::string toPath(const wxString& path);

}  // namespace Dialogs
