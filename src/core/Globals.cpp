/*
 * Finds the program's data, configuration and tools on the system, and puts log, status and result
 * lines on the terminal without mixing them. The output functions share statusText under
 * outputLock: whoever writes a line first erases the status line, then draws it again below. debug
 * turns its message into valid UTF-8 and passes it to debugLines, which writes to standard error
 * or, in a packaged windowed build, to a file in the folder that setLogFolder stored. That folder
 * therefore has to be set before the first message of such a build.
 */
#include "core/Globals.h"

#include "core/RuvixError.h"
#include "core/Translate.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Globals {

namespace {

std::string homeFolder()
{
    // An empty HOME counts as unset, otherwise the configuration path would start at the root
    // folder.
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    return g_get_home_dir();
}

// A packaged windowed build has no console; its log goes to a file instead.
#ifdef RUVIX_PACKAGED_WINDOWED
constexpr bool kPackagedWindowed = true;
#else
constexpr bool kPackagedWindowed = false;
#endif

}  // namespace

// Gives the folder that holds the "ruvix" data folder, judged by where the running executable
// lies. For /opt/r/bin/ruvix it is /opt/r/share, provided /opt/r/share/ruvix exists; failing that,
// it is the executable's own folder.
std::string application_path()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path().string();
    fs::path folder = exe.parent_path();
    if (folder == "/usr/bin")
        return "/usr/share";
    // An installed tree (prefix/bin beside prefix/share/ruvix), also the build tree.
    if (folder.filename() == "bin" && fs::is_directory(folder.parent_path() / "share" / "ruvix", ec))
        return (folder.parent_path() / "share").string();
    return folder.string();
}

std::string userConfigFile()
{
    return homeFolder() + "/.config/ruvix/config.ini";
}

// ---- Services ----

namespace {
std::mutex outputLock;  // one whole line per call, whatever the thread
std::string statusText;  // the status line on screen, empty when there is none
std::string logFolder;   // a packaged windowed build's
constexpr char kEraseLine[] = "\r\033[K";  // back to the start of the line, which is cleared

// Takes no lock, so the caller must hold outputLock. The flush makes a status text without a line
// feed appear at once.
void writeErr(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

void setLogFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(outputLock);
    logFolder = folder;
}

void showStatusLine(const std::string& text)
{
    std::lock_guard<std::mutex> guard(outputLock);
    // An empty statusText means that there is no status line, so an empty text is kept as one
    // blank to leave the line in place.
    statusText = text.empty() ? std::string(" ") : text;
    writeErr(kEraseLine + statusText);
}

void endStatusLine()
{
    std::lock_guard<std::mutex> guard(outputLock);
    if (statusText.empty())
        return;
    statusText.clear();
    writeErr("\n");
}

// The line and the status text go to different streams. Standard output is flushed before the
// status line is drawn again, or the line could show up after it.
void printLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(outputLock);
    if (!statusText.empty())
        writeErr(kEraseLine);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (!statusText.empty())
        writeErr(statusText);
}

void debug(const std::string& message)
{
    // Names keep their bytes for every file operation; the log shows them as
    // valid UTF-8 (a byte that is no UTF-8 becomes a replacement character).
    debugLines(Decode(message) + "\n");
}

// Takes outputLock itself, and a std::mutex must not be locked twice by one thread, so it cannot
// be called from code that already holds the lock.
void debugLines(std::string lines)
{
    std::lock_guard<std::mutex> guard(outputLock);
    if (kPackagedWindowed) {
        std::string log = (fs::path(logFolder) / "ruvix.log").string();
        if (FILE* f = std::fopen(log.c_str(), "a")) {
            std::fwrite(lines.data(), 1, lines.size(), f);
            std::fclose(f);
        }
        return;
    }
    // Erasing, log lines and status text go out as one write. The lines must end in a line feed,
    // or the status text would stick to the last of them.
    if (!statusText.empty())
        lines = kEraseLine + lines + statusText;
    writeErr(lines);
}

