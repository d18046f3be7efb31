// The thirty settings, described once. Defaults, loading and saving walk this table.
#include "core/Globals.h"

namespace Globals {

int dpg_version;
std::string dpg_quality;
std::string dpg_vcddevice;
std::string dpg_dvddevice;
std::string other_output;
std::string other_temporary;
std::string other_thumbnail;
int other_previewsize;
bool video_keepaspect;
int video_width;
int video_track;
bool video_autotrack;
int video_height;
int video_bitrate;
int video_fps;
bool video_autofps;
int video_pixel;
std::string audio_codec;
int audio_track;
bool audio_autotrack;
int audio_bitrate_mp2;
int audio_bitrate_vorbis;
int audio_frequency;
bool audio_normalize;
bool audio_mono;
std::string subtitles_source;
int subtitles_track;
std::string subtitles_file;
std::string subtitles_font;
std::string subtitles_encoding;

namespace {

// Platform differences of the defaults live here and nowhere else.
#ifdef _WIN32
const std::string kVcdDevice = "D:";
const std::string kDvdDevice = "D:";
std::string defaultTemporary()
{
    const char* t = std::getenv("TEMP");
    return t ? t : "";
}
#else
const std::string kVcdDevice = "/dev/cdrom";
const std::string kDvdDevice = "/dev/dvd";
std::string defaultTemporary() { return "/tmp"; }
#endif

// The encoding used for file names; Linux file names are UTF-8.
std::string fileSystemEncoding() { return "utf-8"; }

}  // namespace

const std::vector<Setting>& settings()
{
    static const std::vector<Setting> table = {
        {"dpg_version", "GENERAL", &dpg_version, 4},
        {"dpg_quality", "GENERAL", &dpg_quality, std::string("normal")},
        {"dpg_vcddevice", "GENERAL", &dpg_vcddevice, kVcdDevice},
        {"dpg_dvddevice", "GENERAL", &dpg_dvddevice, kDvdDevice},
        {"other_output", "GENERAL", &other_output, std::string()},
        {"other_temporary", "GENERAL", &other_temporary, defaultTemporary()},
        {"other_thumbnail", "GENERAL", &other_thumbnail, std::string()},
        {"other_previewsize", "GENERAL", &other_previewsize, 10},
        {"video_keepaspect", "VIDEO", &video_keepaspect, false},
        {"video_width", "VIDEO", &video_width, 256},
        {"video_track", "VIDEO", &video_track, 0},
        {"video_autotrack", "VIDEO", &video_autotrack, true},
        {"video_height", "VIDEO", &video_height, 192},
        {"video_bitrate", "VIDEO", &video_bitrate, 288},
        {"video_fps", "VIDEO", &video_fps, 15},
        {"video_autofps", "VIDEO", &video_autofps, true},
        {"video_pixel", "VIDEO", &video_pixel, 3},
        {"audio_codec", "AUDIO", &audio_codec, std::string("mp2")},
        {"audio_track", "AUDIO", &audio_track, 0},
        {"audio_autotrack", "AUDIO", &audio_autotrack, true},
        {"audio_bitrate_mp2", "AUDIO", &audio_bitrate_mp2, 128},
        {"audio_bitrate_vorbis", "AUDIO", &audio_bitrate_vorbis, 128},
        {"audio_frequency", "AUDIO", &audio_frequency, 32000},
        {"audio_normalize", "AUDIO", &audio_normalize, false},
        {"audio_mono", "AUDIO", &audio_mono, false},
        {"subtitles_source", "SUBTITLES", &subtitles_source, std::string("auto")},
        {"subtitles_track", "SUBTITLES", &subtitles_track, 0},
        {"subtitles_file", "SUBTITLES", &subtitles_file, std::string()},
        {"subtitles_font", "SUBTITLES", &subtitles_font, std::string("Sans")},
        {"subtitles_encoding", "SUBTITLES", &subtitles_encoding, fileSystemEncoding()},
    };
    return table;
}

const std::vector<std::string>& sections()
{
    static const std::vector<std::string> names = {"GENERAL", "VIDEO", "AUDIO", "SUBTITLES"};
    return names;
}

void resetSettings()
{
    for (const Setting& s : settings()) {
        std::visit(
            [&](auto* var) {
                using T = std::remove_pointer_t<decltype(var)>;
                *var = std::get<T>(s.defaultValue);
            },
            s.variable);
    }
}

}  // namespace Globals
