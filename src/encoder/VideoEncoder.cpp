#include "encoder/VideoEncoder.h"

#include "core/ChildProcess.h"
#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/ProgressWatchdog.h"
#include "core/RuvixError.h"
#include "core/Tools.h"
#include "core/Translate.h"
#include "encoder/AudioEncoder.h"
#include "encoder/Encoder.h"
#include "encoder/MencoderProgress.h"
#include "encoder/ProgressReporter.h"
#include "encoder/Timeline.h"
#include "encoder/VideoPipe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace fs = std::filesystem;

namespace Encoder {

namespace {

// Pictures larger than a PAL DVD's are decoded with threads.
constexpr int kThreadedDecodingPixels = 720 * 576;

// The DPG picture: 256 pixels wide, a frame rate of 15 at full size (256 x 192).
constexpr int kDpgWidth = 256;
constexpr std::int64_t kFullScreenRate = 15 * 256 * 192;  // 737280
constexpr int kMaxFps = 24;
constexpr int kMaxHeight = 192;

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
constexpr int kMaxRate = 500;  // kbit/s, the second pass's ceiling
std::string secondPassSuffix(int maxRate = kMaxRate)
{
    return ":vpass=2:vrc_maxrate=" + std::to_string(maxRate) + ":vrc_minrate=0:vrc_buf_size=327:keyint=15:" +
           kIntraMatrix + ":" + kInterMatrix;
}
const std::string kSecondPassSuffix = secondPassSuffix();

// The second pass's rate control refuses a bit rate that even the coarsest
// quantiser cannot get down to (grainy sources); it fails at once, before any
// picture is encoded.
constexpr const char* kRateTooLow = "bitrate too low for this video";
// Tries of a higher bit rate before the second pass is given up.
constexpr int kRateTries = 20;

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

// How far the stream may stray from its bit rate, in kbit: one second of it.
// The encoder's own default (8000 kbit) lets a short clip of noise or fast
// motion end 19-22 % above 288 kbit/s, a third above 160 (the quantiser eases off
// too late); a handheld reading from a slow card needs the rate it was given.
// Measured within 2 % on grain, a fractal zoom and a test pattern.
std::string rateTolerance(const std::string& bitrate)
{
    return ":vratetol=" + bitrate;
}

// What the qualities above "low" add to their motion search so that each
// step shows a better picture at the same bit rate: more predictors and a
// wider diamond (normal), a pre-pass of the search (high). The encoder's noise
// reduction (nr) also gained a little SSIM on grain, but it washes out the
// edges of drawn subtitles (half the white pixels of a line of text), so it
// is left out.
std::string searchRefinements(const std::string& quality)
{
    if (quality == "high")
        return ":preme=2";
    if (quality == "doublepass")
        return "";
    return ":last_pred=2:dia=2";
}

std::string codecOptions(const std::string& quality, const std::string& bitrate)
{
    const std::string m = comparisonValue(quality);
    const std::string rate = ":vbitrate=" + bitrate + rateTolerance(bitrate);
    if (quality == "low")
        return "vcodec=mpeg1video:vstrict=-2:keyint=15" + rate;
    if (quality == "high")
        return "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:keyint=15:cmp=" + m +
               ":subcmp=" + m + ":precmp=" + m + ":dia=3:predia=3:last_pred=3" + searchRefinements(quality) + rate;
    if (quality == "doublepass")
        return "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:vmax_b_frames=2:cmp=" + m +
               ":subcmp=" + m + ":precmp=" + m +
               ":dia=4:predia=4:bidir_refine=4:mv0_threshold=0:last_pred=3" + searchRefinements(quality) + rate;
    return "vcodec=mpeg1video:vstrict=-2:mbd=2:trell:o=mpv_flags=+mv0:keyint=15:cmp=" + m +
           ":subcmp=" + m + ":precmp=" + m + searchRefinements(quality) + rate;
}

// The folder in which both passes run and leave their pass log.
std::string passFolder(const WorkFiles& work)
{
    std::error_code ec;
    if (!fs::is_directory(work.passes(), ec)) {
        fs::create_directories(work.passes(), ec);
        if (ec)
            throw osError(ec.value(), work.passes());
        fs::permissions(work.passes(), fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return work.passes();
}

std::string decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// What the decoder draws into the picture.
struct Drawing {
    enum Kind { Nothing, File, TextTrack, PictureTrack } kind = Nothing;
    std::string path, encoding;  // File
    int stream = -1;             // a track: its stream index
    int ordinal = -1;            // a text track: its place among the file's subtitle streams
    bool styled = false;         // ASS/SSA: drawn with its own fonts, colours and places
};

// Whether a subtitle file is a script (ASS/SSA) by its name.
bool isScript(const std::string& path)
{
    const std::string extension = asciiLower(fs::path(path).extension().string());
    return extension == ".ass" || extension == ".ssa";
}

// Whether a subtitle file is styled text (ASS/SSA) with styles of its own: a
// script without them is drawn like plain text.
bool hasStyles(const std::string& path)
{
    if (!isScript(path))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return asciiLower(head).find("styles]") != std::string::npos;
}

// A script that names no styles of its own is drawn like plain text: the
// renderer gets a copy that starts with the plain-text style (which the
// overrides of the settings then shape). The copy has no extension, so it
// counts as plain; the reader knows it by its content. Removed at the end.
struct PlainScript {
    std::string path;
    PlainScript() = default;
    PlainScript(const PlainScript&) = delete;
    PlainScript& operator=(const PlainScript&) = delete;
    ~PlainScript()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

void givePlainStyle(const WorkFiles& work, SubtitleFile& file, PlainScript& copy)
{
    if (!isScript(file.path) || hasStyles(file.path))
        return;
    std::ifstream in(file.path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.starts_with("\xef\xbb\xbf"))
        text.erase(0, 3);
    copy.path = work.newFile("plain_");
    std::ofstream out(copy.path, std::ios::binary | std::ios::trunc);
    out << "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
           "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
           "Alignment, MarginL, MarginR, MarginV, Encoding\n"
           "Style: Default,Sans,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n"
        << text;
    out.close();
    if (out)
        file.path = copy.path;
}

// The subtitles the settings ask for: the file chosen for the source (the
// setting's, or with "auto" one of the same name beside it), else a track of
// the source (with "auto", the one the source marks as its default), or none.
Drawing drawing(const SourceInfo& info, const Settings& s, const SubtitleFile& file)
{
    Drawing d;
    if (s.subtitles_source == SubtitleSource::Disable)
        return d;
    if (!file.path.empty()) {
        d.kind = Drawing::File;
        d.path = Paths::absolutePath(file.path);
        d.encoding = file.encoding;
        d.styled = hasStyles(file.path);
        return d;
    }
    if (s.subtitles_source == SubtitleSource::File)
        return d;
    const SubtitleTrack* track = nullptr;
    if (s.subtitles_source == SubtitleSource::Sid) {
        track = info.subtitleTrack(s.subtitles_track);
    } else {
        for (const SubtitleTrack& t : info.subtitles)
            if (t.isDefault && !track)
                track = &t;
    }
    if (!track || track->stream < 0)
        return d;
    d.stream = track->stream;
    d.styled = track->isStyled();
    d.kind = track->isText() ? Drawing::TextTrack : Drawing::PictureTrack;
    d.ordinal = 0;
    for (const SubtitleTrack& t : info.subtitles)
        if (t.stream >= 0 && t.stream < track->stream)
            ++d.ordinal;
    return d;
}

// A font face name for a style override, which ',' and '=' would split.
std::string styleFont(std::string face)
{
    std::erase_if(face, [](char c) { return c == ',' || c == '='; });
    return face;
}

}  // namespace

std::string filterGraphValue(const std::string& value)
{
    // First for the filter's option parser, then for the graph's.
    std::string option;
    for (char c : value) {
        if (c == '\\' || c == '\'' || c == ':')
            option += '\\';
        option += c;
    }
    std::string graph;
    for (char c : option) {
        if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';')
            graph += '\\';
        graph += c;
    }
    return graph;
}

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

int heightForRatio(double ratio)
{
    // Any height beyond the DPG maximum ends at 192 after normalisation; the
    // bound only keeps absurd ratios inside the range of an int.
    double height = std::floor(kDpgWidth / ratio);
    return static_cast<int>(std::clamp(height, 0.0, 1000000.0));
}

PictureLayout pictureLayout(const Settings& s, std::optional<double> ratio)
{
    PictureLayout layout;
    layout.width = s.video_width;
    layout.height = s.video_height;
    layout.pictureWidth = layout.width;
    layout.pictureHeight = layout.height;
    if (!ratio || *ratio <= 0)
        return layout;
    // Sizes even, as the picture's colour planes are half its size.
    if (heightForRatio(*ratio) > kMaxHeight) {
        // Higher than the frame at full width: as high as the frame, as wide as its shape allows.
        const long even = 2 * std::lround(layout.height * *ratio / 2.0);
        layout.pictureWidth = static_cast<int>(std::clamp<long>(even, 2, layout.width));
        return layout;
    }
    // At full width, as high as its shape makes it: within the frame when
    // the frame's height was rounded up, else as high as the frame and narrower.
    const double high = layout.width / *ratio;
    const long even = 2 * std::lround(high / 2.0);
    if (even <= layout.height) {
        layout.pictureHeight = static_cast<int>(std::max(even, 2L));
    } else {
        const long wide = 2 * std::lround(layout.height * *ratio / 2.0);
        layout.pictureWidth = static_cast<int>(std::clamp<long>(wide, 2, layout.width));
    }
    return layout;
}

std::vector<std::vector<std::string>> videoCommandLines(const WorkFiles& work, const Source& file, const Settings& s,
                                                        bool preview,
                                                        const SubtitleFile& subtitles,
                                                        std::optional<double> sourceLength,
                                                        std::optional<PictureLayout> chosenLayout)
{
    const PictureLayout layout = chosenLayout.value_or(pictureLayout(s, std::nullopt));
    const bool twoPasses = s.dpg_quality == Quality::DoublePass;
    const bool low = s.dpg_quality == Quality::Low;
    // Both passes run in the pass folder: paths must not depend on the working folder.
    auto path = [&](const std::string& p) { return twoPasses ? Paths::absolutePath(p) : p; };

    std::vector<std::string> args = {"mencoder"};
    if (preview) {
        std::vector<std::string> end = previewEnd(s, sourceLength);
        args.insert(args.end(), end.begin(), end.end());
    }
    if (!s.subtitles_font.empty())
        args.insert(args.end(), {"-font", fontPattern(s.subtitles_font)});
    if (!subtitles.encoding.empty())
        args.insert(args.end(), {"-subcp", subtitles.encoding});
    if (s.subtitles_source == SubtitleSource::Sid)
        args.insert(args.end(), {"-sid", std::to_string(s.subtitles_track)});
    else if (!subtitles.path.empty())
        args.insert(args.end(), {"-sub", subtitleListEntry(path(subtitles.path))});
    else if (s.subtitles_source == SubtitleSource::Disable)
        args.insert(args.end(), {"-sid", "999"});
    std::vector<std::string> words = file.arguments();
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), {"-v", "-ofps", std::to_string(s.video_fps)});
    if (!low)
        args.insert(args.end(), {"-sws", "9"});
    // Without softskip, mencoder drops the frames that -ofps leaves out at
    // the decoder, in decoding order: on sources with B-frames (H.264, HEVC)
    // that picks pictures 1, 2 or 3 frames apart instead of evenly. softskip
    // drops them in the filter chain instead, in display order; sources
    // without reordering come out byte for byte as before.
    std::string filter = "softskip,";
    if (std::string reduction = pixelFilter(s.video_pixel); !reduction.empty())
        filter += reduction + ',';
    filter += "scale=" + std::to_string(layout.pictureWidth) + ":" + std::to_string(layout.pictureHeight) +
              (low ? "" : ":::3");
    if (layout.padded())
        filter += ",expand=" + std::to_string(layout.width) + ":" + std::to_string(layout.height) + ":" +
                  std::to_string(layout.left()) + ":" + std::to_string(layout.top());
    // harddup repeats the last picture when the source is slower than -ofps;
    // the copy carries no time of its own, and the encoder refuses a picture
    // whose time is not after the last one's, so sources with time stamps
    // (H.264, Matroska) lost the next real picture for every copy made and
    // played fast. fixpts numbers the pictures evenly after the copies.
    filter += ",harddup,fixpts=fps=" + std::to_string(s.video_fps);
    args.insert(args.end(), {"-vf", filter});
    std::string options = codecOptions(s.dpg_quality.text(), std::to_string(s.video_bitrate));
    args.insert(args.end(), {"-nosound", "-ovc", "lavc", "-lavcopts", options});
    const std::size_t optionsIndex = args.size() - 1;
    args.insert(args.end(), {"-o", work.video(), "-of", "rawvideo"});
    if (!s.video_autotrack)
        args.insert(args.end(), {"-vid", std::to_string(s.video_track)});

