// The DPG header: layout of every version, reading it back, its text form and
// the DPG file test.
#include "common/TestEnv.h"
#include "core/RuvixError.h"
#include "dpg/DpgHeader.h"
#include "encoder/PlayerCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <limits>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

using testenv::errorOf;

namespace {

// Reads a signed little-endian number. The top byte is made unsigned before the shift, because as
// an int a byte of 0x80 or more would be shifted into the sign bit. The at() calls turn a header
// that is too short into an exception instead of a read past its end.
std::int32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::int32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
                                     (static_cast<std::uint32_t>(b.at(at + 3)) << 24));
}

// setSizes takes the video size before the audio size, although the audio block comes first in the
// file. The GOP size is passed only from version 2 on, the first version whose header has fields
// for it.
DpgHeader sampleHeader(int version)
{
    DpgHeader h;
    h.setAudio("vorbis", 44100);
    h.setVideo(1234, 20, 2);
    h.setSizes(version, 50000, 3000, version >= 2 ? 80 : 0);
    return h;
}

}  // namespace

TEST(DpgHeaderTest, LengthsAndOffsetsPerVersion)
{
    struct Case {
        int version, length;
        std::int64_t audioStart;
    };
    // Sound normally starts right behind the header. In version 4 the thumbnail block lies between
    // them, so the start is 52 + 98304 = 98356.
    const Case cases[] = {{0, 36, 36}, {1, 40, 40}, {2, 48, 48}, {3, 48, 48}, {4, 52, 98356}};
    testenv::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        DpgHeader h = sampleHeader(c.version);
        EXPECT_EQ(DpgHeader::headerLength(c.version), c.length);
        EXPECT_EQ(h.audioStart, c.audioStart);
        EXPECT_EQ(h.videoStart, c.audioStart + 3000);
        // The blocks follow each other as audio, video, GOP, so each start is the one before plus
        // that block's size. The GOP start is computed for versions 0 and 1 too, though their
        // headers do not store it.
        EXPECT_EQ(h.gopStart, c.audioStart + 3000 + 50000);
        EXPECT_EQ(h.hasThumb, c.version == 4);

        const std::string path = dir.file("h" + std::to_string(c.version));
        h.toFile(path);
        const auto bytes = testenv::readBytes(path);
        // toFile writes the header alone. For version 4 the file therefore has 52 bytes, although
        // audioStart already counts the thumbnail block that has to be put in behind it.
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(c.length));
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "DPG" + std::to_string(c.version));
        EXPECT_EQ(le32(bytes, 4), 1234);
        // The frame rate is the second byte of this group, so as a little-endian number 20 reads
        // as 20 * 256 = 5120.
        EXPECT_EQ(le32(bytes, 8), 20 * 256);  // reserved byte, fps, reserved word
        EXPECT_EQ(le32(bytes, 12), 44100);
        // 3 is the code that setAudio stores for vorbis.
        EXPECT_EQ(le32(bytes, 16), 3);
        EXPECT_EQ(le32(bytes, 20), c.audioStart);
        EXPECT_EQ(le32(bytes, 24), 3000);
        EXPECT_EQ(le32(bytes, 28), c.audioStart + 3000);
        EXPECT_EQ(le32(bytes, 32), 50000);
        // The pixel format sits at byte 36 in version 1. From version 2 on the GOP start and size
        // take bytes 36 to 43 and push it to byte 44.
        if (c.version == 1) {
            EXPECT_EQ(le32(bytes, 36), 2);
        }
        if (c.version >= 2) {
            EXPECT_EQ(le32(bytes, 36), c.audioStart + 53000);
            EXPECT_EQ(le32(bytes, 40), 80);
            EXPECT_EQ(le32(bytes, 44), 2);
        }
        if (c.version == 4) {
            // The tag fills bytes 48 to 51 and ends the header.
            EXPECT_EQ(std::string(bytes.begin() + 48, bytes.end()), "THM0");
        }
    }
    // Versions 2 and 3 differ only in the digit.
    auto v2 = testenv::readBytes(dir.file("h2")), v3 = testenv::readBytes(dir.file("h3"));
    // With the digit made equal, the comparison covers each remaining byte of both headers.
    v2[3] = '3';
    EXPECT_EQ(v2, v3);
}

