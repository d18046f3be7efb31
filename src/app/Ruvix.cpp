#include "app/Ruvix.h"

#include "app/ParallelJobs.h"
#include "app/ToolkitTranslator.h"

#include "core/ConfigurationManager.h"
#include "core/Interrupts.h"
#include "core/Log.h"
#include "core/RuvixError.h"
#include "core/Source.h"
#include "core/Tools.h"
#include "core/Translate.h"
#include "dpg/DpgThumbnail.h"
#include "encoder/Encoder.h"
#include "gui/MainFrame.h"
#include "gui/SingleInstance.h"
#include "gui/WindowInterrupts.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// The window side of wxWidgets comes up only when a window is really shown,
// so that the command-line jobs and --help also work without a display.
class RuvixApp : public wxApp {
public:
    std::vector<std::string> files;
    Settings settings;                   // as the start loaded them
    SingleInstance* instance = nullptr;  // takes the sources of later starts once the window shows
    bool OnInit() override { return true; }
    int OnRun() override
    {
        // A signal takes the abort path, saves the settings and ends the
        // process with 128 + its number, as the command line's jobs do.
        WindowInterrupts::install();
        bool first = true;
        bool restart = false;
        while (first || restart) {
            if (restart) {
                settings = ConfigurationManager::loadUserSettings();
                Log::setLogFolder(settings.other_temporary);
            }
            restart = false;
            // A restart builds everything anew: the pages show the settings
            // just loaded again, and the files are listed again.
            MainFrame* frame = MainFrame::create(settings, files, [&restart] { restart = true; });
            if (first && instance)
                instance->listen();
            SetTopWindow(frame);
            SetExitOnFrameDelete(true);
            first = false;
            wxApp::OnRun();
        }
        return 0;
    }
};

bool haveDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return true;
    }
    return false;
}

// Without an application object the toolkit's own assertion dialog cannot be
// shown; a failed assertion becomes a log line instead.
void logAssertion(const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg)
{
    Log::debug("WARNING: " + file.utf8_string() + ":" + std::to_string(line) + ": " +
                   cond.utf8_string() + " " + msg.utf8_string());
}

void logError(const std::exception& e)
{
    // Some messages carry the word themselves ("ERROR: The file ... cannot be read").
    const std::string prefix = tr("ERROR") + ": ";
    std::string detail = firstDetail(e);
    Log::debug(detail.rfind(prefix, 0) == 0 ? detail : prefix + detail);
}

