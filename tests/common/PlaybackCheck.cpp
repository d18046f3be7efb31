/*
 * Builds clips that carry their own source time in the picture, and decodes a DPG file to find
 * when its pictures and beeps are played. makeSyncClip and makeCircleClip put together ffmpeg
 * filter graphs; the measuring side cuts the streams out with extractStreams and reads them back
 * through ffmpegOutput as raw gray pictures or 16-bit samples. measureSync can read a clip only
 * because both sides share the box grid, the flash length and the rule of beepTime, so a change to
 * one of these must be made on both sides. The files of a measurement lie in a TempDir that goes
 * with the call; results are returned in memory.
 */
#include "common/PlaybackCheck.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace playback {

namespace {

// The time code: 22 bits of milliseconds (70 minutes) in two rows of 11 boxes.
constexpr int kBits = 22;
// 11 does not divide the width of 160, so the boxes are 14 or 15 pixels wide; scaling down to 11
// columns brings each box back to about one value.
constexpr int kColumns = 11;
constexpr int kWidth = 160, kHeight = 120;
// The picture is read back shrunk to one value per box: 11 columns, 4 rows
// (two for the flash, two for the time code).
constexpr int kRows = 4;
constexpr int kReadRate = 8000;  // the sound is read at this rate: plenty for a 1 kHz beep
// Flash and beep last equally long, and measureSync accepts a flash only within this span. At 25
// fps it covers the three frames at 0, 0.04 and 0.08 s, at 10 fps a single one.
constexpr double kFlashSeconds = 0.1;

// The clip's frame rate as a number and as an ffmpeg expression.
double rateOf(const SyncClip& clip)
{
    // PhoneLike and Thinned clips are drawn at 30 fps whatever clip.rate says; rateExpression
    // makes the same choice, and the two must agree.
    if (clip.timing != Timing::Constant)
        return 30;
    const std::string& r = clip.rate;
    const auto slash = r.find('/');
    if (slash == std::string::npos)
        return std::stod(r);
    // "24000/1001" gives 23.976; a text without a slash was read as a plain number above.
    return std::stod(r.substr(0, slash)) / std::stod(r.substr(slash + 1));
}

std::string rateExpression(const SyncClip& clip)
{
    // The parentheses keep a fraction one operand: beepTimeExpression divides by this text, and
    // "/24000/1001" would divide twice instead of by 23.976.
    return clip.timing == Timing::Constant ? "(" + clip.rate + ")" : "30";
}

// The source time of the first frame at or after whole second k: the flash
// and the beep both start there.
double beepTime(int k, double rate)
{
    // At 24000/1001 fps second 1 falls at frame 23.976, rounded up to 24, which is shown at 1.001
    // s. Taking off 1e-6 first keeps a product that should be whole, but came out a hair above,
    // from moving on to the next frame.
    return std::ceil(k * rate - 1e-6) / rate;
}

// The same as an ffmpeg expression of t (the frame's or the sample's time).
std::string beepTimeExpression(const std::string& rate)
{
    // The whole second k is taken from t itself. Between k and its flash the result lies after t,
    // as for a sample at 1.0005 s with the flash at 1.001 s, so the time since the flash is
    // negative there and the beep stays silent.
    return "ceil(floor(t+1e-9)*" + rate + "-1e-6)/" + rate;
}

// The filters that turn the upright picture the other way, so that a player
// honouring the rotation shows it upright.
std::string unrotate(int rotation)
{
    // Each result begins with a comma because it is appended to a filter chain; without rotation
    // nothing is appended.
    switch (rotation) {
    case 0: return "";
    case 90: return ",transpose=cclock";
    case 180: return ",hflip,vflip";
    case 270: return ",transpose=clock";
    default: throw std::invalid_argument("rotation must be 0, 90, 180 or 270");
    }
}

// Sets the display matrix of an MP4 file's video track to turn the stored
// picture by `rotation` degrees clockwise, as phones do (this ffmpeg writes
// no rotation of its own). The video track is the one with a picture size.
void setRotation(const std::string& path, int rotation)
{
    // Without rotation the file is not touched, so every container will do; the check of the
    // extension below applies only to clips that are turned.
    if (!rotation)
        return;
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (path.substr(dot) != ".mp4" && path.substr(dot) != ".mov"))
        throw std::invalid_argument("only an MP4 or MOV file carries a rotation");
    // The whole file is patched in memory. No byte is added or removed, so the offsets stored
    // elsewhere in the file stay right.
    std::string b = testenv::readFile(path);
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at))) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + 1))) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + 2))) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + 3)));
    };
    // Writes the highest byte first. Going through an unsigned number gives negative entries their
    // two's complement bytes: -0x10000 becomes ff ff 00 00.
    auto put32 = [&](std::size_t at, std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(u >> (24 - 8 * i));
    };
    // a b u / c d v / x y w: 16.16 numbers but u, v and w (2.30).
    const std::int32_t one = 0x10000;
    // A quarter turn has cosine 0 and sine 1 or -1, a half turn cosine -1 and sine 0, so whole
    // 16.16 numbers are enough and nothing is rounded.
    const std::int32_t sine = rotation == 90 ? one : rotation == 270 ? -one : 0;
    const std::int32_t cosine = rotation == 180 ? -one : 0;
    const std::int32_t matrix[9] = {cosine, sine, 0, -sine, cosine, 0, 0, 0, 0x40000000};
    bool done = false;
    // Looks for the box by its four letters instead of walking the box tree, and stops after the
    // first track that has a picture.
    for (std::size_t at = b.find("tkhd"); at != std::string::npos && !done; at = b.find("tkhd", at + 4)) {
        const std::size_t payload = at + 4;
        // Version 1 of the box stores two times and the duration in 64 bits instead of 32, which
        // moves the matrix 12 bytes further on.
        const std::size_t matrixAt = payload + (b.at(payload) == 1 ? 52 : 40);
        // Width and height follow the 36 bytes of the matrix, and a sound track has them at zero.
        // Reading them with the checked at() also proves that the matrix lies inside the file
        // before put32 writes to it unchecked.
        if (be32(matrixAt + 36) == 0 || be32(matrixAt + 40) == 0)
            continue;  // a track without a picture
        for (int i = 0; i < 9; ++i)
            put32(matrixAt + 4 * i, matrix[i]);
        done = true;
    }
    // Thrown before the file is written, so a file without a video track stays as it was.
    if (!done)
        throw std::runtime_error(path + ": no video track header found");
    testenv::writeFile(path, b);
}