TEST(DpgHeaderTest, RoundTripKeepsWhatTheVersionStores)
{
    testenv::TempDir dir;
    for (int version = 0; version <= 4; ++version) {
        SCOPED_TRACE(version);
        DpgHeader h;
        h.setAudio("libgsm", 22050);
        // The largest 32-bit frame count and the lowest signed byte show that neither value is cut
        // or loses its sign on the way through the file.
        h.setVideo(std::numeric_limits<std::int32_t>::max(), -128, 1);
        h.setSizes(version, 123456, 7890, version >= 2 ? 16 : 0);
        const std::string path = dir.file("h.dpg");
        h.toFile(path);

        DpgHeader back(path);
        EXPECT_EQ(back.version, version);
        EXPECT_EQ(back.frames, h.frames);
        EXPECT_EQ(back.fps, -128);
        EXPECT_EQ(back.audioSampleRate, 22050);
        EXPECT_EQ(back.audioCodecOrChannels, 1);
        EXPECT_EQ(back.audioStart, h.audioStart);
        EXPECT_EQ(back.audioSize, 7890);
        EXPECT_EQ(back.videoStart, h.videoStart);
        EXPECT_EQ(back.videoSize, 123456);
        // A field that the version does not store comes back as 0, not as the value the writing
        // header held: h.gopStart is set for version 0 as well, but is lost in the file.
        EXPECT_EQ(back.gopStart, version >= 2 ? h.gopStart : 0);
        EXPECT_EQ(back.gopSize, version >= 2 ? 16 : 0);
        // Version 0 has no pixel format field, so the 1 set above is not kept.
        EXPECT_EQ(back.pixelFormat, version >= 1 ? 1 : 0);
        EXPECT_EQ(back.hasThumb, version == 4);
    }
}

TEST(DpgHeaderTest, TextForm)
{
    testenv::TempDir dir;
    // The pixel format 2 of the sample header is not stored in version 0 and reads back as 0,
    // hence RGB15 in the text. The file ends behind the header, so there is no sound to count
    // channels in and the text falls back to 2.
    sampleHeader(0).toFile(dir.file("v0.dpg"));
    EXPECT_EQ(DpgHeader(dir.file("v0.dpg")).toString(),
              "DPG Version: 0\n"
              "Video Codec: mpg1\n"
              "Frames Per Second: 20\n"
              "Pixel Format: RGB15\n"
              "Size: 50000 bytes, 1234 frames\n"
              "\n"
              "Audio Codec: vorbis\n"
              "Audio Frequency: 44100 Hz, 2 channels\n"
              "Size: 3000 bytes\n"
              "\n"
              "GOP Size: 0 bytes");

    DpgHeader v4 = sampleHeader(4);
    v4.setAudio("libgsm", 22050);
    // setAudio stored code 1 for libgsm. Code 2 also means libgsm, with two channels, so it has to
    // be set after that call or it would be overwritten.
    v4.audioCodecOrChannels = 2;
    v4.pixelFormat = 3;
    v4.toFile(dir.file("v4.dpg"));
    const std::string text = DpgHeader(dir.file("v4.dpg")).toString();
    EXPECT_NE(text.find("\nPixel Format: RGB24\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nAudio Codec: libgsm\nAudio Frequency: 22050 Hz, 2 channels\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nGOP Size: 80 bytes\nEmbedded Thumbnail"), std::string::npos) << text;
    // The newline and the 18 characters of the two words make 19, so the text ends here without a
    // final newline.
    EXPECT_EQ(text.substr(text.size() - 19), "\nEmbedded Thumbnail");

    struct Codes {
        std::int64_t pixel, audio;
        const char *pixelName, *audioLine;
    };
    // Codes outside the known range still give text: pixel format 7 is shown like 3, as RGB24, and
    // sound code 7 as unknown with 2 channels.
    const Codes codes[] = {{1, 0, "RGB18", "Audio Codec: mp2\nAudio Frequency: 32000 Hz, 2 channels"},
                           {2, 1, "RGB21", "Audio Codec: libgsm\nAudio Frequency: 32000 Hz, 1 channel"},
                           {7, 7, "RGB24", "Audio Codec: unknown\nAudio Frequency: 32000 Hz, 2 channels"}};
    for (const Codes& c : codes) {
        DpgHeader h;
        // Without arguments setAudio picks 32000 Hz, the rate in all three expected lines. It also
        // sets a codec, so the code under test is assigned afterwards.
        h.setAudio();
        h.pixelFormat = c.pixel;
        h.audioCodecOrChannels = c.audio;
        const std::string t = h.toString();
        EXPECT_NE(t.find(std::string("Pixel Format: ") + c.pixelName), std::string::npos) << t;
        EXPECT_NE(t.find(c.audioLine), std::string::npos) << t;
        EXPECT_EQ(t.find("Embedded"), std::string::npos);
    }
}

