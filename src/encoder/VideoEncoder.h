#pragma once
#include "core/Settings.h"
#include "encoder/SourceInfo.h"
#include "encoder/SubtitleFile.h"

#include <optional>
#include <string>
#include <vector>

class ProgressReporter;

namespace Encoder {
struct SharedSound;
}

namespace Encoder {

// What the video step encoded: the picture's size (the settings', or the
// height a kept shape gives) and the frame rate (the automatic one when the
// settings ask for it), as the header and the thumbnail need them.
struct EncodedVideo {
    int width = 0;
    int height = 0;
    int fps = 0;
};

// The raw MPEG-1 stream of a source into the encode's video file, reported through
// progress (a preview only keeps it alive: no units, but Abort works). `info`:
// what the tools said about the source (probeSource); without it the source
// is looked at here. `sound`: the source's sound, decoded in the first pass by
// the same decoder as the picture and encoded beside it (sharedSound); the
// picture must then be decoded on the time line.
EncodedVideo encode_video(const WorkFiles& work, const Source& file, const std::string& filename,
                          const Settings& settings, ProgressReporter* progress, bool preview = false,
                          const SourceInfo* info = nullptr, const SharedSound* sound = nullptr);

// The pieces of encode_video, exposed for tests.
int normalizeHeight(int height);
// 737280 over the picture's area, 24 for two passes, always 1 to 24.
int automaticFps(int width, int height, const std::string& quality);
// A font face name as mencoder's -font reads it, a fontconfig pattern: "-",
// ":", "," and "\" are escaped with "\".
std::string fontPattern(const std::string& face);
// A file as one entry of mencoder's -sub list, which splits at ",": every ","
// is escaped as "\,".
std::string subtitleListEntry(const std::string& path);
// The picture inside the DPG frame (video_width x video_height): the whole
// frame, or, for a picture kept in shape, as large as fits in its shape and
// centred between black bars: at the sides when it would be higher than the
// frame at full width, above and below when it is lower than the frame (the
// frame's height is a multiple of 16, the picture's is not).
struct PictureLayout {
    int width = 256, height = 192;  // the frame
    int pictureWidth = 256;         // the picture in it
    int pictureHeight = 192;
    int left() const { return (width - pictureWidth) / 2 / 2 * 2; }
    int top() const { return (height - pictureHeight) / 2 / 2 * 2; }
    bool padded() const { return pictureWidth < width || pictureHeight < height; }
};
// The layout of the size settings, the picture narrowed for `ratio`
// (the shown picture's width over its height) when it is kept in shape.
PictureLayout pictureLayout(const Settings& settings, std::optional<double> ratio);

// The mencoder command line(s) for the settings, the subtitle file chosen for
// the source and the picture's layout (without one, pictureLayout's without a
// ratio): one, or two for "doublepass". A preview ends as previewEnd says.
std::vector<std::vector<std::string>> videoCommandLines(const WorkFiles& work, const Source& file,
                                                        const Settings& settings, bool preview,
                                                        const SubtitleFile& subtitles,
                                                        std::optional<double> sourceLength = std::nullopt,
                                                        std::optional<PictureLayout> layout = std::nullopt);

// The decoder's and the encoder's command lines through the pipe (two
// encoder lines for "doublepass"), for the settings; the decoder
// draws the subtitle file chosen for the source, if any, else the track the
// settings choose.
std::vector<std::string> pipeDecoderCommandLine(const SourceInfo& info, const Settings& settings, bool preview,
                                                const PictureLayout& layout, const SubtitleFile& subtitles = {});
std::vector<std::vector<std::string>> pipeEncoderCommandLines(const WorkFiles& work, const Settings& settings);
// A value for one option of an ffmpeg filter inside a filter graph, escaped
// for both levels (the option's and the graph's).
std::string filterGraphValue(const std::string& value);
// The height of a 256 pixel wide picture of that ratio, before normalisation.
int heightForRatio(double ratio);

}  // namespace Encoder