// Reads a signed number with the lowest byte first. A value from 2^31 up comes out negative, which
// extractStreams refuses, and the 64-bit result lets it add a start and a size without overflow.
std::int64_t le32(const std::string& b, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + i))); };
    return static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

// What ffmpeg writes with these arguments and the output file `file`.
std::string ffmpegOutput(std::vector<std::string> args, const std::string& file)
{
    // The output has to be the last argument: testenv::ffmpeg takes it from there, both to name
    // the kept copy and to know where to copy it.
    args.push_back(file);
    testenv::ffmpeg(args);
    return testenv::readFile(file);
}

// The times at which a beep starts: the sound rises above 40 % of its
// loudest after 0.3 s below that. `peak` gets the loudest sample.
std::vector<double> beepOnsets(const std::string& pcm, double& peak)
{
    const std::size_t count = pcm.size() / 2;
    std::vector<int> level(count);
    int loudest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                                      static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
        // Widened to int before abs, since 32768, the size of the lowest sample, does not fit into
        // 16 bits.
        level[i] = std::abs(static_cast<int>(sample));
        loudest = std::max(loudest, level[i]);
    }
    peak = loudest / 32768.0;
    std::vector<double> onsets;
    // Measured against the loudest sample, so a codec that changes the volume does not move the
    // onsets: a beep peaking at 16384 counts as loud above 6553.
    const int threshold = loudest * 2 / 5;
    // 2400 samples. A 1 kHz beep dips below the threshold in every cycle, but far more briefly
    // than this, while the pause between two beeps is about 0.9 s; so a beep gives one onset and
    // the next one a new onset.
    const std::size_t quiet = kReadRate * 3 / 10;
    std::size_t lastLoud = 0;
    bool any = false;
    for (std::size_t i = 0; i < count && loudest > 0; ++i) {
        if (level[i] <= threshold)
            continue;
        // The first loud sample counts without a pause before it, or a beep at the very start of
        // the sound would be lost.
        if (!any || i - lastLoud > quiet)
            onsets.push_back(static_cast<double>(i) / kReadRate);
        any = true;
        lastLoud = i;
    }
    return onsets;
}