TEST(DpgHeaderTest, AudioCodecs)
{
    DpgHeader h;
    // These codes are what the header stores. libgsm gets the one-channel code here.
    const std::pair<const char*, int> codecs[] = {{"libgsm", 1}, {"mp2", 0}, {"vorbis", 3}};
    for (auto [name, code] : codecs) {
        h.setAudio(name, 44100);
        EXPECT_EQ(h.audioCodecOrChannels, code);
        EXPECT_EQ(h.audioSampleRate, 44100);
    }
    EXPECT_EQ(errorOf([&] { h.setAudio("mp3"); }), "mp3 is not a valid DPG audio codec");
}

// Each bad value is tried on a new path and on an existing file. Both must be left alone, so
// toFile has to check all values before it opens the file: opening for writing first would create
// the one and empty the other.
TEST(DpgHeaderTest, ValuesThatDoNotFitProduceNoHeader)
{
    testenv::TempDir dir;
    // 2^31 is the first value above the signed 32-bit range, and -2^31 is the last one inside it.
    const std::int64_t big = std::int64_t{1} << 31;
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, which is why the cases
        // spell out 2^31 instead of using the constant above.
        void (*change)(DpgHeader&);
    };
    // In the GOP start case both sizes fit by themselves; only their sum does not. The version 2
    // header is 48 bytes long, so the start becomes 48 + 10 + 2^31 - 20 = 2^31 + 38.
    const Case cases[] = {
        {"fps 128", [](DpgHeader& h) { h.fps = 128; }},
        {"fps -129", [](DpgHeader& h) { h.fps = -129; }},
        {"frames", [](DpgHeader& h) { h.frames = -(std::int64_t{1} << 31) - 1; }},
        {"video size", [](DpgHeader& h) { h.setSizes(4, std::int64_t{1} << 31, 10, 8); }},
        {"gop start", [](DpgHeader& h) { h.setSizes(2, (std::int64_t{1} << 31) - 20, 10, 8); }},
        {"sample rate", [](DpgHeader& h) { h.audioSampleRate = std::int64_t{1} << 40; }},
        {"pixel format", [](DpgHeader& h) { h.pixelFormat = -(std::int64_t{1} << 32); }},
        {"no version", [](DpgHeader& h) { h.version.reset(); }},
        {"version 5", [](DpgHeader& h) { h.version = 5; }},
    };
    for (const Case& c : cases) {
        DpgHeader h = sampleHeader(2);
        // The change stands outside the checks below and must not throw: setSizes accepts sizes
        // that are too large, and only toFile refuses them.
        c.change(h);
        const std::string fresh = dir.file(std::string("fresh-") + c.name);
        EXPECT_THROW(h.toFile(fresh), RuvixError) << c.name;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << c.name;

        const std::string existing = dir.file("existing");
        testenv::writeFile(existing, "old contents");
        EXPECT_THROW(h.toFile(existing), RuvixError) << c.name;
        EXPECT_EQ(testenv::readFile(existing), "old contents") << c.name;
    }
    // The limits themselves fit.
    DpgHeader h = sampleHeader(2);
    h.fps = 127;
    // The size is assigned directly, so the GOP start is not computed again and stays small.
    // Through setSizes this video size would push the GOP start over the limit.
    h.videoSize = big - 1;
    h.frames = -big;
    EXPECT_NO_THROW(h.toFile(dir.file("limits")));
    EXPECT_EQ(DpgHeader(dir.file("limits")).videoSize, big - 1);
    // An unknown version is refused by setSizes itself, since the block starts depend on the
    // header length of the version.
    EXPECT_THROW(h.setSizes(9, 1, 1), RuvixError);
    // The folder does not exist either, yet the message is about the value: the range check comes
    // before the attempt to open the file.
    EXPECT_EQ(errorOf([] {
                  DpgHeader x = sampleHeader(0);
                  x.fps = 300;
                  x.toFile("/nonexistent-folder/x");
              }),
              "The value 300 of fps does not fit in a DPG header");
}