    if (!twoPasses)
        return {args};
    std::vector<std::string> second = args;
    args[optionsIndex] += kFirstPassSuffix;
    second[optionsIndex] += kSecondPassSuffix;
    return {args, second};
}

namespace {

// The filters that put the pictures on the source's time line: their own
// time stamps where the container lost or delayed them, one picture every
// 1/fps, and the end of a part.
std::string timelineFilters(const SourceInfo& info, const VideoTrack& video, const Settings& s)
{
    std::string graph;
    // Pictures without time stamps at the start would be numbered from 0 by
    // the decoder, after the sound they belong with: they get theirs, one
    // frame apart before the first timed picture.
    // Pictures timed only by the packets that let them out of the decoder
    // come that many frames late: they are moved back.
    const double rate = video.fps > 0 ? video.fps : video.averageFps;
    if (video.untimedFrames > 0 && video.timedStart && rate > 0) {
        const std::string count = std::to_string(video.untimedFrames);
        graph += "setpts='if(lt(N," + count + "),round((" + decimal(*video.timedStart) + "-(" + count + "-N)/" +
                 decimal(rate) + ")/TB),PTS)',";
    } else if (video.lateFrames > 0 && rate > 0) {
        // Rounded: a time a hair before a picture's own would take the one before it.
        graph += "setpts='round(PTS-" + decimal(video.lateFrames / rate) + "/TB)',";
    }
    // One picture for every 1/fps of the source's time line, the one shown at
    // that moment: copies for slow and variable rates, gaps for fast ones,
    // from the moment the sound or the picture starts, whichever is first.
    graph += "fps=fps=" + std::to_string(s.video_fps);
    if (std::optional<double> start = timelineStart(info, s))
        graph += ":start_time=" + decimal(*start);
    // A part of the source ends with the last picture before its end, the
    // last one held when the source's pictures stop a little earlier.
    if (std::optional<double> end = timelineEnd(info))
        graph += ",tpad=stop_mode=clone:stop_duration=1,trim=end=" + decimal(*end);
    return graph;
}

// The filter that draws a subtitle file or a text track, at the DPG's size,
// with fonts shaped as the source's picture is shown.
std::string subtitleFilter(const SourceInfo& info, const VideoTrack& video, const Settings& s,
                           const PictureLayout& layout, const Drawing& draw)
{
    const double ratio = info.pictureRatio(info.source.displayName())
                             .value_or(static_cast<double>(layout.pictureWidth) / layout.pictureHeight);
    const int shownHeight = video.sideways() ? video.width : video.height;
    const long shownWidth = std::lround(std::max(shownHeight, 1) * ratio);
    std::string graph =
        ",subtitles=filename=" + filterGraphValue(draw.kind == Drawing::File ? draw.path : info.source.text());
    if (draw.kind == Drawing::TextTrack)
        graph += ":si=" + std::to_string(draw.ordinal);
    if (draw.kind == Drawing::File && !draw.encoding.empty())
        graph += ":charenc=" + filterGraphValue(draw.encoding);
    graph += ":original_size=" + std::to_string(std::max(shownWidth, 1L)) + "x" +
             std::to_string(std::max(shownHeight, 1));
    if (!draw.styled) {
        // Plain text about as mencoder drew it: 4 % of the picture's
        // diagonal high, near the bottom, in the font of the settings.
        // The renderer's unit is 1/288 of the picture's height.
        const double diagonal = std::hypot(layout.pictureWidth, layout.pictureHeight);
        std::string style =
            "Fontsize=" + std::to_string(std::lround(0.04 * diagonal * 288 / layout.pictureHeight)) + ",MarginV=5";
        if (!s.subtitles_font.empty())
            style = "FontName=" + styleFont(s.subtitles_font) + "," + style;
        graph += ":force_style=" + filterGraphValue(style);
    }
    return graph;
}

}  // namespace

std::vector<std::string> pipeDecoderCommandLine(const SourceInfo& info, const Settings& s, bool preview,
                                                const PictureLayout& layout,
                                                const SubtitleFile& subtitles)
{
    const VideoTrack* video = chosenVideo(info, s);
    if (!video || video->stream < 0)
        throw RuvixError(format1(tr("No picture was encoded from %s"), info.source.text()));
    const Drawing draw = drawing(info, s, subtitles);

    std::string graph = "[0:" + std::to_string(video->stream) + "]";
    if (draw.kind == Drawing::PictureTrack)  // subtitle pictures lie over the source's picture
        graph += "[0:" + std::to_string(draw.stream) + "]overlay=eof_action=pass,";
    graph += timelineFilters(info, *video, s);
    if (s.video_pixel == 0)
        graph += ",format=rgb555le";
    graph += ",scale=" + std::to_string(layout.pictureWidth) + ":" + std::to_string(layout.pictureHeight) +
             (s.dpg_quality == Quality::Low ? ":flags=bicubic" : ":flags=lanczos");
    if (draw.kind == Drawing::File || draw.kind == Drawing::TextTrack)
        graph += subtitleFilter(info, *video, s, layout, draw);
    if (layout.padded())
        graph += ",pad=" + std::to_string(layout.width) + ":" + std::to_string(layout.height) + ":" +
                 std::to_string(layout.left()) + ":" + std::to_string(layout.top()) + ":black";
    graph += ",format=yuv420p[picture]";

    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner"};
    // Its status lines tell the pipe's watchdog that it makes progress, also
    // while it writes only sound, after the last picture.
    const std::vector<std::string> status = ProgressWatchdog::ffmpegStatusOptions();
    args.insert(args.end(), status.begin(), status.end());
    args.insert(args.end(), {"-loglevel", "error"});
    // A picture up to the size of a DVD's is decoded faster by one thread
    // than the encoder takes it; more threads only cost processor time
    // (a fifth more on MPEG-4 at 640x480, as much wall time). Larger ones
    // (HD H.264) make the decoder the slower tool: its threads pay there.
    if (video->width > 0 && video->height > 0 && video->width * video->height <= kThreadedDecodingPixels)
        args.insert(args.end(), {"-threads", "1"});
    // The source's own time stamps, as the sound and the subtitles have them.
    args.insert(args.end(), {"-copyts", "-i", info.source.path(), "-filter_complex", graph, "-map", "[picture]"});
    if (preview)
        args.insert(args.end(), {"-frames:v", std::to_string(std::max(s.other_previewsize, 0) * s.video_fps)});
    // Every picture of the graph, also those before 0 on a time line that
    // starts earlier (the output's own rate keeping would drop them).
    args.insert(args.end(), {"-fps_mode", "passthrough", "-f", "yuv4mpegpipe", "-"});
    return args;
}

std::vector<std::vector<std::string>> pipeEncoderCommandLines(const WorkFiles& work, const Settings& s)
{
    // The pictures arrive timed and sized: the encoder keeps every one of them.
    std::vector<std::string> args = {"mencoder", "-", "-demuxer", "y4m", "-noskip", "-v", "-ofps",
                                     std::to_string(s.video_fps), "-nosound", "-ovc", "lavc", "-lavcopts",
                                     codecOptions(s.dpg_quality.text(), std::to_string(s.video_bitrate)), "-o",
                                     work.video(), "-of", "rawvideo"};
    if (s.dpg_quality != Quality::DoublePass)
        return {args};
    const std::size_t optionsIndex = 12;
    std::vector<std::string> second = args;
    args[optionsIndex] += kFirstPassSuffix;
    second[optionsIndex] += kSecondPassSuffix;
    return {args, second};
}

namespace {

// The settings with the size and rate this source gets, and its picture's layout.
struct SizedSettings {
    Settings s;
    PictureLayout layout;
};

SizedSettings sizeFor(const Settings& settings, const SourceInfo& info, const std::string& filename)
{
    SizedSettings sized{settings, {}};
    Settings& s = sized.s;
    std::optional<double> ratio;
    if (s.video_keepaspect) {
        ratio = info.pictureRatio(filename);
        if (ratio) {
            s.video_width = kDpgWidth;
            s.video_height = heightForRatio(*ratio);
        }
    }
    s.video_height = normalizeHeight(s.video_height);
    if (s.video_autofps)
        s.video_fps = automaticFps(s.video_width, s.video_height, s.dpg_quality.text());
    sized.layout = pictureLayout(s, ratio);
    return sized;
}

// The passes of one source's picture and what they share: the commands, the
// folder they run in, how they report.
struct VideoPasses {
    const WorkFiles& work;
    const std::string& filename;
    const Settings& s;
    ProgressReporter* progress;  // the caller's
    ProgressReporter* reporter;  // the one that counts units (none for a preview)
    bool preview;
    bool piped;
    std::vector<std::string> decoder;  // the pipe's, empty for the single mencoder command
    std::string folder;                // the passes' working folder (two passes), else empty
    std::optional<double> seconds;     // the running time of the pictures
    std::string subtitleName;          // the subtitle file as the user knows it
    const SharedSound* sound;          // the sound the decoder writes in the first pass, if any

