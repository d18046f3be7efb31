// Which subtitle file an encode draws and in which encoding the encoder reads
// it: the encoding of the file's bytes whatever the setting says, a UTF-8
// copy when they are not valid in the setting, and in "auto" a subtitle file
// of the same name beside the video.
#include "common/TestEnv.h"
#include "encoder/SubtitleFile.h"
#include "unit/StderrCapture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using Encoder::chooseSubtitleFile;
using Encoder::sameNameSubtitle;
using Encoder::subtitleEncoding;
using testenv::TempDir;

namespace {

// The accented letters take two bytes and the apostrophe (e2 80 99) takes three, so both lengths
// are covered.
const std::string kUtf8 = "1\r\n00:00:00,000 --> 00:00:02,000\r\nCaf\xc3\xa9 \xc3\xa0 l\xe2\x80\x99\xc3\xa9t\xc3\xa9\r\n\r\n";
// Bytes 92 and 85 are an apostrophe and an ellipsis in this code page but control codes in
// ISO-8859-1. The letter e is written \x65 because a plain e after \xe9 would be read as another
// hex digit.
const std::string kCp1252 = "1\r\n00:00:00,000 --> 00:00:02,000\r\nO\xf9 est la biblioth\xe8que ? D\xe9j\xe0 "
                            "ferm\xe9\x65, \xe0 cause de l\x92\xe9t\xe9\x85\r\n\r\n";
// The spoken line of the sample above in UTF-8, without the number and times, to be searched for
// in the converted copy.
const std::string kCp1252Text = "O\xc3\xb9 est la biblioth\xc3\xa8que ? D\xc3\xa9j\xc3\xa0 ferm\xc3\xa9\x65, "
                                "\xc3\xa0 cause de l\xe2\x80\x99\xc3\xa9t\xc3\xa9\xe2\x80\xa6";
// Almost every letter is a byte above 0x7f, and in an order that is not valid UTF-8.
const std::string kCp1251 = "1\r\n00:00:00,000 --> 00:00:02,000\r\n\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea "
                            "\xe4\xe5\xeb\xe0? \xc2\xf1\xb8 \xf5\xee\xf0\xee\xf8\xee.\r\n\r\n";

// The text in UTF-16 without a byte order mark (characters of the
// multilingual plane only), little- or big-endian.
std::string unmarkedUtf16(const std::string& utf8, bool littleEndian)
{
    // Decodes one character per turn and writes it as two bytes. The input must be valid UTF-8,
    // since the following bytes are read without a check.
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // The first byte gives the length. Four-byte characters are not handled, as they would
        // need a surrogate pair.
        const int length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : 3;
        // Keeps the payload bits of the first byte; each following byte then adds six. For c3 a9:
        // 0xc3 & 0x1f = 3, then (3 << 6) | 0x29 = 0xe9. For e4 b8 80 the steps are 4, 0x138 and
        // 0x4e00.
        unsigned code = length == 1 ? byte : length == 2 ? byte & 0x1f : byte & 0x0f;
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        i += length;
        const char low = static_cast<char>(code & 0xff), high = static_cast<char>(code >> 8);
        // U+00E9 comes out as e9 00 in little-endian order and as 00 e9 in big-endian.
        out += littleEndian ? low : high;
        out += littleEndian ? high : low;
    }
    return out;
}

// Chinese subtitles: U+4E00 has a NUL low byte, the times and line ends NUL high bytes.
const std::string kChinese = "1\r\n00:00:00,000 --> 00:00:02,000\r\n\xe4\xb8\x80\xe4\xba\x9b\xe4\xb8\xad\xe6\x96"
                             "\x87\xe5\xad\x97\xe5\xb9\x95\r\n\r\n";

// An empty setting means that none is given, and an empty expected value means that the bytes are
// not text at all.
struct EncodingCase {
    const char* what;
    std::string bytes;
    std::string setting;
    std::optional<std::string> expected;
};

}  // namespace