TEST(DpgHeaderTest, BadFilesAreClearErrors)
{
    testenv::TempDir dir;
    sampleHeader(4).toFile(dir.file("full"));
    const std::string full = testenv::readFile(dir.file("full"));
    struct Case {
        const char* name;
        std::string content;
        const char* message;  // after the file name
    };
    // Version 4 needs 52 bytes. A cut at 40 loses numbers as well as the tag, a cut at 48 only the
    // tag, and both count as truncated. The bare three letters are truncated too, because the
    // start is right as far as it goes, while an empty file or a wrong fourth character makes the
    // file invalid.
    const Case cases[] = {
        {"empty", "", " is not a valid DPG file"},
        {"text", "Hello, this is not a movie at all, just some text.\n", " is not a valid DPG file"},
        {"magic only", "DPG", " is a truncated DPG file"},
        {"version 4 cut", full.substr(0, 40), " is a truncated DPG file"},
        {"version 4 without tag", full.substr(0, 48), " is a truncated DPG file"},
        {"unknown version digit", "DPG7" + full.substr(4), " is not a valid DPG file"},
        {"garbage after magic", "DPG\xff" + std::string(60, '\x7f'), " is not a valid DPG file"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        testenv::writeFile(path, c.content);
        EXPECT_EQ(errorOf([&] { DpgHeader h(path); }), path + c.message) << c.name;
    }

    // Garbage fields behind a valid start are read as they are.
    testenv::writeFile(dir.file("noise"), "DPG2" + std::string(44, '\xff'));
    // The 48 bytes are a complete version 2 header with all numbers -1. The block starts and sizes
    // are negative as well, so neither reading the file nor making the text may rely on them being
    // usable.
    DpgHeader noise(dir.file("noise"));
    EXPECT_EQ(noise.frames, -1);
    EXPECT_EQ(noise.fps, -1);
    EXPECT_EQ(noise.videoSize, -1);
    EXPECT_FALSE(noise.toString().empty());
    // A version-4 header with another tag has no thumbnail.
    testenv::writeFile(dir.file("notag"), full.substr(0, 48) + "THM1");
    // Here a foreign tag only clears hasThumb. DpgThumbnail refuses such a file instead.
    EXPECT_FALSE(DpgHeader(dir.file("notag")).hasThumb);
}

TEST(DpgHeaderTest, FilesThatCannotBeOpenedGiveTheSystemError)
{
    testenv::TempDir dir;
    // Turns the outcome of a call into an error number that can be compared. 0 means that nothing
    // was thrown, and an exception of another type leaves the lambda and fails the test.
    auto code = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::system_error& e) {
            return e.code().value();
        }
        return 0;
    };
    const std::string missing = dir.file("missing.dpg");
    EXPECT_EQ(code([&] { DpgHeader h(missing); }), ENOENT);
    EXPECT_EQ(code([&] { DpgHeader::getVersionFromFile(missing); }), ENOENT);
    // On Linux a folder can be opened for reading and fails only at the first read, so the error
    // of the read has to be reported as well as that of the open.
    EXPECT_EQ(code([&] { DpgHeader h(dir.path()); }), EISDIR);
    EXPECT_EQ(code([&] { DpgHeader::getVersionFromFile(dir.path()); }), EISDIR);
    EXPECT_EQ(code([&] { sampleHeader(1).toFile(dir.path()); }), EISDIR);
    EXPECT_EQ(code([&] { sampleHeader(1).toFile(dir.file("no/such/folder.dpg")); }), ENOENT);
    try {
        DpgHeader h(missing);
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }

    sampleHeader(1).toFile(dir.file("locked.dpg"));
    // Root may read a file of mode 0, so the EACCES checks below hold only for an ordinary user.
    const testenv::AsOrdinaryUser user(dir.path());
    chmod(dir.file("locked.dpg").c_str(), 0);
    EXPECT_EQ(code([&] { DpgHeader h(dir.file("locked.dpg")); }), EACCES);
    EXPECT_EQ(code([&] { DpgHeader::getVersionFromFile(dir.file("locked.dpg")); }), EACCES);
}