// Takes a copy because it sorts. An even count gives the mean of the middle two; the list must not
// be empty, which measureSync checks before it calls.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The failure is recorded without ending the test, which goes on with a beep of zeros. That beep
// is static so that the returned reference stays valid; otherwise the reference points into the
// caller's Playback and lives as long as it.
const Beep& pick(const std::vector<Beep>& beeps, std::size_t at)
{
    static const Beep none;
    if (beeps.empty()) {
        ADD_FAILURE() << "no second of the clip was found with both its flash and its beep";
        return none;
    }
    return beeps[std::min(at, beeps.size() - 1)];
}

}  // namespace

void makeSyncClip(const std::string& path, const SyncClip& clip)
{
    const std::string rate = rateExpression(clip);
    const std::string length = std::to_string(clip.seconds);
    // The time since the flash of the current second, used for the picture and the sound alike so
    // that both start at the same instant.
    const std::string since = "(t-" + beepTimeExpression(rate) + ")";
    std::string video = "color=c=black:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=" +
                        (clip.timing == Timing::Constant ? clip.rate : "30") + ":d=" + length;
    // Both limits are moved by a microsecond, so a frame exactly at the flash is white and one
    // exactly 0.1 s later is black, however t was rounded. The quotes keep the commas of the
    // expression from splitting the filter chain.
    video += ",drawbox=x=0:y=0:w=" + std::to_string(kWidth) + ":h=" + std::to_string(kHeight / 2) +
             ":color=white:t=fill:enable='between(" + since + ",-1e-6," + std::to_string(kFlashSeconds - 1e-6) + ")'";
    // Bit b is the time in whole milliseconds divided by 2^b, modulo 2. The frame at 0.04 s holds
    // 40 = 8 + 32, so the boxes of bits 3 and 5 are white.
    for (int bit = 0; bit < kBits; ++bit) {
        const int column = bit % kColumns, row = bit / kColumns;
        // Each box ends where the next begins: column 0 covers pixels 0 to 13, column 1 pixels 14
        // to 28. Computing both edges from the full width leaves no gap in spite of the rounding.
        const int x = column * kWidth / kColumns, x2 = (column + 1) * kWidth / kColumns;
        const int rowHeight = kHeight / kRows;
        video += ",drawbox=x=" + std::to_string(x) + ":y=" + std::to_string(kHeight / 2 + row * rowHeight) +
                 ":w=" + std::to_string(x2 - x) + ":h=" + std::to_string(rowHeight) +
                 ":color=white:t=fill:enable='mod(floor(floor(t*1000+0.5)/" + std::to_string(1L << bit) + "),2)'";
    }
    // Frames are dropped after the time code is drawn, so the ones that stay still show their own
    // source time. The start of a flash survives in both cases: at 30 fps a whole second falls on
    // an even frame, which PhoneLike keeps, and Thinned keeps all frames in the first 0.15 s of
    // each second.
    if (clip.timing == Timing::PhoneLike)
        video += ",select='not(between(mod(t+1e-9,60),20,40-1e-6))+not(mod(n,2))'";
    else if (clip.timing == Timing::Thinned)
        video += ",select='lt(mod(t+1e-9,1),0.15)+lt(random(0),0.5)'";
    // The turn comes after all the drawing, which can therefore count in upright coordinates.
    video += unrotate(clip.rotation) + ",format=yuv420p";

    // The sine starts from zero at the flash, and its amplitude of 0.5 leaves the encoder room
    // before clipping.
    const std::string beep = "if(between(" + since + ",0," + std::to_string(kFlashSeconds - 1e-6) +
                             "),0.5*sin(2*PI*1000*" + since + "),0)";
    std::string audio = "aevalsrc=exprs='" + beep + "|" + beep + "':s=48000:d=" + length;
    // atrim cuts the samples before soundStart but leaves the timestamps of the rest, so the beeps
    // keep their place on the source's time line.
    if (clip.soundStart > 0)
        audio += ",atrim=start=" + std::to_string(clip.soundStart);

    // -copyts: each stream keeps its own first timestamp (a late sound stays late).
    std::vector<std::string> args = {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", audio,
                                     "-copyts", "-fps_mode", "passthrough"};
    args.insert(args.end(), clip.codecs.begin(), clip.codecs.end());
    args.push_back(path);
    testenv::ffmpeg(args);
    // Patches only the caller's file. The copy that testenv::ffmpeg may keep has no rotation, so
    // the header has to be patched again each time the clip is fetched.
    setRotation(path, clip.rotation);
}