// The media sources named on the command line. One that cannot be read as a
// source is logged under its text and leaves the status at 1; the others go on.
std::vector<Source> parseSources(const std::vector<std::string>& files, int& status)
{
    std::vector<Source> sources;
    for (const std::string& file : files) {
        try {
            sources.push_back(Source::parse(file));
        } catch (const RuvixError& e) {
            Log::debug(file);
            logError(e);
            status = 1;
        }
    }
    return sources;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(RuvixApp);

namespace Ruvix {

namespace {

// What the command line asks for.
struct Options {
    std::string thumbnail;
    bool avi = false;
    bool dpg = false;
    int jobs = 1;  // only --dpg uses it
    std::vector<std::string> files;
};

// A usage error: nothing runs, and the exit status says so.
Arguments refused()
{
    Arguments result;
    result.status = 2;
    return result;
}

// Reads the options into options. Returns what the run ends with when the
// arguments end it here (--help, a usage error), nothing otherwise.
std::optional<Arguments> parseOptions(const std::vector<std::string>& args, Options& options)
{
    for (const std::string& arg : args) {
        if (arg == "--dpg") {
            options.dpg = true;
        } else if (arg == "--avi") {
            options.avi = true;
        } else if (arg.rfind("--thumbnail=", 0) == 0) {
            options.thumbnail = arg.substr(arg.find('=') + 1);  // paths may contain "=" themselves
        } else if (arg.rfind("--jobs=", 0) == 0) {
            std::optional<int> asked = ParallelJobs::parse(arg.substr(7), ParallelJobs::usableThreads());
            if (!asked) {
                // Our own option: say what is wrong with its value, as a usage error.
                Log::debug(tr("ERROR") + ": " +
                               format1(tr("The value of --jobs must be a whole number from 1 up, or \"auto\"; "
                                          "\"%s\" is not."),
                                       arg.substr(7)));
                return refused();
            }
            options.jobs = *asked;
        } else if (arg == "-h" || arg == "--help") {
            Log::debug(usage());
            return Arguments{};
        } else if (!arg.empty() && arg[0] == '-') {
            // A usage error, like a bad --jobs value: nothing runs.
            Log::debug(format1(tr("Non supported option: %s"), arg));
            Log::debug(usage());
            return refused();
        } else {
            options.files.push_back(arg);
        }
    }
    return std::nullopt;
}

// --thumbnail=FILE: the picture goes into each DPG file.
void injectThumbnail(const std::string& picture, const std::vector<std::string>& files)
{
    DpgThumbnail thumb(picture);
    for (const std::string& file : files) {
        Log::debug(file);
        thumb.inject(file);
    }
}

// --avi: each DPG file back to AVI; one that fails leaves status at 1 and the
// others still go on.
void convertToAvi(const std::vector<std::string>& files, int& status)
{
    for (const std::string& file : files) {
        Log::debug(file);
        if (Encoder::encode_Dpg2Avi(Source::file(file)) != 0)
            status = 1;  // already logged; the other files still go on
        if (Interrupts::caught())
            break;
    }
}

// --dpg in this process: a source that fails is logged and the others still
// go on, as in the window and with --jobs; the status says that one failed.
void encodeEach(const std::vector<Source>& sources, const Settings& settings, int& status)
{
    for (const Source& source : sources) {
        Log::debug(source.text());
        try {
            Encoder::encode_files({source}, settings);
        } catch (const Encoder::Dpg2AviCheckError&) {
            status = 1;  // the conversion has logged its message
        } catch (const std::exception& e) {
            if (Interrupts::caught())
                break;
            logError(e);
            status = 1;
        }
        if (Interrupts::caught())
            break;
    }
}

}  // namespace

std::string usage()
{
    return tr("Usage: ruvix [options] file1 file2... (starts GUI if no options)") + "\n" + "\n" +
           tr("Options:") + "\n" + tr("  -h, --help        show this help message and exit") + "\n" +
           tr("  --thumbnail=FILE  use image file as thumbnail in DPG files") + "\n" +
           tr("  --dpg             convert files to DPG, using settings from GUI") + "\n" +
           tr("  --avi             convert DPG files to AVI, no transformation") + "\n" +
           tr("  --jobs=N          encode up to N sources at once (auto: fills the cores)") + "\n";
}

void checkDependencies(int argc, char** argv)
{
    for (const char* program : {"mplayer", "mencoder"}) {
        if (!Tools::which(program).empty())
            continue;
        std::string message = format1(tr("%s not found in PATH. Please install it."), program);
        Log::debug(tr("ERROR") + ": " + message);
        // Without a display the log line is all the user gets, as if the dialog was closed.
        if (haveDisplay() && wxEntryStart(argc, argv)) {
            wxMessageDialog dialog(nullptr, wxString::FromUTF8(message),
                                   wxString::FromUTF8(tr("ERROR")), wxOK | wxICON_ERROR);
            dialog.ShowModal();
            wxEntryCleanup();
        }
        std::exit(1);
    }
}

Arguments checkArgs(const std::vector<std::string>& args, const Settings& settings)
{
    Options options;
    if (std::optional<Arguments> ended = parseOptions(args, options))
        return *ended;

    Arguments result;
    if (options.files.empty()) {
        result.openWindow = true;
        return result;
    }
    // Several sources at once run as children of this process, each a ruvix
    // of its own; one source, or one job, stays in this process.
    const bool parallel = options.thumbnail.empty() && !options.avi && options.dpg && options.jobs > 1 &&
                          options.files.size() > 1;
    // The jobs that run tools stop them and clean up when interrupted; the
    // children of a parallel job get longer to clean up after themselves.
    if (parallel)
        Interrupts::install(ParallelJobs::kGrace, Interrupts::SecondSignal::Forward);
    else if (options.thumbnail.empty() && (options.avi || options.dpg))
        Interrupts::install();
    // File names keep their bytes for every file operation and tool argument;
    // the log shows them as text.
    try {
        if (!options.thumbnail.empty()) {
            injectThumbnail(options.thumbnail, options.files);
        } else if (options.avi) {
            convertToAvi(options.files, result.status);
        } else if (parallel) {
            const std::vector<Source> sources = parseSources(options.files, result.status);
            result.status = std::max(result.status, ParallelJobs::encode(sources, options.jobs));
        } else if (options.dpg) {
            encodeEach(parseSources(options.files, result.status), settings, result.status);
        } else {
            result.openWindow = true;
            result.files = options.files;
        }
    } catch (const Encoder::Dpg2AviCheckError&) {
        result.status = 1;  // the check has logged its message
    } catch (const std::exception& e) {
        // After an interrupt every error is its consequence: one line says so below.
        if (!Interrupts::caught())
            logError(e);
        result.status = 1;
    }
    if (Interrupts::caught()) {
        Log::debug(tr("ERROR") + ": " + tr("Process aborted by user."));
        result.status = Interrupts::exitStatus();
    }
    return result;
}

int main(int argc, char** argv)
{
    wxSetAssertHandler(logAssertion);
    try {
        // The catalogue first: what the settings' load reports is in the user's language.
        setupTranslation();
        Settings settings = ConfigurationManager::loadUserSettings();
        Log::setLogFolder(settings.other_temporary);
        checkDependencies(argc, argv);
        std::vector<std::string> args(argv + 1, argv + argc);
        Arguments parsed = checkArgs(args, settings);
        if (!parsed.openWindow)
            return parsed.status;
        if (!haveDisplay()) {
            Log::debug(tr("ERROR") + ": " + tr("No display available to open the main window."));
            return 1;
        }
        if (!wxEntryStart(argc, argv)) {
            Log::debug(tr("ERROR") + ": " + tr("No display available to open the main window."));
            return 1;
        }
        auto* app = static_cast<RuvixApp*>(wxTheApp);
        app->files = parsed.files;
        app->settings = std::move(settings);
        int status = 0;
        {
            // One window per user: with one running, this start's sources go
            // there and this process ends.
            SingleInstance instance;
            if (!instance.anotherRuns() || !instance.handOver(parsed.files)) {
                app->instance = &instance;
                if (app->CallOnInit())
                    app->OnRun();
                app->instance = nullptr;
            }
        }
        app->OnExit();
        wxEntryCleanup();
        return status;
    } catch (const std::exception& e) {
        logError(e);
        return 1;
    }
}

}  // namespace Ruvix