TEST(DpgHeaderTest, VersionFromFile)
{
    testenv::TempDir dir;
    const std::string video = dir.file("clip.mpg");
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.3", video});
    struct Case {
        const char* name;
        std::string content;
        std::optional<int> version;
    };
    // Four bytes are enough here: "DPG0" alone gives version 0, although it is far too short for a
    // header. Three bytes give no version and no error, whereas the DpgHeader constructor throws
    // for the same content.
    const Case cases[] = {
        {"DPG0", "DPG0", 0},
        {"DPG4", "DPG4 and more", 4},
        {"empty", "", std::nullopt},
        {"three bytes", "DPG", std::nullopt},
        {"lower case", "dpg4xxxx", std::nullopt},
        {"digit 5", "DPG5xxxx", std::nullopt},
        {"not a digit", "DPGx", std::nullopt},
    };
    for (const Case& c : cases) {
        testenv::writeFile(dir.file(c.name), c.content);
        EXPECT_EQ(DpgHeader::getVersionFromFile(dir.file(c.name)), c.version) << c.name;
    }
    // A real film in another format is an ordinary answer without a version, not an error.
    EXPECT_EQ(DpgHeader::getVersionFromFile(video), std::nullopt);
    // Disc sources never reach the header's file system check.
    for (const char* source : {"dvd://1 -dvd-device /dev/nonexistent", "vcd://2 -cdrom-device /dev/nonexistent",
                               "vcd://1"})
        EXPECT_FALSE(PlayerCommands::isDpgFile(Source::parse(source))) << source;
}

// The header has no channel field for MP2 and Vorbis: the count comes from
// the sound stream itself.
TEST(DpgHeaderTest, ChannelsReadFromTheSoundStream)
{
    const std::vector<std::uint8_t> monoMp2 = {0x00, 0x00, 0xFF, 0xFD, 0x88, 0xC4, 0x11};  // after two bytes of junk
    const std::vector<std::uint8_t> stereoMp2 = {0xFF, 0xFD, 0x88, 0x04};
    std::vector<std::uint8_t> vorbis = {'O', 'g', 'g', 'S', 0, 2, 1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 1, 0x00, 0x7D};
    const std::vector<std::uint8_t> noise = {0x12, 0x34, 0x56, 0x78, 0x9A};
    // For codes 1 and 2 the code itself is the channel count, so even noise gives an answer. For 0
    // and 3 the count has to be found in the bytes, and without a recognisable start, or without
    // bytes, there is none.
    const struct {
        int codec;
        std::vector<std::uint8_t> bytes;
        std::optional<int> channels;
    } cases[] = {
        {0, monoMp2, 1}, {0, stereoMp2, 2}, {3, vorbis, 1}, {1, noise, 1}, {2, noise, 2}, {0, noise, std::nullopt},
        {3, noise, std::nullopt}, {0, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DpgHeader::channelsOfStream(c.codec, c.bytes.data(), c.bytes.size()), c.channels) << c.codec;

    // A mono MP2 DPG says "1 channel" in its text, read back from the file.
    testenv::TempDir dir;
    DpgHeader h = sampleHeader(2);
    h.setAudio("mp2", 32000);
    // The audio size has to be set for the header to point at a sound block. Four bytes are the
    // length of the stereo sample above, from which a count can already be read.
    h.setSizes(2, 100, 4, 0);
    h.toFile(dir.file("mono.dpg"));
    std::string file = testenv::readFile(dir.file("mono.dpg"));
    // In version 2 the sound starts at byte 48, right where the header ends, so nothing is added
    // here. If the start lay further back, the gap would be filled with zeros and the sound would
    // still land in the right place.
    file.resize(static_cast<std::size_t>(DpgHeader(dir.file("mono.dpg")).audioStart), '\0');
    // The two bytes of junk are left out, so the sound block begins directly with the frame.
    file += std::string(monoMp2.begin() + 2, monoMp2.end()) + std::string(100, '\0');
    testenv::writeFile(dir.file("mono.dpg"), file);
    const DpgHeader back(dir.file("mono.dpg"));
    // The constructor reads the count along with the header, so toString needs no further access
    // to the file.
    EXPECT_EQ(back.soundChannels, 1);
    EXPECT_NE(back.toString().find("Audio Frequency: 32000 Hz, 1 channel"), std::string::npos) << back.toString();
}