// The setting is kept, in its own spelling, as long as it can read the bytes. Valid UTF-8 that
// isn't plain ASCII is the exception: it wins over a single-byte setting, which would accept the
// bytes but show wrong letters.
TEST(SubtitleEncoding, TheBytesDecideWhereTheSettingCannotReadThem)
{
    // The lengths are given because the text holds NUL bytes, at which a plain string literal
    // would end.
    const std::string utf16 = std::string("\xff\xfe", 2) + std::string("1\0\n\0", 4);
    // CP1252 bytes under ISO-8859-15 keep that setting, since it has a meaning for each byte,
    // while a name iconv doesn't know counts as unable to read them. The Chinese rows guard
    // against telling the byte order by NUL bytes at one side only.
    const EncodingCase cases[] = {
        {"ASCII, setting UTF-8", "1\nHello\n", "UTF-8", "UTF-8"},
        {"ASCII, no setting", "1\nHello\n", "", ""},
        {"UTF-8, setting UTF-8", kUtf8, "UTF-8", "UTF-8"},
        {"UTF-8, setting spelt utf8", kUtf8, "utf8", "utf8"},
        {"UTF-8, setting WINDOWS-1252", kUtf8, "WINDOWS-1252", "UTF-8"},
        {"UTF-8, setting ISO-8859-1", kUtf8, "ISO-8859-1", "UTF-8"},
        {"UTF-8, no setting", kUtf8, "", "UTF-8"},
        {"CP1252, setting UTF-8", kCp1252, "UTF-8", "WINDOWS-1252"},
        {"CP1252, setting CP1252", kCp1252, "CP1252", "CP1252"},
        {"CP1252, setting ISO-8859-15", kCp1252, "ISO-8859-15", "ISO-8859-15"},
        {"CP1252, setting unknown to iconv", kCp1252, "NO-SUCH-ENCODING", "WINDOWS-1252"},
        {"CP1251, setting UTF-8", kCp1251, "UTF-8", "WINDOWS-1251"},
        {"UTF-16 with its mark", utf16, "UTF-8", "UTF-16"},
        {"UTF-16LE without a mark", unmarkedUtf16(kUtf8, true), "UTF-8", "UTF-16LE"},
        {"UTF-16BE without a mark", unmarkedUtf16(kUtf8, false), "UTF-8", "UTF-16BE"},
        {"Chinese in UTF-16LE without a mark", unmarkedUtf16(kChinese, true), "UTF-8", "UTF-16LE"},
        {"Chinese in UTF-16BE without a mark", unmarkedUtf16(kChinese, false), "", "UTF-16BE"},
        {"valid in no single-byte table but Latin-1", "1\n\x81\x8d\x8f\x90\x9d\n", "UTF-8", "ISO-8859-1"},
        {"binary (a VobSub picture file)", std::string("\0\0\1\xba\x44", 5), "UTF-8", std::nullopt},
    };
    for (const EncodingCase& c : cases)
        EXPECT_EQ(subtitleEncoding(c.bytes, c.setting), c.expected) << c.what;
}

// Files are added one after another and none is removed, so each later expectation also shows
// which extension goes before the ones already there: .srt, then .ass, then .txt.
TEST(SubtitleFile, SameNameBesideTheVideo)
{
    TempDir dir;
    const std::string video = dir.file("movie.mp4");
    testenv::writeFile(video, "");
    EXPECT_EQ(sameNameSubtitle(video), std::nullopt) << "nothing beside it";

    testenv::writeFile(dir.file("other.srt"), kUtf8);
    testenv::writeFile(dir.file("movie.en.srt"), kUtf8);
    // The extension alone would match; it is the NUL bytes of the content that rule the file out.
    testenv::writeFile(dir.file("movie.sub"), std::string("\0\0\1\xba", 4));  // VobSub pictures, no text
    EXPECT_EQ(sameNameSubtitle(video), std::nullopt) << "other names and picture subtitles are no match";

    testenv::writeFile(dir.file("movie.TXT"), kUtf8);
    EXPECT_EQ(sameNameSubtitle(video), dir.file("movie.TXT")) << "the extension in any case";
    testenv::writeFile(dir.file("movie.ass"), kUtf8);
    EXPECT_EQ(sameNameSubtitle(video), dir.file("movie.ass"));
    testenv::writeFile(dir.file("movie.srt"), kUtf8);
    EXPECT_EQ(sameNameSubtitle(video), dir.file("movie.srt")) << ".srt comes first";
}

// Gives each test fresh default settings, a temporary folder for the program's work and a separate
// folder for the user's files, so that a copy can be told from its original by where it lies.
class ChosenSubtitles : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = Settings::defaults();
        // Points the setting at the same folder as work_, so copies end up where the tests look
        // for them.
        settings.other_temporary = tmp_.path();
        settings.subtitles_encoding = "UTF-8";
    }
    Settings settings;
    // Must stay declared before work_: members are built in this order and destroyed in reverse,
    // so the folder exists when work_ takes its path and outlives it.
    TempDir tmp_, dir_;
    WorkFiles work_{tmp_.path()};
};

// Follows the copy from its making to its removal: right name, right text, right folder, original
// unchanged, and gone once the value is.
TEST_F(ChosenSubtitles, AFileInAnotherEncodingReachesTheEncoderAsUtf8)
{
    const std::string file = dir_.file("film, part 1.srt");
    testenv::writeFile(file, kCp1252);
    settings.subtitles_source = SubtitleSource::File;
    settings.subtitles_file = file;
    // Has to be in place before the choice is made, because the warning is written during that
    // call.
    StderrCapture log;
    std::string copyFolder;
    {
        // The inner block ends the life of this value, and with it the copy, so that the removal
        // can be checked afterwards.
        const Encoder::SubtitleFile chosen = chooseSubtitleFile(work_, Source::parse(dir_.file("film.mkv")), settings);
        EXPECT_EQ(chosen.encoding, "UTF-8");
        // Stops the test here if no copy was made, as the checks below would then look at the
        // user's own file.
        ASSERT_NE(chosen.path, file);
        EXPECT_EQ(fs::path(chosen.path).filename(), "film, part 1.srt") << "the copy keeps the name";
        const std::string text = testenv::readFile(chosen.path);
        EXPECT_NE(text.find(kCp1252Text), std::string::npos) << text;
        EXPECT_EQ(testenv::readFile(file), kCp1252) << "the user's file is left alone";
        copyFolder = fs::path(chosen.path).parent_path().string();
        // A prefix test: the copy's folder must start with the path of the temporary folder.
        EXPECT_EQ(copyFolder.rfind(tmp_.path(), 0), 0u) << "in the temporary folder";
    }
    EXPECT_FALSE(fs::exists(copyFolder)) << "the copy goes with the last value that holds it";
    EXPECT_NE(log.text().find("WARNING: The subtitles file " + file +
                              " is read as WINDOWS-1252 text instead of UTF-8."),
              std::string::npos)
        << log.text();
}

