#pragma once
// Sources that show on screen when their sound beeps, and a DPG file played
// back as the handheld plays it (picture k at k / header fps, sound sample n
// at n / header rate), to measure how far the picture and the sound drift
// apart; and a circle, to measure whether the picture keeps its shape.

#include <optional>
#include <string>
#include <vector>

namespace playback {

// How the frames of a sync clip are spread in time.
enum class Timing {
    Constant,   // every frame at the nominal rate
    PhoneLike,  // 30 fps, down to 15 fps from 20 s to 40 s of every minute
    Thinned,    // 30 fps with about half the frames dropped at random
};

struct SyncClip {
    // The frame rate as ffmpeg reads it ("25", "24000/1001", "30000/1001",
    // "10"); PhoneLike and Thinned clips are made at 30.
    std::string rate = "25";
    Timing timing = Timing::Constant;
    int seconds = 60;
    // Where the sound starts on the source's time line (it starts later than
    // the picture: the sound track's first timestamp is this one).
    double soundStart = 0;
    // Display rotation (0, 90, 180, 270 degrees clockwise) in the MP4
    // container's track header, as phones write it: the stored pixels are
    // turned the other way, so a player honouring it shows the clip upright.
    int rotation = 0;
    // ffmpeg's options for the streams; the default is H.264 and AAC.
    std::vector<std::string> codecs = {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"};
};

// Writes a 160x120 clip at path (its extension picks the container). The
// picture is black. Its upper half turns white for 0.1 s from the first frame
// at or after each whole second; the sound beeps (1 kHz) for the same 0.1 s,
// starting at that frame's time. The lower half shows the frame's time in
// milliseconds as 22 boxes in two rows of 11, white for 1, lowest bit at the
// left of the upper row.
void makeSyncClip(const std::string& path, const SyncClip& clip);

// One second of the source, as the DPG plays it.
struct Beep {
    int second = 0;          // the whole second of the source
    double flashAt = 0;      // when the first white picture is shown (s)
    double beepAt = 0;       // when the beep starts (s)
    double pictureLag = 0;   // shown time minus source time, mean over the pictures of that second
    double soundLag = 0;     // beepAt minus the beep's time in the source
    // How late the picture runs behind the sound: pictureLag - soundLag.
    double offset() const { return pictureLag - soundLag; }
};

struct Playback {
    int fps = 0;                // the header's frame rate
    int frames = 0;             // pictures decoded
    double pictureSeconds = 0;  // frames / fps
    double soundSeconds = 0;    // samples / rate
    double soundPeak = 0;       // the loudest sample, 1 for full scale
    std::vector<Beep> beeps;    // every second whose flash and beep were both found, in order
    // The first, middle and last of beeps (fails the test when none were found).
    const Beep& start() const;
    const Beep& middle() const;
    const Beep& end() const;
    // One line: durations and the offsets at start, middle and end, in ms.
    std::string summary() const;
};

// Plays the DPG file made from `clip` back. `crop` is an ffmpeg crop filter
// ("w:h:x:y") around the clip's picture when the DPG frame holds more (black
// bars); empty for the whole frame.
Playback measureSync(const std::string& dpg, const SyncClip& clip, const std::string& crop = {});

// A circle clip: a white circle (its diameter 60 % of the shorter side) in
// the middle of a black picture that shows `width` by `height` on screen,
// and a white square near the top-left corner that tells which way is up.
struct CircleClip {
    int width = 160;  // pixels as drawn (stored turned when rotated)
    int height = 120;
    int sarNum = 1, sarDen = 1;  // the pixels' aspect: shown width = width * sarNum / sarDen
    // Black bars above and below, in stored lines (a letterboxed film): the
    // circle and the square are drawn in the picture between them.
    int letterbox = 0;
    int rotation = 0;  // as SyncClip::rotation
    double seconds = 2;
    std::vector<std::string> codecs = {"-c:v", "libx264", "-preset", "veryfast"};
};
void makeCircleClip(const std::string& path, const CircleClip& clip);

struct CircleShape {
    int width = 0, height = 0;  // the circle's extent in DPG pixels
    double ratio() const { return height ? static_cast<double>(width) / height : 0; }
    bool upright = false;       // the square is above and left of the circle
};
// The circle and the square in the first picture of the DPG file.
CircleShape measureCircle(const std::string& dpg);

// Picture `index` of a DPG file, decoded in gray (one byte a pixel, row by row).
struct Picture {
    int width = 256, height = 0;
    std::string gray;
    unsigned char at(int x, int y) const { return static_cast<unsigned char>(gray[y * width + x]); }
};
Picture picture(const std::string& dpg, int index = 0);

// The header's numbers and the two streams cut out of a DPG file.
struct DpgStreams {
    int version = 0, fps = 0, rate = 0, codec = 0;
    std::string video, audio;  // files in a temporary folder of the caller's
};
DpgStreams extractStreams(const std::string& dpg, const std::string& folder);

}  // namespace playback