namespace {
// The test for a regular file is needed because folders usually carry the execute bit too and
// would pass access alone.
bool isExecutable(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}
}  // namespace

// Looks a tool up much as a shell does, but a relative name with a slash, such as "tools/x", is
// also tried below each PATH folder when it is not executable from the working folder.
std::string which(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos) {
        if (isExecutable(name))
            return name;
        // An absolute name joined to any folder of the search list is itself.
        if (name.front() == '/')
            return {};
    }
    const char* env = std::getenv("PATH");
    std::string path;
    if (env && *env) {
        path = env;
    } else {
        // Without a PATH the system's default one is used. confstr counts the closing NUL, which
        // std::string keeps outside its size, hence n - 1.
        std::size_t n = confstr(_CS_PATH, nullptr, 0);
        path.resize(n > 0 ? n - 1 : 0);
        if (n > 0)
            confstr(_CS_PATH, path.data(), n);
        if (path.empty())
            path = "/bin:/usr/bin";
    }
    std::size_t start = 0;
    // The "<=" lets a colon at the end count: "/bin:" has size 5, so the round with start 5 sees
    // an empty entry, which stands for the working folder.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string entry = path.substr(start, end - start);
        if (entry.empty())
            entry = ".";
        std::string candidate = entry + "/" + name;
        if (isExecutable(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

bool jobChild()
{
    const char* value = std::getenv(kJobChildVariable);
    return value && *value;
}

// Takes the same steps as FileOperations::concat. Both copying calls move the descriptors' own
// positions, so sendfile can take over in the middle of a file.
void concat(const std::string& out, const std::vector<std::string>& files)
{
    int dst = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dst < 0)
        throw osError(errno, out);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closeDst{dst};
    for (const std::string& file : files) {
        int src = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (src < 0)
            throw osError(errno, file);
        Closer closeSrc{src};
        // The kernel copies; fall back to sendfile where copy_file_range cannot.
        bool useSendfile = false;
        for (;;) {
            ssize_t n = useSendfile ? sendfile(dst, src, nullptr, 1 << 30)
                                    : copy_file_range(src, nullptr, dst, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                break;
            if (!useSendfile && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                                 errno == EOPNOTSUPP)) {
                useSendfile = true;
                continue;
            }
            if (errno == EINTR)
                continue;
            throw osError(errno, useSendfile ? out : file);
        }
    }
}

void CreateFolder(const std::string& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return;
    fs::create_directories(path, ec);
    if (ec)
        throw osError(ec.value(), path);
}

// Centres text by adding blanks left and right in turn, left first: "ab" at length 5 becomes two
// blanks, "ab" and one blank. The length counts bytes, and longer text is returned uncut.
std::string fillString(const std::string& text, std::size_t length)
{
    std::string result = text;
    while (result.size() < length) {
        result = " " + result;
        if (result.size() < length)
            result += " ";
    }
    return result;
}

std::string getIconDir()
{
    const char* env = std::getenv("RUVIX_ICONS");
    if (env && *env)
        return env;
    return (fs::path(application_path()) / "ruvix" / "icons").string();
}

std::string Decode(const std::string& text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    // GLib allocates the new text, so it is copied and released with g_free.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

std::string quotedCommand(const std::vector<std::string>& args)
{
    std::string joined;
    for (const std::string& a : args) {
        if (!joined.empty())
            joined += ' ';
        joined += a;
    }
    // The quotes go round the whole line, not each argument: {"a", "b c"} gives 'a b c'. The
    // limits between arguments are lost, so the result is for reading and not for running.
    gchar* quoted = g_shell_quote(joined.c_str());
    std::string result(quoted);
    g_free(quoted);
    return result;
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || fs::path(path).is_absolute())
        return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // If the working folder cannot be determined, the path comes back unchanged.
    return ec ? path : absolute.string();
}

}  // namespace Globals
