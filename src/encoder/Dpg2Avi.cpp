// A DPG file back into an AVI file without re-encoding: the sound and video
// blocks are cut out by the header's offsets and mencoder joins them.
#include "encoder/Encoder.h"

#include "core/ChildProcess.h"
#include "core/FileChecks.h"
#include "core/Interrupts.h"
#include "core/Log.h"
#include "core/RuvixError.h"
#include "core/Tools.h"
#include "core/Translate.h"
#include "dpg/FileDescriptor.h"
#include "encoder/AviCheck.h"
#include "encoder/MencoderProgress.h"
#include "encoder/ProgressReporter.h"
#include "encoder/TextProgress.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Encoder {

namespace {

// The units of mencoder's run in a conversion: its percentage rises from 1 to 100.
constexpr int kRemuxUnits = 99;

// The header's word for a file that is no DPG file, with the reason under it.
class NotDpgError : public RuvixError {
public:
    NotDpgError(const std::string& file, const std::string& reason)
        : RuvixError(fill(tr("%s is not a valid DPG file:\n%s"), file, reason))
    {
    }

private:
    static std::string fill(std::string pattern, const std::string& first, const std::string& second)
    {
        if (auto pos = pattern.find("%s"); pos != std::string::npos) {
            pattern.replace(pos, 2, first);
            if (auto next = pattern.find("%s", pos + first.size()); next != std::string::npos)
                pattern.replace(next, 2, second);
        }
        return pattern;
    }
};

// Raw bytes as readable text: printable ASCII as it is, anything else as \xNN.
std::string shownBytes(const unsigned char* bytes, std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

std::int64_t signedLe32(const unsigned char* p)
{
    std::uint32_t u = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<std::int32_t>(u);
}

struct Blocks {
    int version = 0;
    std::int64_t audioStart = 0, audioSize = 0, videoStart = 0, videoSize = 0;
};

Blocks readBlocks(const dpgio::FileDescriptor& input, const std::string& inputN)
{
    std::array<unsigned char, 4> magic{};
    std::size_t n = input.readAt(magic.data(), magic.size(), 0);
    if (n < 3 || std::memcmp(magic.data(), "DPG", 3) != 0)
        throw NotDpgError(inputN, "No DPG header, starts with " + shownBytes(magic.data(), n));
    std::array<unsigned char, 16> fields{};
    if (n < 4 || input.readAt(fields.data(), fields.size(), 20) < fields.size())
        throw NotDpgError(inputN, tr("The file ends inside the header"));
    Blocks blocks;
    blocks.version = magic[3] - 48;
    blocks.audioStart = signedLe32(&fields[0]);
    blocks.audioSize = signedLe32(&fields[4]);
    blocks.videoStart = signedLe32(&fields[8]);
    blocks.videoSize = signedLe32(&fields[12]);
    return blocks;
}

// A header may claim anything; only blocks inside the file are ever read.
bool insideFile(std::int64_t start, std::int64_t size, std::int64_t fileSize)
{
    return start >= 0 && size >= 0 && start + size <= fileSize;
}

// Copies length bytes from offset of the input into the file out, in the kernel.
void copyBlock(const dpgio::FileDescriptor& input, std::int64_t offset, std::int64_t length,
               const std::string& out, const std::string& inputN, const std::string& blockError)
{
    dpgio::FileDescriptor target(out, O_WRONLY | O_TRUNC);
    off_t position = static_cast<off_t>(offset);
    std::int64_t left = length;
    bool useSendfile = false;
    while (left > 0) {
        ssize_t n = useSendfile
                        ? ::sendfile(target.get(), input.get(), &position, static_cast<std::size_t>(left))
                        : ::copy_file_range(input.get(), &position, target.get(), nullptr,
                                            static_cast<std::size_t>(left), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n == 0)  // the file got shorter since its size was checked
            throw NotDpgError(inputN, blockError);
        if (errno == EINTR)
            continue;
        if (!useSendfile && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            useSendfile = true;
            continue;
        }
        throw osError(errno, out);
    }
    target.close();
}

[[noreturn]] void checkFailed(const std::string& message)
{
    Log::debug(message);
    throw Dpg2AviCheckError(message);
}

}  // namespace

std::string aviName(const std::string& inputN)
{
    fs::path input(inputN);
    return (input.parent_path() / (input.stem().string() + ".avi")).string();
}

void convertDpg2Avi(const Source& source, ProgressReporter* progress)
{
    const std::string& inputN = source.text();
    std::string filename = source.displayName();
    if (!FileChecks::isReadableRegularFile(inputN))
        checkFailed(format1(tr("ERROR: The file %s cannot be read"), inputN));
    const std::string wanted = aviName(inputN);
    const std::string folder = FileChecks::containingFolder(wanted);
    if (!FileChecks::isWritableFolder(folder))
        checkFailed(format1(tr("ERROR: The folder %s cannot be written"), folder));

    dpgio::FileDescriptor input(inputN, O_RDONLY);
    Blocks blocks = readBlocks(input, inputN);
    Log::debug("  DPG version " + std::to_string(blocks.version));
    Log::debug("  audio start: " + std::to_string(blocks.audioStart) +
                   " length: " + std::to_string(blocks.audioSize));
    Log::debug("  video start: " + std::to_string(blocks.videoStart) +
                   " length: " + std::to_string(blocks.videoSize));
    const std::string audioOutside = tr("The audio block lies outside the file");
    const std::string videoOutside = tr("The video block lies outside the file");
    if (!insideFile(blocks.audioStart, blocks.audioSize, input.size()))
        throw NotDpgError(inputN, audioOutside);
    if (!insideFile(blocks.videoStart, blocks.videoSize, input.size()))
        throw NotDpgError(inputN, videoOutside);

    // Hidden files beside the output: the two streams, and the AVI file
    // that only gets its name once mencoder has finished it.
    PendingOutput audio(folder, ".dpg2avi");
    PendingOutput video(folder, ".dpg2avi");
    PendingOutput avi(folder, ".dpg2avi");

    copyBlock(input, blocks.audioStart, blocks.audioSize, audio.path(), inputN, audioOutside);
    if (progress)
        reportStep(*progress, 1, filename + " - " + tr("Writing video file"));
    copyBlock(input, blocks.videoStart, blocks.videoSize, video.path(), inputN, videoOutside);
    if (progress)
        reportStep(*progress, 1, filename + " - " + tr("Starting encoding process"));

    std::vector<std::string> command = {"mencoder", video.path(), "-audiofile", audio.path(),
                                        "-ffourcc", "mpg1", "-ovc", "copy", "-oac", "copy",
                                        "-o", avi.path()};
    Log::debug("DPG2AVI: " + Tools::quotedCommand(command));
    ChildProcess mencoder(command);
    std::string output;
    if (progress) {
        const int before = progress->getCurrentProgress();
        output = mencoder_progress(mencoder, filename, progress, 2);
        // mencoder's last status line may stop short of 100 % (it counts
        // bytes read, and a short stream ends between two lines).
        const int rise = progress->getCurrentProgress() - before;
        if (rise < kRemuxUnits)
            reportStep(*progress, kRemuxUnits - rise, filename + " - " + tr("Encoding in progress") + ": 100%");
    } else {
        // Nobody watches the percentages, but a failed run is still a failure.
        output = mencoder.readAll();
        if (mencoder.wait() != 0)
            throw RuvixError(toolErrorMessage("MENCODER", output));
    }
    // mencoder ends well even when its writes fell short (a full disk): the
    // file is checked before it gets its name.
    AviLayout layout = readAviLayout(avi.path());
    const std::int64_t reported = reportedVideoFrames(output);
    const bool framesAgree = !layout.onePart ||
                             (layout.indexedVideoFrames == layout.headerFrames &&
                              (reported < 0 || reported == layout.indexedVideoFrames));
    if (!layout.whole || !framesAgree)
        throw RuvixError(format1(tr("The AVI file %s was not written whole (is the disk full?)"), wanted));
    const std::string written = avi.publish(wanted);
    if (progress)
        progress->outputWritten(written);
}

std::optional<std::string> tryDpg2Avi(const Source& input, ProgressReporter* progress)
{
    // An abort at the first step leaves as an error; later ones are logged.
    if (progress)
        reportStep(*progress, 1, input.displayName() + " - " + tr("Writing video file"));
    try {
        convertDpg2Avi(input, progress);
    } catch (const Dpg2AviCheckError&) {
        throw;
    } catch (const std::exception& e) {
        // After an interrupt the command line says so once, for the whole job.
        if (!Interrupts::caught())
            Log::debug(tr("ERROR") + ": " + firstDetail(e));
        return firstDetail(e);
    }
    return std::nullopt;
}

int encode_Dpg2Avi(const Source& input, ProgressReporter* progress)
{
    // Alone on a terminal, the conversion shows its progress line: three steps
    // and mencoder's rise from 1 to 100 %.
    std::unique_ptr<TextProgress> console;
    if (!progress) {
        console = TextProgress::onTerminal(1, 102);
        progress = console.get();
    }
    return tryDpg2Avi(input, progress) ? 1 : 0;
}

}  // namespace Encoder
