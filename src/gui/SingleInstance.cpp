/*
 * Keeps one window per user by means of a lock and a local socket in one private folder. The
 * constructor tries the lock, and anotherRuns() reads the outcome. A later start then calls
 * handOver(), which packs its sources into one message and sends it; the process with the window
 * calls listen(), whose server makes a connection object for each client, unpacks the message and
 * passes the sources on through the event loop. Without a usable folder there is no checker, so
 * anotherRuns() and listen() both answer false.
 */
#include "gui/SingleInstance.h"

#include "core/Log.h"
#include "gui/Dialogs.h"
#include "gui/FilesList.h"
#include "gui/MainFrame.h"

#include <wx/app.h>
#include <wx/ipc.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTopic = "sources";
// 4 << 20 is 4,194,304 bytes; unpack() refuses a longer message before copying it.
constexpr std::size_t kLargestMessage = 4 << 20;  // far more sources than anyone drops at once

std::string socketPath()
{
    return (fs::path(SingleInstance::folder()) / "window.socket").string();
}

// Takes a later start's sources to the main window of the moment.
class SourcesConnection : public wxConnection {
public:
    bool OnExecute(const wxString&, const void* data, std::size_t size, wxIPCFormat format) override
    {
        if (format != wxIPC_PRIVATE)
            return false;
        std::optional<std::vector<std::string>> sources = SingleInstance::unpack(data, size);
        if (!sources) {
            Log::debug("WARNING: a message that is no list of sources came from another start; it is ignored");
            return false;
        }
        // After this handler: the window may be in the middle of anything (a batch runs its events here).
        wxTheApp->CallAfter([sources = std::move(*sources)] {
            // Looked up when the deferred call runs, as the top window may have changed since the
            // message came.
            if (auto* frame = dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow()))
                frame->receiveSources(sources);
        });
        return true;
    }
};

class SourcesServer : public wxServer {
public:
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override
    {
        // A null connection turns the client away, so another topic never reaches OnExecute().
        return topic == kTopic ? new SourcesConnection : nullptr;
    }
};

}  // namespace

SingleInstance::SingleInstance()
{
    const std::string where = folder();
    if (where.empty())
        return;
    wxLogNull quiet;
    checker_ = std::make_unique<wxSingleInstanceChecker>();
    // Create() also succeeds when another process holds the lock; it fails only when the lock
    // cannot be tried, and this start then behaves as the only one.
    if (!checker_->Create("window.lock", Dialogs::fromPath(where)))
        checker_.reset();
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::anotherRuns() const
{
    return checker_ && checker_->IsAnotherRunning();
}

bool SingleInstance::handOver(const std::vector<std::string>& sources) const
{
    std::vector<std::string> absolute;
    // The running window may have another working directory, and unpack() drops the whole message
    // for one relative path. Disc locators are no paths and go unchanged.
    for (const std::string& source : sources)
        absolute.push_back(Source::namesDisc(source) ? source : FilesList::normalised(Source::file(source)).text());
    const std::string message = pack(absolute);
    wxLogNull quiet;
    wxClient client;
    // The running window may still be starting: it listens once it is shown.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::unique_ptr<wxConnectionBase> connection(
            client.MakeConnection("localhost", Dialogs::fromPath(socketPath()), kTopic));
        if (connection) {
            const bool taken = connection->Execute(message.data(), message.size(), wxIPC_PRIVATE);
            connection->Disconnect();
            return taken;
        }
        // 50 attempts with 100 ms after each make about five seconds of waiting before the caller
        // is told false.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool SingleInstance::listen()
{
    if (!checker_ || checker_->IsAnotherRunning())
        return false;  // the socket is the running window's
    wxLogNull quiet;
    // The toolkit makes the socket readable and writable by its owner only.
    auto server = std::make_unique<SourcesServer>();
    if (!server->Create(Dialogs::fromPath(socketPath())))
        return false;
    // Kept as a member because the server listens only as long as it lives.
    server_ = std::move(server);
    return true;
}

std::string SingleInstance::pack(const std::vector<std::string>& sources)
{
    std::string message;
    for (const std::string& source : sources) {
        // "/a.avi" and "/b.avi" become 14 bytes, each name followed by its NUL. No sources give an
        // empty message, which unpack() reads as an empty list, not as a failure.
        message += source;
        message += '\0';
    }
    return message;
}

std::optional<std::vector<std::string>> SingleInstance::unpack(const void* data, std::size_t size)
{
    if (size > kLargestMessage || (size > 0 && !data))
        return std::nullopt;
    const std::string message = size > 0 ? std::string(static_cast<const char*>(data), size) : std::string();
    // With a NUL certain at the end, the find() below always succeeds and end is never npos.
    if (!message.empty() && message.back() != '\0')
        return std::nullopt;
    std::vector<std::string> sources;
    for (std::size_t start = 0; start < message.size();) {
        const std::size_t end = message.find('\0', start);
        std::string source = message.substr(start, end - start);
        if (source.empty() || (source.front() != '/' && !Source::namesDisc(source)))
            return std::nullopt;
        sources.push_back(std::move(source));
        start = end + 1;
    }
    return sources;
}

std::string SingleInstance::folder()
{
    const fs::path where = fs::path(g_get_user_runtime_dir()) / "ruvix";
    std::error_code ec;
    fs::create_directories(where.parent_path(), ec);
    // Only the parent is made by create_directories(); mkdir() makes the last folder so that it is
    // owner-only from its first moment. One that already exists goes on to the checks below.
    if (mkdir(where.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat status {};
    // lstat() does not follow a symbolic link, so a link fails the directory test. Mode 0750
    // leaves 050 under the mask and is refused; 0700 leaves 0.
    if (lstat(where.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & 077) != 0)
        return {};
    return where.string();
}