DpgStreams extractStreams(const std::string& dpg, const std::string& folder)
{
    const std::string b = testenv::readFile(dpg);
    // 36 bytes hold all the fields read below, the last being the four bytes at 32.
    if (b.size() < 36 || b.compare(0, 3, "DPG") != 0)
        throw std::runtime_error(dpg + " is no DPG file");
    DpgStreams s;
    s.version = b[3] - '0';
    s.fps = static_cast<unsigned char>(b[9]);
    s.rate = static_cast<int>(le32(b, 12));
    s.codec = static_cast<int>(le32(b, 16));
    const std::int64_t audioStart = le32(b, 20), audioSize = le32(b, 24);
    const std::int64_t videoStart = le32(b, 28), videoSize = le32(b, 32);
    // Signs are checked first, since a negative number cast to std::size_t would look huge and
    // make substr fail with a less clear error.
    if (audioStart < 0 || audioSize < 0 || videoStart < 0 || videoSize < 0 ||
        static_cast<std::size_t>(std::max(audioStart + audioSize, videoStart + videoSize)) > b.size())
        throw std::runtime_error(dpg + ": the header's blocks lie beyond the file");
    // The sound's codec field: 0 MP2, 3 Ogg Vorbis, otherwise GSM (in WAV).
    s.audio = folder + (s.codec == 0 ? "/audio.mp2" : s.codec == 3 ? "/audio.ogg" : "/audio.wav");
    // The names are fixed, so a second call with the same folder replaces the streams of the
    // first.
    s.video = folder + "/video.m1v";
    testenv::writeFile(s.audio, b.substr(static_cast<std::size_t>(audioStart), static_cast<std::size_t>(audioSize)));
    testenv::writeFile(s.video, b.substr(static_cast<std::size_t>(videoStart), static_cast<std::size_t>(videoSize)));
    return s;
}

