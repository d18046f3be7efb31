// The thumbnail block of a version-4 file: a frame taken from the encoded
// stream at a tenth of its running time, or the configured picture.
#include "encoder/Encoder.h"

#include "core/Log.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "dpg/DpgThumbnail.h"
#include "dpg/FileDescriptor.h"
#include "encoder/ProgressReporter.h"
#include "encoder/WorkFiles.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fcntl.h>

namespace fs = std::filesystem;

namespace Encoder {

namespace {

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

// The stream from `offset` on, as much of it as the first picture needs.
std::vector<char> streamFrom(const WorkFiles& work, std::int64_t offset)
{
    constexpr std::size_t kEnough = 4 << 20;  // pictures of 256x192 take a few kilobytes each
    dpgio::FileDescriptor file(work.video(), O_RDONLY);
    const std::int64_t size = file.size();
    if (offset < 0 || offset >= size)
        return {};
    std::vector<char> bytes(static_cast<std::size_t>(std::min<std::int64_t>(size - offset, kEnough)));
    bytes.resize(file.readAt(bytes.data(), bytes.size(), offset));
    return bytes;
}

// The frame of the encoded stream that a seek to a tenth of its running time
// (in whole seconds) shows: the first picture of the GOP that holds it, or
// the stream's first picture when that one cannot be decoded.
void grabFrame(const WorkFiles& work, const std::string& filename, std::int64_t frames, const Settings& s, int fps,
               DpgThumbnail& thumbnail)
{
    const std::int64_t seek = fps > 0 ? std::max<std::int64_t>(frames, 0) / fps / 10 : 0;
    const std::int64_t offset = gopOffsetBefore(work, s, seek * fps);
    Log::debug("Extract thumb: the frame at " + std::to_string(seek) + " s, from byte " + std::to_string(offset) +
               " of " + work.video());
    if (thumbnail.fromStreamFrame(streamFrom(work, offset), filename))
        return;
    if (offset > 0) {
        Log::debug("Extract thumb (again): the first frame");
        if (thumbnail.fromStreamFrame(streamFrom(work, 0), filename))
            return;
    }
    throw RuvixError(format1(tr("No picture could be taken from the encoded video of %s for its thumbnail."),
                             filename));
}

}  // namespace

void conv_thumb(const WorkFiles& work, const std::string& filename, std::int64_t frames, const Settings& s,
                const EncodedVideo& video, ProgressReporter& reporter)
{
    reportStep(reporter, 1, filename + " - " + tr("Generating thumbnail"));

    DpgThumbnail thumbnail;
    if (s.other_thumbnail.empty())
        grabFrame(work, filename, frames, s, video.fps, thumbnail);
    else
        thumbnail.fromFile(s.other_thumbnail);
    std::vector<std::uint8_t> block = thumbnail.getThumbData();
    dpgio::FileDescriptor out(work.thumbnail(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    out.writeAt(block.data(), block.size(), 0);
    out.close();
}

}  // namespace Encoder
