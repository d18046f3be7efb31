#pragma once
// A DVD title or a chapter range of it, read as one piece.
//
// mencoder starts a chapter at different places for the picture (its first
// frame) and for the sound (the sound muxed beside that frame, which belongs
// about half a second earlier), and ends the sound as early before the
// range's end; a leading picture that refers to the previous chapter comes
// out as a blank frame; and a title with B-frames comes out with its picture
// a few frames late. So the title or range is copied off the disc once, by
// one player run, into a file of its own, and both streams are decoded from
// that file on their time stamps and cut at the same two moments: the first
// whole picture of the first chapter and the first whole picture of the
// chapter after the range (or the title's end). The copy reaches into that
// next chapter for the sound of the range's last pictures.
//
// The checks of a disc source (its title, its chapters, its device) read the
// identify run of the disc.

#include "encoder/SourceInfo.h"

#include <optional>
#include <string>
#include <vector>

class ProgressReporter;

namespace Encoder {

// The words of "dvd://N -chapter A-B -dvd-device DEV".
struct ChapterRange {
    int title = 0;
    int first = 0, last = 0;
    std::string device;
};
// The chapter range of a DVD source; none for a whole title, a VCD or a file.
std::optional<ChapterRange> chapterRange(const std::string& source);
// The title of a DVD source with its chapter range (first and last 0 for the
// whole title); none for a VCD or a file.
std::optional<ChapterRange> titleRange(const std::string& source);

// ---- What the disc's identify run says (pure, for tests) ----

// The start of each chapter of the playing title in seconds ("CHAPTERS:
// 00:00:00.000,00:00:02.400,..."); empty without such a line.
std::vector<double> chapterStarts(const std::string& identify);
// How many chapters title `title` has (ID_DVD_TITLE_<n>_CHAPTERS); none when not told.
std::optional<int> titleChapters(const std::string& identify, int title);
// How many titles the disc has (ID_DVD_TITLES); none when not told.
std::optional<int> discTitles(const std::string& identify);
// The running time of title `title` (ID_DVD_TITLE_<n>_LENGTH); none when not told.
std::optional<double> titleLength(const std::string& identify, int title);

// Throws RuvixError with one line that says what is wrong with a disc source
// the identify run looked at: a disc or device that cannot be read, a title
// that is not on the disc, a chapter range past the end of its title, a DVD
// title without a picture. Nothing for a file.
void checkDiscSource(const SourceInfo& info);

// The chapter range copied off the disc: the file is removed with the object.
class ChapterCopy {
public:
    ChapterCopy() = default;
    ~ChapterCopy();
    ChapterCopy(const ChapterCopy&) = delete;
    ChapterCopy& operator=(const ChapterCopy&) = delete;
    const std::string& path() const { return path_; }

    // The player command that copies chapters first..last of the source into path.
    static std::vector<std::string> copyArguments(const ChapterRange& range, int last, const std::string& path);

    // Copies the title or chapter range of the DVD source `disc` (already checked) into a
    // temporary file and looks at it: the returned information describes the
    // copy (its source is the copy's path) with the part to encode set. None
    // when the range cannot be read this way (no ffmpeg, no chapter times):
    // the disc is then encoded as before. Reports through `progress` (if any)
    // without units; throws "Process aborted by user." when asked.
    // The copy is made in the folder temporary.
    std::optional<SourceInfo> read(const SourceInfo& disc, const std::string& filename, ProgressReporter* progress,
                                   const std::string& temporary);

private:
    std::string path_;
};

}  // namespace Encoder
