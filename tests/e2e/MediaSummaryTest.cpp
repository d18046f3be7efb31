// The summary of Media Info from what the real tools learn about a real clip:
// two sound tracks in different languages and a subtitle track.
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "encoder/MediaSummary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using Encoder::SummaryLine;

namespace Encoder {
inline void PrintTo(const SummaryLine& line, std::ostream* out)
{
    *out << '{' << line.label << " | " << line.value << '}';
}
}  // namespace Encoder

namespace {

TEST(MediaSummaryOfAClip, NamesEveryTrackWithItsLanguage)
{
    testenv::TempDir dir;
    const std::string clip = fixtures::twoLanguageClip(dir.path());

    const Encoder::SourceInfo info = Encoder::probeSource(Source::parse(clip));
    const std::vector<SummaryLine> lines = Encoder::mediaSummary(info, Encoder::sourceFileSize(Source::parse(clip)));
    ASSERT_EQ(lines.size(), 7u) << Encoder::summaryText(lines);
    EXPECT_EQ(lines[0], (SummaryLine{"Length", "0:03"}));
    EXPECT_EQ(lines[1].label, "Size");
    EXPECT_TRUE(lines[1].value.ends_with("\u00a0kB")) << lines[1].value;
    EXPECT_EQ(lines[2], (SummaryLine{"Container", "matroska,webm"}));
    EXPECT_EQ(lines[3], (SummaryLine{"Video", "mpeg4, 160\u00d7120, 25 frames per second"}));
    EXPECT_EQ(lines[4], (SummaryLine{"Sound track 1", "mp2, 48000 Hz, 2 channels, English"}));
    EXPECT_EQ(lines[5], (SummaryLine{"Sound track 2", "vorbis, 44100 Hz, 1 channel, French, \u201cCommentary\u201d"}));
    EXPECT_EQ(lines[6], (SummaryLine{"Subtitle track 1", "subrip, Spanish"}));

    // A file that is not there has no size; a disc has none either.
    EXPECT_EQ(Encoder::sourceFileSize(Source::parse(dir.file("gone.mkv"))), std::nullopt);
    // (Named by an existing file: a device cannot hold a blank.)
    const std::string device = dir.file("disc.iso");
    std::filesystem::copy_file(clip, device);
    EXPECT_EQ(Encoder::sourceFileSize(Source::parse("dvd://1 -dvd-device " + device)), std::nullopt);
    EXPECT_EQ(Encoder::sourceFileSize(Source::parse(clip)), std::filesystem::file_size(clip));
}

}  // namespace
