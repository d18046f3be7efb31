/*
 * Keeps one wxWidgets application alive for all window tests and lets them run without a person at
 * the screen. Modal dialogs and file choosers are answered from lists given beforehand, and a
 * script named xdg-open takes the place of the desktop's opener. These helpers work through state
 * of the whole process, such as hooks and environment variables. The objects undo their change
 * when they are destroyed, while language and number format stay until a test sets them back.
 * Events are handled only when something pumps them, so tests call pump before they look at a
 * result.
 */
#include "gui/GuiTest.h"

#include "app/ToolkitTranslator.h"
#include "common/TestEnv.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <chrono>
#include <cxxabi.h>
#include <typeinfo>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

namespace guitest {

namespace {

// One application object and toolkit for the whole test program. A program
// whose toolkit cannot start ends at once with kToolkitDidNotStart, before any
// test runs: the driver (run-on-own-display.sh) runs it once more on a new
// display, and a second failure fails the test. It is never counted as skipped.
constexpr int kToolkitDidNotStart = 3;

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Static because the toolkit may keep pointers to these arguments after SetUp has
        // returned.
        static int argc = 1;
        static char name[] = "ruvix_gui_tests";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp());  // owned by wxWidgets until wxEntryCleanup
        started_ = wxEntryStart(argc, argv);
        if (!started_) {
            const char* display = std::getenv("DISPLAY");
            std::fprintf(stderr, "FAILED: the toolkit did not start on display \"%s\" "
                                 "(window tests run through tests/gui/run-on-own-display.sh)\n",
                         display ? display : "");
            std::fflush(stderr);
            std::error_code ec;
            // _Exit runs no destructors and no exit handlers, so the temporary home is removed
            // here by hand. The error code keeps a failed removal from throwing and changing the
            // exit status.
            std::filesystem::remove_all(testenv::home(), ec);
            std::_Exit(kToolkitDidNotStart);
        }
        wxTheApp->CallOnInit();
    }
    void TearDown() override
    {
        if (!started_)
            return;
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        // Destroy only schedules deletions. They must be carried out while the toolkit still runs,
        // before wxEntryCleanup.
        pump();
        wxEntryCleanup();
    }

private:
    bool started_ = false;
};

// Registered while static objects are set up, before main. GoogleTest owns the object and deletes
// it.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

// Steady time minus the time this thread spent waiting for a processor, so a busy machine does not
// make code look slow. If 100 ms pass between two readings and 30 ms of them were such waiting,
// the difference is 70 ms. Sleeping still counts. The kernel's figure belongs to the calling
// thread, so compare only readings from the same thread.
OwnTimeClock::time_point OwnTimeClock::now()
{
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    // "run time, time waiting on a run queue, time slices", in nanoseconds.
    std::ifstream stat("/proc/thread-self/schedstat");
    long long running = 0, waiting = 0;
    if (!(stat >> running >> waiting))
        throw std::runtime_error("cannot read /proc/thread-self/schedstat");
    return time_point(std::chrono::duration_cast<duration>(wall) - std::chrono::nanoseconds(waiting));
}