Playback measureSync(const std::string& dpg, const SyncClip& clip, const std::string& crop)
{
    testenv::TempDir dir;
    const DpgStreams streams = extractStreams(dpg, dir.path());
    Playback p;
    p.fps = streams.fps;
    // Every time below is a picture number divided by this rate.
    if (p.fps <= 0)
        throw std::runtime_error(dpg + ": the header gives no frame rate");

    // Every coded picture once, shrunk to one value per box.
    const std::string filter =
        (crop.empty() ? "" : "crop=" + crop + ",") + "scale=" + std::to_string(kColumns) + ":" + std::to_string(kRows) +
        ":flags=area";
    // With passthrough ffmpeg neither repeats nor drops pictures to fit a rate, so picture j of
    // the output is picture j of the stream.
    const std::string pictures = ffmpegOutput({"-i", streams.video, "-vf", filter, "-fps_mode", "passthrough", "-f",
                                               "rawvideo", "-pix_fmt", "gray"},
                                              dir.file("pictures.gray"));
    // 44 bytes a picture, one for each box and flash cell, without padding.
    constexpr std::size_t kCells = kColumns * kRows;
    p.frames = static_cast<int>(pictures.size() / kCells);
    p.pictureSeconds = static_cast<double>(p.frames) / p.fps;
    std::vector<bool> white(p.frames);
    std::vector<double> shows(p.frames);  // the source time each picture shows
    for (int j = 0; j < p.frames; ++j) {
        auto cell = [&](int row, int column) {
            return static_cast<unsigned char>(pictures[j * kCells + row * kColumns + column]);
        };
        int flash = 0;
        for (int column = 0; column < kColumns; ++column)
            flash += cell(0, column) + cell(1, column);
        // The 22 cells of the upper two rows must be brighter than 128 on average, a sum above
        // 2816, so a single cell blurred by the codec does not decide.
        white[j] = flash > 128 * 2 * kColumns;
        std::int64_t ms = 0;
        for (int bit = 0; bit < kBits; ++bit)
            if (cell(2 + bit / kColumns, bit % kColumns) > 128)
                ms |= std::int64_t{1} << bit;
        // The code holds the time modulo 2^kBits ms (about 70 minutes): in a
        // longer source, the picture's place in the stream tells the round.
        constexpr std::int64_t kRound = std::int64_t{1} << kBits;
        // Example: a picture placed at 4,200,000 ms carries the code 5,696. The difference is one
        // round of 4,194,304 ms, which gives 4,200,000 again. Rounding to the nearest round holds
        // while picture and source are less than half a round, about 35 minutes, apart.
        const double placeMs = j * 1000.0 / p.fps;
        ms += kRound * std::llround((placeMs - static_cast<double>(ms)) / static_cast<double>(kRound));
        shows[j] = static_cast<double>(ms) / 1000;
    }

    const std::string pcm = ffmpegOutput({"-i", streams.audio, "-ac", "1", "-ar", std::to_string(kReadRate), "-f",
                                          "s16le"},
                                         dir.file("sound.pcm"));
    p.soundSeconds = static_cast<double>(pcm.size() / 2) / kReadRate;
    const std::vector<double> onsets = beepOnsets(pcm, p.soundPeak);

    // The beeps in the order they sound belong to the seconds from the
    // sound's start on; the flashes tell their second by their time code.
    const double rate = rateOf(clip);
    // Sound that starts at 2.5 s has its first beep at second 3, which is what onset 0 stands for.
    const int firstSecond = static_cast<int>(std::ceil(clip.soundStart - 1e-9));
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        Beep beep;
        // Onsets carry no number of their own, so their order names the second; this relies on
        // beepOnsets giving one onset for each beep.
        beep.second = firstSecond + static_cast<int>(i);
        const double at = beepTime(beep.second, rate);
        // A beep that would run past the end of the clip is not measured: for 60 seconds the last
        // one is second 59.
        if (at + kFlashSeconds > clip.seconds)
            break;
        bool flashed = false;
        for (int j = 0; j < p.frames && !flashed; ++j) {
            // Only the first picture of a white run counts, and its code must belong to this
            // second. The code is rounded to whole milliseconds and can lie a little before the
            // exact time, hence the tolerance of 1 ms.
            if (white[j] && (j == 0 || !white[j - 1]) && shows[j] >= at - 1e-3 && shows[j] < at + kFlashSeconds) {
                beep.flashAt = static_cast<double>(j) / p.fps;
                flashed = true;
            }
        }
        // The lag is taken from all pictures within half a second of the beep rather than from the
        // flash alone, whose time is only as fine as the spacing of the pictures.
        std::vector<double> lags;
        for (int j = 0; j < p.frames; ++j)
            if (shows[j] >= at - 0.5 && shows[j] < at + 0.5)
                lags.push_back(static_cast<double>(j) / p.fps - shows[j]);
        // A second that lacks its flash is left out without shifting the others, because the
        // number of a second comes from the onset's index and not from the size of beeps.
        if (!flashed || lags.empty())
            continue;
        beep.beepAt = onsets[i];
        beep.soundLag = onsets[i] - at;
        // The median keeps a few pictures with a misread time code from pulling the result. With a
        // picture lag of 0.05 s and a sound lag of 0.02 s, offset() is 0.03 s: the picture runs 30
        // ms late.
        beep.pictureLag = median(lags);
        p.beeps.push_back(beep);
    }
    return p;
}