    void runPiped(const std::vector<std::string>& command, int mark, bool withSound) const
    {
        VideoPipe pipe{decoder, command, folder, {}};
        if (withSound) {
            // The sound rides along the first pass: the source is read and decoded once.
            pipe.decoder.insert(pipe.decoder.end(), sound->decoderOutput.begin(), sound->decoderOutput.end());
            pipe.soundEncoder = sound->sox;
            Log::debug("ENCODE AUDIO: " + Tools::quotedCommand(pipe.soundEncoder));
        }
        Log::debug("ENCODE VIDEO: " + Tools::quotedCommand(pipe.decoder));
        Log::debug("ENCODE VIDEO: " + Tools::quotedCommand(command));
        PipeReport report;
        report.filename = filename;
        report.progress = reporter;
        report.doublepass = mark;
        report.seconds = seconds;
        report.subtitleFile = subtitleName;
        if (preview && progress) {  // a preview under a progress window: no units, but Abort works
            report.keepAlive = progress;
            report.keepAliveMessage = filename + " - " + tr("Encoding in progress");
        }
        runVideoPipe(pipe, report);
    }

    void runSingle(const std::vector<std::string>& command, int mark) const
    {
        Log::debug("ENCODE VIDEO: " + Tools::quotedCommand(command));
        ChildProcess proc(command, folder);
        std::string said;
        if (reporter)
            said = mencoder_progress(proc, filename, reporter, mark);
        else if (preview && progress)  // a preview under a progress window: no units, but Abort works
            said = mencoder_preview(proc, filename + " - " + tr("Encoding in progress"), *progress);
        else
            said = mencoder_progress(proc);
        // Not judged without a reporter, but a refused rate is worth another try.
        if (said.find(kRateTooLow) != std::string::npos)
            throw RuvixError(toolErrorMessage("MENCODER", said));
    }

