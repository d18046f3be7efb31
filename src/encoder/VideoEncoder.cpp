#include "encoder/VideoEncoder.h"

#include "core/TextLines.h"
#include "core/ChildProcess.h"
#include "core/Globals.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "encoder/AudioEncoder.h"
#include "encoder/Encoder.h"
#include "encoder/MencoderProgress.h"
#include "encoder/ProgressReporter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace Encoder {

namespace {

// The DPG picture: 256 pixels wide, a frame rate of 15 at full size (256 x 192).
constexpr int kDpgWidth = 256;
constexpr std::int64_t kFullScreenRate = 15 * 256 * 192;  // 737280
constexpr int kMaxFps = 24;

// The quantiser matrices of both passes, 64 values each in row order.
constexpr const char* kIntraMatrix =
    "intra_matrix=8,9,12,22,26,27,29,34,9,10,14,26,27,29,34,37,12,14,18,27,29,34,37,38,22,26,27,"
    "31,36,37,38,40,26,27,29,36,39,38,40,48,27,29,34,37,38,40,48,58,29,34,37,38,40,48,58,69,34,37,"
    "38,40,48,58,69,79";
constexpr const char* kInterMatrix =
    "inter_matrix=16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,22,24,"
    "26,30,32,32,34,36,24,26,28,32,34,34,36,38,26,28,30,32,34,36,38,40,28,30,32,34,36,38,42,42,30,"
    "32,34,36,38,40,42,44";

const std::string kFirstPassSuffix = std::string(
    ":vpass=1:turbo:vb_strategy=2:vrc_maxrate=500:vrc_minrate=0:vrc_buf_size=327:") + kIntraMatrix + ":" + kInterMatrix;
const std::string kSecondPassSuffix = std::string(
    ":vpass=2:vrc_maxrate=500:vrc_minrate=0:vrc_buf_size=327:keyint=15:") + kIntraMatrix + ":" + kInterMatrix;

// The value of the last whole line "KEY=" followed by characters of `allowed` only.
std::optional<std::string> lastValue(const std::string& output, std::string_view key,
                                     std::string_view allowed)
{
    std::optional<std::string> found;
    for (std::string_view line : TextLines::split(output)) {
        if (line.size() <= key.size() || line.substr(0, key.size()) != key)
            continue;
        std::string_view value = line.substr(key.size());
        if (value.find_first_not_of(allowed) == std::string_view::npos)
            found = std::string(value);
    }
    return found;
}

// The comparison function of the motion search in every quality but "low".
std::string comparisonValue(const std::string& quality)
{
#ifdef __APPLE__
    (void)quality;
    return "0";
#else
    return quality == "high" || quality == "doublepass" ? "6" : "2";
#endif
}

// The colour reduction that comes first in the filter chain, empty for none.
std::string pixelFilter(int pixel)
{
    switch (pixel) {
    // 24 bits reduce nothing: converting the full-size picture to RGB before
    // scaling only costs time and some fidelity (measured on a test pattern,
    // fractal motion and noise: faster, higher SSIM and PSNR without it).
    case 3: return "";
    // mencoder knows no 18- or 21-bit format: those depths are encoded from
    // 24-bit pictures, which lose nothing of them (the header keeps the value).
    case 2: return "format=rgb24";
    case 1: return "format=rgb24";
    case 0: return "format=rgb15";
    default:
        throw RuvixError(format1(tr("Unsupported pixel format setting: %s"), std::to_string(pixel)));
    }
}

std::string codecOptions(const std::string& quality, const std::string& bitrate)
{
    const std::string m = comparisonValue(quality);
    if (quality == "low")
        return "vcodec=mpeg1video:vstrict=-2:keyint=15:vbitrate=" + bitrate;
    if (quality == "high")
        return "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:keyint=15:cmp=" + m +
               ":subcmp=" + m + ":precmp=" + m + ":dia=3:predia=3:last_pred=3:vbitrate=" + bitrate;
    if (quality == "doublepass")
        return "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:vmax_b_frames=2:cmp=" + m +
               ":subcmp=" + m + ":precmp=" + m +
               ":dia=4:predia=4:bidir_refine=4:mv0_threshold=0:last_pred=3:vbitrate=" + bitrate;
    return "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:keyint=15:cmp=" + m +
           ":subcmp=" + m + ":precmp=" + m + ":vbitrate=" + bitrate;
}

// The folder in which both passes run and leave their pass log.
std::string passFolder()
{
    if (Globals::TMP_DIVX2PASS.empty())
        Globals::TMP_DIVX2PASS = Globals::makeTemporaryFolder();
    std::error_code ec;
    if (!fs::is_directory(Globals::TMP_DIVX2PASS, ec)) {
        fs::create_directories(Globals::TMP_DIVX2PASS, ec);
        if (ec)
            throw osError(ec.value(), Globals::TMP_DIVX2PASS);
        fs::permissions(Globals::TMP_DIVX2PASS, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return Globals::TMP_DIVX2PASS;
}

}  // namespace

int normalizeHeight(int height)
{
    height = std::clamp(height, 16, 192);
    int r = height % 16;
    if (r >= 8)
        return height - r + 16;
    return height - r;
}

int automaticFps(int width, int height, const std::string& quality)
{
    std::int64_t area = static_cast<std::int64_t>(width) * height;
    std::int64_t fps = area > 0 ? kFullScreenRate / area : kMaxFps;
    if (quality == "doublepass" && fps < kMaxFps)
        fps = kMaxFps;
    return static_cast<int>(std::clamp<std::int64_t>(fps, 1, kMaxFps));
}

std::string fontPattern(const std::string& face)
{
    std::string pattern;
    for (char c : face) {
        if (c == '-' || c == ':' || c == ',' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string subtitleListEntry(const std::string& path)
{
    std::string entry;
    for (char c : path) {
        if (c == ',')
            entry += '\\';
        entry += c;
    }
    return entry;
}

std::optional<double> probeAspectRatio(const std::string& output, const std::string& filename)
{
    std::optional<std::string> aspect = lastValue(output, "ID_VIDEO_ASPECT=", "0123456789.");
    if (!aspect)
        return std::nullopt;
    double ratio = 0;
    auto [ptr, ec] = std::from_chars(aspect->data(), aspect->data() + aspect->size(), ratio);
    if (ec != std::errc() || ptr != aspect->data() + aspect->size() || !std::isfinite(ratio))
        throw RuvixError(filename + " - " +
                         format1(tr("The aspect ratio reported by mplayer is not a number: %s"), *aspect));
    if (ratio != 0)
        return ratio;

    // No ratio of its own: the picture size gives it.
    auto number = [&](std::string_view key) -> std::int64_t {
        std::optional<std::string> value = lastValue(output, key, "0123456789");
        std::int64_t n = 0;
        if (value) {
            auto [p, e] = std::from_chars(value->data(), value->data() + value->size(), n);
            if (e != std::errc() || p != value->data() + value->size())
                n = 0;
        }
        return n;
    };
    std::int64_t width = number("ID_VIDEO_WIDTH=");
    std::int64_t height = number("ID_VIDEO_HEIGHT=");
    if (width <= 0 || height <= 0)
        throw RuvixError(filename + " - " +
                         tr("mplayer reported no picture size from which to compute the aspect ratio"));
    ratio = std::round(static_cast<double>(width) / static_cast<double>(height) * 10000.0) / 10000.0;
    if (ratio <= 0)
        throw RuvixError(filename + " - " +
                         tr("mplayer reported no picture size from which to compute the aspect ratio"));
    return ratio;
}

int heightForRatio(double ratio)
{
    // Any height beyond the DPG maximum ends at 192 after normalisation; the
    // bound only keeps absurd ratios inside the range of an int.
    double height = std::floor(kDpgWidth / ratio);
    return static_cast<int>(std::clamp(height, 0.0, 1000000.0));
}

std::vector<std::vector<std::string>> videoCommandLines(const std::string& file, bool preview,
                                                        const SubtitleFile& subtitles,
                                                        std::optional<double> sourceLength)
{
    using namespace Globals;
    const bool twoPasses = dpg_quality == "doublepass";
    const bool low = dpg_quality == "low";
    // Both passes run in the pass folder: paths must not depend on the working folder.
    auto path = [&](const std::string& p) { return twoPasses ? absolutePath(p) : p; };

    std::vector<std::string> args = {"mencoder"};
    if (preview) {
        std::vector<std::string> end = previewEnd(sourceLength);
        args.insert(args.end(), end.begin(), end.end());
    }
    if (!subtitles_font.empty())
        args.insert(args.end(), {"-font", fontPattern(subtitles_font)});
    if (!subtitles.encoding.empty())
        args.insert(args.end(), {"-subcp", subtitles.encoding});
    if (subtitles_source == "sid")
        args.insert(args.end(), {"-sid", std::to_string(subtitles_track)});
    else if (!subtitles.path.empty())
        args.insert(args.end(), {"-sub", subtitleListEntry(path(subtitles.path))});
    else if (subtitles_source == "disable")
        args.insert(args.end(), {"-sid", "999"});
    std::vector<std::string> words = sourceArguments(file);
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), {"-v", "-ofps", std::to_string(video_fps)});
    if (!low)
        args.insert(args.end(), {"-sws", "9"});
    // Without softskip, mencoder drops the frames that -ofps leaves out at
    // the decoder, in decoding order: on sources with B-frames (H.264, HEVC)
    // that picks pictures 1, 2 or 3 frames apart instead of evenly. softskip
    // drops them in the filter chain instead, in display order; sources
    // without reordering come out byte for byte as before.
    std::string filter = "softskip,";
    if (std::string reduction = pixelFilter(video_pixel); !reduction.empty())
        filter += reduction + ',';
    filter += "scale=" + std::to_string(video_width) + ":" + std::to_string(video_height) +
              (low ? ",harddup" : ":::3,harddup");
    args.insert(args.end(), {"-vf", filter});
    std::string options = codecOptions(dpg_quality, std::to_string(video_bitrate));
    args.insert(args.end(), {"-nosound", "-ovc", "lavc", "-lavcopts", options});
    const std::size_t optionsIndex = args.size() - 1;
    args.insert(args.end(), {"-o", path(TMP_VIDEO), "-of", "rawvideo"});
    if (!video_autotrack)
        args.insert(args.end(), {"-vid", std::to_string(video_track)});

    if (!twoPasses)
        return {args};
    std::vector<std::string> second = args;
    args[optionsIndex] += kFirstPassSuffix;
    second[optionsIndex] += kSecondPassSuffix;
    return {args, second};
}

std::string identifySource(const std::string& file)
{
    std::vector<std::string> probe = {"mplayer", "-frames", "1", "-vo", "null", "-ao", "null", "-identify"};
    std::vector<std::string> words = Globals::sourceArguments(file);
    probe.insert(probe.end(), words.begin(), words.end());
    return runTool(probe, "MPLAYER");
}

std::optional<std::string> sharedIdentify(const std::string& file)
{
    if (!Globals::video_keepaspect)
        return std::nullopt;
    return identifySource(file);
}

void encode_video(const std::string& file, const std::string& filename, bool preview,
                  const std::optional<std::string>& identified)
{
    using namespace Globals;
    ProgressReporter* reporter = preview ? nullptr : progress;
    if (reporter && reporter->doProgress(1, filename + " - " + tr("Starting encoding process")))
        throw RuvixError(tr("Process aborted by user."));

    if (video_keepaspect) {
        const std::string output = identified ? *identified : identifySource(file);
        if (std::optional<double> ratio = probeAspectRatio(output, filename)) {
            video_width = kDpgWidth;
            video_height = heightForRatio(*ratio);
        }
    }
    video_height = normalizeHeight(video_height);
    if (video_autofps)
        video_fps = automaticFps(video_width, video_height, dpg_quality);

    const SubtitleFile subtitles = chooseSubtitleFile(file);  // a converted copy lives until the end
    const std::optional<double> length = identified ? probeLength(*identified) : std::nullopt;
    std::vector<std::vector<std::string>> commands = videoCommandLines(file, preview, subtitles, length);
    const bool twoPasses = commands.size() == 2;
    // Each pass runs with the pass folder as its own working folder, where
    // mencoder keeps its pass log; the rest of the program keeps its folder.
    std::string folder = twoPasses ? passFolder() : std::string();
    for (std::size_t pass = 0; pass < commands.size(); ++pass) {
        debug("ENCODE VIDEO: " + quotedCommand(commands[pass]));
        ChildProcess proc(commands[pass], folder);
        if (reporter)
            mencoder_progress(proc, filename, reporter, twoPasses ? static_cast<int>(pass) + 1 : 0);
        else if (preview && progress)  // a preview under a progress window: no units, but Abort works
            mencoder_preview(proc, filename + " - " + tr("Encoding in progress"), *progress);
        else
            mencoder_progress(proc);
    }
    if (twoPasses) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

}  // namespace Encoder