const Beep& Playback::start() const
{
    return pick(beeps, 0);
}

const Beep& Playback::middle() const
{
    return pick(beeps, beeps.size() / 2);
}

const Beep& Playback::end() const
{
    // With no beeps, size() - 1 would wrap around, so 0 is passed and pick reports the failure.
    return pick(beeps, beeps.empty() ? 0 : beeps.size() - 1);
}

std::string Playback::summary() const
{
    char line[400];
    // Does not go through pick, so a summary can be written into a message without adding a test
    // failure of its own.
    if (beeps.empty()) {
        std::snprintf(line, sizeof line, "picture %.3f s (%d at %d fps), sound %.3f s, no flash found with its beep",
                      pictureSeconds, frames, fps, soundSeconds);
        return line;
    }
    auto ms = [](double s) { return std::lround(s * 1000); };
    const Beep &a = beeps.front(), &b = beeps[beeps.size() / 2], &c = beeps.back();
    std::snprintf(line, sizeof line,
                  "picture %.3f s (%d at %d fps), sound %.3f s; picture behind sound at %d s %+ld ms, %d s %+ld ms, "
                  "%d s %+ld ms (flash - beep %+ld, %+ld, %+ld ms)",
                  pictureSeconds, frames, fps, soundSeconds, a.second, ms(a.offset()), b.second, ms(b.offset()),
                  c.second, ms(c.offset()), ms(a.flashAt - a.beepAt), ms(b.flashAt - b.beepAt),
                  ms(c.flashAt - c.beepAt));
    return line;
}

void makeCircleClip(const std::string& path, const CircleClip& clip)
{
    // A quarter turn would also swap the width and height of the pixels, which the arithmetic
    // below does not follow.
    if (clip.rotation && clip.sarNum != clip.sarDen)
        throw std::invalid_argument("a rotated circle clip has square pixels");
    // On screen: the picture between the bars is shownWidth by shownHeight.
    const double sar = static_cast<double>(clip.sarNum) / clip.sarDen;
    // Sizes are worked out as seen on screen: 720 pixels at 16/15 show as 768. With 576 lines and
    // bars of 72 the height is 432, so the radius is 129.6, the side of the square 43.2 and its
    // margin 21.6.
    const double shownWidth = clip.width * sar;
    const int shownHeight = clip.height - 2 * clip.letterbox;
    const double shorter = std::min(shownWidth, static_cast<double>(shownHeight));
    const std::string radius = std::to_string(0.3 * shorter), side = std::to_string(0.1 * shorter),
                      margin = std::to_string(0.05 * shorter);
    const std::string sarText = "(" + std::to_string(clip.sarNum) + "/" + std::to_string(clip.sarDen) + ")";
    const std::string x = "(X*" + sarText + ")", y = "(Y-" + std::to_string(clip.letterbox) + ")";
    // X is scaled to screen units before the distance is taken, so the circle is round on screen
    // and an ellipse in stored pixels when these are not square. Circle and square never overlap,
    // so the sum is 0 or 1 and the brightness 0 or 255.
    const std::string lum = "255*(lte(hypot((X-W/2)*" + sarText + ",Y-H/2)," + radius + ")+between(" + x + "," +
                            margin + "," + margin + "+" + side + ")*between(" + y + "," + margin + "," + margin +
                            "+" + side + "))";
    // One frame drawn, then repeated: drawing every frame would be slow at DVD sizes.
    const int frames = std::max(1, static_cast<int>(std::lround(clip.seconds * 25)));
    // The source lasts 0.04 s, one frame at 25 fps, and loop adds the rest: 2 seconds are 50
    // frames, the drawn one and 49 repeats.
    const std::string video = "color=c=black:s=" + std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                              ":r=25:d=0.04,format=gray,geq=lum='" + lum + "',loop=loop=" +
                              std::to_string(frames - 1) + ":size=1:start=0,setsar=" + std::to_string(clip.sarNum) +
                              "/" + std::to_string(clip.sarDen) + unrotate(clip.rotation) + ",format=yuv420p";
    std::vector<std::string> args = {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                                     "sine=f=440:d=" + std::to_string(clip.seconds)};
    args.insert(args.end(), clip.codecs.begin(), clip.codecs.end());
    args.push_back(path);
    testenv::ffmpeg(args);
    setRotation(path, clip.rotation);
}

