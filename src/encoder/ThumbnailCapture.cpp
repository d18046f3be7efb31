// The thumbnail block of a version-4 file: a frame grabbed from the encoded
// stream at a tenth of its running time, or the configured picture.
#include "encoder/Encoder.h"

#include "core/ChildProcess.h"
#include "core/Log.h"
#include "core/ProgressWatchdog.h"
#include "core/RuvixError.h"
#include "core/Tools.h"
#include "core/Translate.h"
#include "dpg/DpgThumbnail.h"
#include "dpg/FileDescriptor.h"
#include "dpg/GopIndex.h"
#include "encoder/ProgressReporter.h"
#include "encoder/WorkFiles.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Encoder {

namespace {

// Removes the grabbed frame whatever happens after the grab.
struct FrameFile {
    std::string path;
    ~FrameFile() { ::unlink(path.c_str()); }
};

// Byte offset of the last sequence header at or before frame `target`, from
// the GOP table the scan left; the stream's start without a table.
std::int64_t gopOffsetBefore(const WorkFiles& work, const Settings& s, std::int64_t target)
{
    std::error_code ec;
    if (s.dpg_version < 2 || !fs::is_regular_file(work.gop(), ec))
        return 0;
    dpgio::FileDescriptor table(work.gop(), O_RDONLY);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(table.size()));
    bytes.resize(table.readAt(bytes.data(), bytes.size(), 0));
    std::int64_t offset = 0;
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        auto field = [&](std::size_t p) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[p]) |
                                             static_cast<std::uint32_t>(bytes[p + 1]) << 8 |
                                             static_cast<std::uint32_t>(bytes[p + 2]) << 16 |
                                             static_cast<std::uint32_t>(bytes[p + 3]) << 24);
        };
        if (field(at) > target)
            break;
        offset = field(at + 4);
    }
    return offset;
}

// The plain grab: the player seeks in the stream file itself; when the seek
// leaves no frame, the first frame is taken.
void grabWithSeek(const WorkFiles& work, std::int64_t seek, const std::string& frameFile)
{
    // mplayer's own elementary-stream reader cannot seek in our stream; the
    // lavf reader can. The player writes its frame into its working folder.
    std::vector<std::string> command = {"mplayer", work.video(), "-demuxer", "lavf", "-nosound",
                                        "-vo", "jpeg", "-frames", "1", "-ss", std::to_string(seek)};
    Log::debug("Extract thumb: " + Tools::quotedCommand(command));
    runTool(command, "MPLAYER", work.shots());
    std::error_code ec;
    if (fs::exists(frameFile, ec))
        return;
    // The seek went past the end: take the first frame.
    command.resize(command.size() - 2);
    Log::debug("Extract thumb (again): " + Tools::quotedCommand(command));
    std::string output = runTool(command, "MPLAYER", work.shots());
    // A player that ends well without any picture has read no stream: its own
    // words say more than a missing file would.
    if (!fs::exists(frameFile, ec))
        throw RuvixError(toolErrorMessage("MPLAYER", output));
}

}  // namespace

FrameGrabber::FrameGrabber(const WorkFiles& work)
{
    // The lavf reader probes and then rewinds, which a pipe cannot do; the
    // elementary-stream reader needs no rewinding (and there is no seek here).
    command_ = {"mplayer", "-", "-demuxer", "mpeges", "-nosound", "-vo", "jpeg", "-frames", "1"};
    // The player starts up beside the probe, before the encoders, and then
    // sleeps until the stream comes. It keeps the program's own priority: its
    // grab comes after the encoders, when the DPG waits for it, and a player
    // lowered for good (it cannot be raised again) waits there behind any
    // other work of the machine (1.5 s for a 0.1 s grab on a busy one).
    player_ = std::make_unique<ChildProcess>(command_, work.shots(), true);
}

FrameGrabber::~FrameGrabber() = default;  // a player still waiting is killed and reaped

bool FrameGrabber::grab(const std::string& stream, std::int64_t offset, const std::string& frameFile)
{
    if (!player_ || player_->inputFd() < 0)
        return false;
    Log::debug("Extract thumb: " + Tools::quotedCommand(command_) + " < " + stream + " from byte " +
                   std::to_string(offset));
    ChildProcess& player = *player_;
    std::thread writer([&player, stream, offset] {
        // A player that has its picture and ends breaks the pipe: that is an
        // answer here, not a reason to end the program. The signal stays
        // pending on this thread and dies with it.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int in = ::open(stream.c_str(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            off_t position = static_cast<off_t>(offset);
            for (;;) {
                ssize_t n = ::sendfile(player.inputFd(), in, &position, 1 << 20);
                if (n > 0 || (n < 0 && errno == EINTR))
                    continue;
                break;  // the end of the stream, or the player is gone
            }
            ::close(in);
        }
        player.closeInput();
    });
    // The player's output is read meanwhile, so that it never blocks on it.
    std::string output;
    try {
        output = ProgressWatchdog::readAllWithin(player, "mplayer");
    } catch (...) {
        writer.join();  // the player is gone, and the writer with its pipe
        throw;
    }
    int status = player.wait();
    writer.join();
    std::error_code ec;
    return status == 0 && fs::exists(frameFile, ec);
}

void conv_thumb(const WorkFiles& work, const std::string& filename, std::int64_t frames, const Settings& s,
                const EncodedVideo& video, ProgressReporter& reporter, FrameGrabber* early)
{
    reportStep(reporter, 1, filename + " - " + tr("Generating thumbnail"));

    std::string picture = s.other_thumbnail;
    std::optional<FrameFile> grabbed;
    if (picture.empty()) {
        grabbed.emplace(FrameFile{(fs::path(work.shots()) / "00000001.jpg").string()});
        ::unlink(grabbed->path.c_str());  // never mistake an old frame for a new one

        const int fps = video.fps;
        const std::int64_t seek = fps > 0 ? std::max<std::int64_t>(frames, 0) / fps / 10 : 0;
        bool done = false;
        if (early) {
            // The prepared player gets the stream from the GOP that holds the
            // frame at the seek position, as a seek would find it.
            try {
                done = early->grab(work.video(), gopOffsetBefore(work, s, seek * fps), grabbed->path);
            } catch (const std::exception& e) {
                Log::debug("WARNING: " + firstDetail(e));
            }
            if (!done)
                ::unlink(grabbed->path.c_str());
        }
        if (!done)
            grabWithSeek(work, seek, grabbed->path);
        picture = grabbed->path;
    }

    DpgThumbnail thumbnail(picture);
    std::vector<std::uint8_t> block = thumbnail.getThumbData();
    dpgio::FileDescriptor out(work.thumbnail(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    out.writeAt(block.data(), block.size(), 0);
    out.close();
}

}  // namespace Encoder
