#pragma once
// In-process window tests under Xvfb: one wxWidgets application for the whole
// test program, dialogs answered by the test instead of a person, and
// screenshots of windows for looking at.

#include "core/Source.h"
#include "gui/Dialogs.h"
#include "gui/options/MediaSaveTarget.h"

#include "common/TestEnv.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class wxWindow;

namespace guitest {

// A clock for how long the calling thread itself kept away: the steady clock
// less the time the thread waited for a processor (from the kernel's
// schedstat). On a loaded machine other programs run in between; that is no
// fault of the window thread, a blocking call or a long computation is.
struct OwnTimeClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<OwnTimeClock>;
    static constexpr bool is_steady = false;
    static time_point now();
};

// Lets the event loop handle what is pending (repaints, posted events, size events).
void pump();

// A per-media page's Save/Cancel target that counts the presses.
struct RecordingTarget : MediaSaveTarget {
    int saves = 0, cancels = 0;
    void saveMediaSettings() override { ++saves; }
    void cancelMediaSettings() override { ++cancels; }
};

// Answers the modal dialogs that open while it lives, in order. Each answer
// gets the dialog (to read it or to fill its fields) and returns the button
// identifier the dialog ends with; the dialog is then never shown. A dialog
// with no answer left is cancelled (wxID_CANCEL) and counted as unexpected,
// so no test can hang on a dialog.
class ModalAnswers : public wxModalDialogHook {
public:
    using Answer = std::function<int(wxDialog&)>;
    explicit ModalAnswers(std::vector<Answer> answers = {});
    ~ModalAnswers() override;

    struct Seen {
        std::string kind;     // "message" for message boxes, else the dialog's class name
        std::string title;    // UTF-8
        std::string message;  // message boxes only, UTF-8
    };
    const std::vector<Seen>& seen() const { return seen_; }
    int unexpected() const { return unexpected_; }
    // The answers not used yet.
    std::size_t left() const { return answers_.size() - next_; }

    // An answer that only presses a button.
    static Answer press(int id)
    {
        return [id](wxDialog&) { return id; };
    }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::vector<Answer> answers_;
    std::size_t next_ = 0;
    std::vector<Seen> seen_;
    int unexpected_ = 0;
};

// Answers the file and folder choosers while it lives; each request is
// recorded. Without answers left a chooser is cancelled.
class ChooserAnswers {
public:
    explicit ChooserAnswers(std::vector<std::vector<std::string>> answers);
    ~ChooserAnswers();
    const std::vector<Dialogs::ChooserRequest>& requests() const { return requests_; }

private:
    std::vector<std::vector<std::string>> answers_;
    std::size_t next_ = 0;
    std::vector<Dialogs::ChooserRequest> requests_;
};

// Calls step every interval while the window thread runs its event loop
// (during a batch, for one).
class Ticker : public wxTimer {
public:
    Ticker(int intervalMs, std::function<void()> step) : step_(std::move(step)) { Start(intervalMs); }
    void Notify() override { step_(); }

private:
    std::function<void()> step_;
};

// A stand-in for the desktop's opener (xdg-open) first on PATH while it
// lives: it records the argument it was given, or fails as xdg-open does
// when it finds no program to open with.
class StandInOpener {
public:
    enum class Kind { Records, FindsNothing };
    explicit StandInOpener(Kind kind = Kind::Records);
    ~StandInOpener();
    // What it was asked to open, one line each, once it has been started
    // (waits a few seconds, letting the window answer meanwhile).
    std::string opened();

private:
    testenv::TempDir bin_;
    std::string record_;
    std::string savedPath_;
};

// Switches the catalogue to a language ("en", "fr", ...) for what is built next.
void useLanguage(const std::string& lang);

// Numbers written as a user of that language's country writes them ("fr":
// those of fr_FR), from a locale made for this process as the user's system
// has it; "en" goes back to the numbers of the plain C locale. False when the
// locale cannot be made.
bool useNumbersOf(const std::string& lang);

// The texts of sources, in order.
inline std::vector<std::string> texts(const std::vector<Source>& sources)
{
    std::vector<std::string> result;
    for (const Source& source : sources)
        result.push_back(source.text());
    return result;
}

// Saves a picture of a shown window as <RUVIX_SCREENSHOTS or build/screenshots>/<name>.png
// and returns its path (empty when no picture could be taken).
std::string screenshot(wxWindow* window, const std::string& name);

}  // namespace guitest
