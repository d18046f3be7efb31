/*
 * Turns a clip's name into a file: the lookup checks the object's own folder and, if the clip is
 * not there yet, hands the name's recipe to ffmpeg. The recipes use only generated pictures and
 * tones, so no media files are needed.
 */
#include "e2e/Clips.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace e2e {

namespace {

std::vector<std::string> recipe(const std::string& name, const std::string& path)
{
    auto video = [](const std::string& size, int seconds = 2) {
        return std::vector<std::string>{"-f", "lavfi", "-i",
                                        "testsrc=duration=" + std::to_string(seconds) + ":rate=25:size=" + size};
    };
    // Stops at "duration=" so that each recipe appends its seconds, which should match the
    // video's; "|" separates the channels, 440 Hz left and 660 Hz right.
    const std::string stereo = "aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):sample_rate=44100:duration=";
    std::vector<std::string> args;
    auto add = [&args](std::vector<std::string> more) { args.insert(args.end(), more.begin(), more.end()); };
    if (name == "stereo.mkv" || name == "wide.mkv" || name == "portrait.mkv") {
        add(video(name == "wide.mkv" ? "640x360" : name == "portrait.mkv" ? "240x320" : "320x240"));
        add({"-f", "lavfi", "-i", stereo + "2", "-c:v", "mpeg4", "-c:a", "mp2"});
    } else if (name == "mono.mp4") {
        add(video("320x240"));
        add({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=22050:duration=2", "-c:v", "mpeg4", "-c:a",
             "aac"});
    } else if (name == "surround.mkv") {
        add(video("320x240"));
        // One expression per channel: the fourth, a quiet 60 Hz tone, is the low-frequency one.
        add({"-f", "lavfi", "-i",
             "aevalsrc=sin(300*2*PI*t)|sin(400*2*PI*t)|sin(500*2*PI*t)|0.1*sin(60*2*PI*t)|sin(600*2*PI*t)|"
             "sin(700*2*PI*t):channel_layout=5.1:sample_rate=48000:duration=2",
             "-c:v", "mpeg4", "-c:a", "ac3"});
    } else if (name == "dvd.vob") {
        // A DVD-like MPEG-2 program stream.
        add(video("720x576"));
        add({"-f", "lavfi", "-i", stereo + "2", "-c:v", "mpeg2video", "-b:v", "2M", "-c:a", "ac3", "-ar",
             "48000", "-f", "vob"});
    } else if (name == "long.mkv") {
        // Long enough that its sound is still being encoded when the video is aborted.
        add(video("320x240", 12));
        add({"-f", "lavfi", "-i", stereo + "12", "-c:v", "mpeg4", "-c:a", "mp2"});
    } else if (name == "red.png") {
        // The colour source never ends by itself; the limit of one frame stops it.
        add({"-f", "lavfi", "-i", "color=c=red:size=640x480", "-frames:v", "1"});
    } else {
        throw std::runtime_error("no recipe for the clip " + name);
    }
    // Must stay last: testenv::ffmpeg shares a fixture between processes by its final argument.
    args.push_back(path);
    return args;
}

}  // namespace

// The path is good only while this object lives, since its folder goes with it.
std::string Clips::operator[](const std::string& name)
{
    std::string path = dir_.file(name);
    if (!std::filesystem::exists(path))
        testenv::ffmpeg(recipe(name, path));
    return path;
}

}  // namespace e2e