Picture picture(const std::string& dpg, int index)
{
    testenv::TempDir dir;
    const DpgStreams streams = extractStreams(dpg, dir.path());
    Picture p;
    // The backslash keeps the comma inside eq() from ending the filter; index counts from 0.
    p.gray = ffmpegOutput({"-i", streams.video, "-vf", "select=eq(n\\," + std::to_string(index) + ")", "-frames:v",
                           "1", "-f", "rawvideo", "-pix_fmt", "gray"},
                          dir.file("picture.gray"));
    // Raw gray output carries no size, so the height follows from the byte count and the fixed
    // width of 256. An index past the last picture yields no bytes, thus height 0.
    p.height = static_cast<int>(p.gray.size() / p.width);
    if (p.height == 0)
        throw std::runtime_error(dpg + ": no picture " + std::to_string(index));
    return p;
}

CircleShape measureCircle(const std::string& dpg)
{
    const Picture first = picture(dpg);
    const std::string& gray = first.gray;
    constexpr int kDpgWidth = 256;
    const int height = first.height;

    // The white shapes as connected areas: the largest is the circle, the next the square.
    struct Area {
        // The limits start inside out, so the first pixel of an area sets all four.
        int pixels = 0, left = kDpgWidth, right = -1, top = 1 << 30, bottom = -1;
    };
    std::vector<Area> areas;
    std::vector<int> label(gray.size(), -1);
    auto isWhite = [&](std::size_t i) { return static_cast<unsigned char>(gray[i]) > 128; };
    for (std::size_t seed = 0; seed < static_cast<std::size_t>(height) * kDpgWidth; ++seed) {
        if (!isWhite(seed) || label[seed] >= 0)
            continue;
        Area area;
        std::vector<std::size_t> todo = {seed};
        // A pixel is labelled when it is put on the list, not when it is taken off; so it gets
        // there once and is counted once.
        label[seed] = static_cast<int>(areas.size());
        while (!todo.empty()) {
            const std::size_t i = todo.back();
            todo.pop_back();
            const int x = static_cast<int>(i % kDpgWidth), y = static_cast<int>(i / kDpgWidth);
            ++area.pixels;
            area.left = std::min(area.left, x);
            area.right = std::max(area.right, x);
            area.top = std::min(area.top, y);
            area.bottom = std::max(area.bottom, y);
            const int nx[] = {x - 1, x + 1, x, x}, ny[] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                // Without the check of x, the right neighbour of column 255 would be column 0 of
                // the next row, and areas at opposite edges would merge.
                if (nx[k] < 0 || nx[k] >= kDpgWidth || ny[k] < 0 || ny[k] >= height)
                    continue;
                const std::size_t n = static_cast<std::size_t>(ny[k]) * kDpgWidth + nx[k];
                if (isWhite(n) && label[n] < 0) {
                    label[n] = label[seed];
                    todo.push_back(n);
                }
            }
        }
        areas.push_back(area);
    }
    // Size is enough to tell them apart: the circle covers about 28 times the area of the square,
    // in whatever way the picture is scaled.
    std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) { return a.pixels > b.pixels; });
    CircleShape shape;
    if (areas.empty())
        return shape;
    const Area& circle = areas[0];
    shape.width = circle.right - circle.left + 1;
    shape.height = circle.bottom - circle.top + 1;
    if (areas.size() > 1) {
        const Area& square = areas[1];
        // Compared with the middle of the circle, so a picture turned by 180 degrees, with its
        // square at the lower right, is not upright. With a single area, upright stays false.
        shape.upright = square.right < (circle.left + circle.right) / 2 && square.bottom < (circle.top + circle.bottom) / 2;
    }
    return shape;
}

}  // namespace playback