    void run(const std::vector<std::string>& command, int mark, bool first) const
    {
        if (piped)
            runPiped(command, mark, first && sound);
        else
            runSingle(command, mark);
    }

    // A bit rate the second pass cannot reach: the lowest it can, found
    // from the first pass's stream upwards.
    void runSecondPass(std::vector<std::string> command) const
    {
        const auto options = std::find(command.begin(), command.end(), "-lavcopts") + 1;
        int bitrate = s.video_bitrate;
        for (int tries = 0;; ++tries) {
            try {
                run(command, 2, false);
                break;
            } catch (const RuvixError& e) {
                if (tries == kRateTries || std::string(e.what()).find(kRateTooLow) == std::string::npos)
                    throw;
            }
            int next = static_cast<int>(std::ceil(bitrate * 1.1));
            if (tries == 0 && seconds && *seconds > 0) {
                std::error_code ec;
                const auto bytes = fs::file_size(work.video(), ec);
                if (!ec)
                    next = std::max(next, static_cast<int>(static_cast<double>(bytes) * 8 / 1000 / *seconds));
            }
            bitrate = next;
            *options = codecOptions(s.dpg_quality.text(), std::to_string(bitrate)) +
                       secondPassSuffix(std::max(kMaxRate, bitrate));
        }
        if (bitrate != s.video_bitrate)
            Log::debug("WARNING: " + filename + " - " +
                           formatN(tr("The bit rate of %s kbit/s is too low for two passes on this source; %s "
                                      "kbit/s is used instead"),
                                   {std::to_string(s.video_bitrate), std::to_string(bitrate)}));
    }
};

}  // namespace

EncodedVideo encode_video(const WorkFiles& work, const Source& file, const std::string& filename,
                          const Settings& settings, ProgressReporter* progress, bool preview, const SourceInfo* info,
                          const SharedSound* sound)
{
    ProgressReporter* reporter = preview ? nullptr : progress;
    if (reporter && reporter->doProgress(1, filename + " - " + tr("Starting encoding process")))
        throw RuvixError(tr("Process aborted by user."));

    std::optional<SourceInfo> probed;
    if (!info)
        info = &probed.emplace(probeSource(file));
    requirePicture(*info);
    const SizedSettings sized = sizeFor(settings, *info, filename);
    const Settings& s = sized.s;

    SubtitleFile subtitles = chooseSubtitleFile(work, file, s);  // a converted copy lives until the end
    const bool piped = decodesWithTimeStamps(*info, s);
    if (sound && !piped)
        throw RuvixError(format1(tr("No sound was encoded from %s"), file.text()));
    // The file as the user knows it (a converted copy keeps its name).
    const std::string subtitleName =
        subtitles.copyFolder ? fs::path(subtitles.path).filename().string() : subtitles.path;
    PlainScript plainScript;
    if (piped && !subtitles.path.empty())
        givePlainStyle(work, subtitles, plainScript);
    const std::vector<std::vector<std::string>> commands =
        piped ? pipeEncoderCommandLines(work, s)
              : videoCommandLines(work, file, s, preview, subtitles, info->length, sized.layout);
    const bool twoPasses = commands.size() == 2;
    // Each pass runs with the pass folder as its own working folder, where
    // mencoder keeps its pass log; the rest of the program keeps its folder.
    const VideoPasses passes{work,
                             filename,
                             s,
                             progress,
                             reporter,
                             preview,
                             piped,
                             piped ? pipeDecoderCommandLine(*info, s, preview, sized.layout, subtitles)
                                   : std::vector<std::string>(),
                             twoPasses ? passFolder(work) : std::string(),
                             preview ? std::optional<double>(s.other_previewsize) : info->length,
                             subtitleName,
                             sound};
    passes.run(commands[0], twoPasses ? 1 : 0, true);
    if (twoPasses) {
        passes.runSecondPass(commands[1]);
        std::error_code ignored;
        fs::remove_all(passes.folder, ignored);
    }
    return {s.video_width, s.video_height, s.video_fps};
}

}  // namespace Encoder