void pump()
{
    // Handling one event can queue another, hence several rounds. Yield(true) returns quietly when
    // a yield is already running, so pump may be called from inside a handler.
    for (int i = 0; i < 3; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

ModalAnswers::ModalAnswers(std::vector<Answer> answers) : answers_(std::move(answers))
{
    Register();
}

ModalAnswers::~ModalAnswers()
{
    Unregister();
}

// The toolkit calls this before it shows a modal dialog. A result other than wxID_NONE becomes the
// result of ShowModal and the dialog never appears. A dialog beyond the prepared answers is
// counted and cancelled, so it cannot leave the test waiting.
int ModalAnswers::Enter(wxDialog* dialog)
{
    Seen seen;
    seen.title = dialog->GetTitle().utf8_string();
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        seen.kind = "message";
        seen.message = box->GetMessage().utf8_string();
    } else {
        int status = 0;
        // The demangled name is allocated with malloc: it is copied into kind first and then
        // freed. Freeing null after a failure is harmless.
        char* name = abi::__cxa_demangle(typeid(*dialog).name(), nullptr, nullptr, &status);
        seen.kind = status == 0 && name ? name : typeid(*dialog).name();
        std::free(name);
    }
    // Recorded before the answer runs, and next_ moves on before the call too. A dialog opened by
    // an answer therefore comes later in the list and takes the next answer.
    seen_.push_back(seen);
    if (next_ >= answers_.size()) {
        ++unexpected_;
        return wxID_CANCEL;
    }
    return answers_[next_++](*dialog);
}

ChooserAnswers::ChooserAnswers(std::vector<std::vector<std::string>> answers) : answers_(std::move(answers))
{
    // The hook keeps a pointer to this object, so the destructor has to clear it.
    Dialogs::setChooserAnswerForTests([this](const Dialogs::ChooserRequest& request) {
        requests_.push_back(request);
        if (next_ >= answers_.size())
            return std::vector<std::string>{};
        return answers_[next_++];
    });
}

ChooserAnswers::~ChooserAnswers()
{
    Dialogs::setChooserAnswerForTests({});
}

StandInOpener::StandInOpener(Kind kind) : record_(bin_.file("opened.txt")), savedPath_(std::getenv("PATH"))
{
    const std::string script =
        kind == Kind::Records
            ? "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_ + "'\n"
            : "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n";
    testenv::writeFile(bin_.file("xdg-open"), script);
    std::filesystem::permissions(bin_.file("xdg-open"), std::filesystem::perms::owner_all);
    // The script's folder goes in front, so its xdg-open is found first while all other programs
    // stay reachable.
    setenv("PATH", (bin_.path() + ":" + savedPath_).c_str(), 1);
}

StandInOpener::~StandInOpener()
{
    setenv("PATH", savedPath_.c_str(), 1);
}

// The opener may run as a separate process, so this waits for its record, at most 200 times 20 ms,
// about 4 seconds plus pumping. An empty result means nothing was recorded in that time.
std::string StandInOpener::opened()
{
    for (int i = 0; i < 200 && !std::filesystem::exists(record_); ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::filesystem::exists(record_) ? testenv::readFile(record_) : std::string();
}

void useLanguage(const std::string& lang)
{
    setenv("LANGUAGE", lang.c_str(), 1);
    Ruvix::setupTranslation();
}

bool useNumbersOf(const std::string& lang)
{
    if (lang == "en") {
        unsetenv("LC_NUMERIC");
        return true;
    }
    const std::map<std::string, std::string> countries = {{"ca", "ca_ES"}, {"es", "es_ES"}, {"fr", "fr_FR"}, {"sv", "sv_SE"}};
    const auto country = countries.find(lang);
    if (country == countries.end())
        return false;
    const std::string& locale = country->second;
    // For "fr" this writes the locale to into/fr_FR.UTF-8, the name LC_NUMERIC uses below with
    // LOCPATH set to the folder around it.
    auto compile = [&](const std::string& into) {
        return testenv::run({"localedef", "-i", locale, "-f", "UTF-8", into + "/" + locale + ".UTF-8"}).status == 0;
    };
    // Compiled once for every test process of this build; in the test's own
    // home when the build's folder cannot be written.
    std::string folder;
    try {
        folder = testenv::madeOnce("locale-" + locale, [&](const std::string& into) {
            // Throwing reports the failed compile out of madeOnce; the catch below then tries
            // again in the test's home.
            if (!compile(into))
                throw std::runtime_error("localedef could not compile " + locale);
        });
    } catch (const std::exception&) {
        folder = testenv::home() + "/locales";
        std::filesystem::create_directories(folder);
        if (!compile(folder))
            return false;
    }
    setenv("LOCPATH", folder.c_str(), 1);
    setenv("LC_NUMERIC", (locale + ".UTF-8").c_str(), 1);
    return true;
}

std::string screenshot(wxWindow* window, const std::string& name)
{
    const char* env = std::getenv("RUVIX_SCREENSHOTS");
    const std::string folder = env && *env ? env : RUVIX_BINARY_DIR "/screenshots";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".png";
    window->Raise();
    window->Refresh();
    window->Update();
    // Gives the window about 200 ms to be drawn before the picture is taken.
    for (int i = 0; i < 5; ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // The whole screen is captured and cut to the window, which is why the window is raised first.
    // A window of 800 by 600 at 10, 20 gives "800x600+10+20".
    const wxRect rect = window->GetScreenRect();
    const std::string crop = std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" +
                             std::to_string(rect.x) + "+" + std::to_string(rect.y);
    auto shot = testenv::run({"import", "-window", "root", "-crop", crop, "+repage", path});
    return shot.status == 0 ? path : std::string();
}

}  // namespace guitest