// The bytes are made from kUtf8, so the copy must match that constant exactly, with its line ends
// kept and no byte order mark added.
TEST_F(ChosenSubtitles, UnmarkedUtf16ReachesTheEncoderAsUtf8)
{
    const std::string file = dir_.file("film.srt");
    testenv::writeFile(file, unmarkedUtf16(kUtf8, true));
    settings.subtitles_source = SubtitleSource::File;
    settings.subtitles_file = file;
    StderrCapture log;
    const Encoder::SubtitleFile chosen = chooseSubtitleFile(work_, Source::parse(dir_.file("film.mkv")), settings);
    EXPECT_NE(chosen.path, file);
    EXPECT_EQ(chosen.encoding, "UTF-8");
    EXPECT_EQ(testenv::readFile(chosen.path), kUtf8);
    EXPECT_NE(log.text().find("WARNING: The subtitles file " + file + " is read as UTF-16LE text instead of UTF-8."),
              std::string::npos)
        << log.text();
}

// The limit holds on both ways to a file: named in the settings, or found beside the video by its
// name.
TEST_F(ChosenSubtitles, AFileTooLargeToBeSubtitlesIsRefusedByItsName)
{
    const std::string video = dir_.file("film.mkv");
    testenv::writeFile(video, "");
    const std::string file = dir_.file("film.srt");
    testenv::writeFile(file, kUtf8);
    // One byte over the limit, 67108865 bytes. The message says 65 MB because the size is rounded
    // up; rounded down it would read as 64 MB, within the limit it names.
    fs::resize_file(file, (64u << 20) + 1);  // sparse: nothing is written
    const std::string refusal = "The subtitles file " + file + " is too large: 65 MB, where a subtitles file has at "
                                "most 64 MB.";
    // With "auto" the file is found because film.srt lies beside film.mkv; with "file" it comes
    // from subtitles_file.
    for (const char* setting : {"file", "auto"}) {
        settings.subtitles_source = Choice<SubtitleSource>(setting);
        settings.subtitles_file = file;
        EXPECT_EQ(testenv::errorOf([&] { chooseSubtitleFile(work_, Source::parse(video), settings); }), refusal) << setting;
    }
    // The limit itself is allowed. "(no error)" is what errorOf returns when nothing is thrown.
    fs::resize_file(file, 64u << 20);
    EXPECT_EQ(testenv::errorOf([&] { Encoder::checkSubtitleSize(file); }), "(no error)") << "64 MiB is the most";
}

// With nothing to convert, the encoder gets the user's own path, no copy is made and no warning is
// logged.
TEST_F(ChosenSubtitles, AFileTheSettingReadsIsHandedOverAsItIs)
{
    const std::string file = dir_.file("film.srt");
    testenv::writeFile(file, kUtf8);
    settings.subtitles_source = SubtitleSource::File;
    settings.subtitles_file = file;
    StderrCapture log;
    const Encoder::SubtitleFile chosen = chooseSubtitleFile(work_, Source::parse(dir_.file("film.mkv")), settings);
    EXPECT_EQ(chosen.path, file);
    EXPECT_EQ(chosen.encoding, "UTF-8");
    EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
}

// Only "auto" with a video file finds movie.srt. The disc row names as its device the very folder
// that holds the file, and still gets nothing, as a disc has no file name to match.
TEST_F(ChosenSubtitles, EachSourceSetting)
{
    const std::string video = dir_.file("movie.mkv");
    testenv::writeFile(video, "");
    testenv::writeFile(dir_.file("movie.srt"), kUtf8);
    struct Case {
        const char* source;
        std::string media;
        std::string path;
    } cases[] = {
        {"auto", video, dir_.file("movie.srt")},
        {"auto", "dvd://1 -dvd-device " + dir_.path(), ""},
        {"sid", video, ""},
        {"disable", video, ""},
    };
    for (const Case& c : cases) {
        // Built from the word, the way a stored setting arrives, and not from the enum value.
        settings.subtitles_source = Choice<SubtitleSource>(c.source);
        const Encoder::SubtitleFile chosen = chooseSubtitleFile(work_, Source::parse(c.media), settings);
        EXPECT_EQ(chosen.path, c.path) << c.source << " " << c.media;
        // The encoding from the settings is passed on even when there is no file to draw.
        EXPECT_EQ(chosen.encoding, "UTF-8") << c.source << " " << c.media;
    }
}
