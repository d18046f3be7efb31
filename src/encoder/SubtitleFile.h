#pragma once
// The subtitle file an encode draws into the picture, and the encoding in
// which the encoder must read it. mencoder crashes or garbles the text when
// the file's bytes are not valid in the encoding it is told, so a file is
// checked first and, when it is written in another encoding, handed over as
// a UTF-8 copy.

#include "core/Settings.h"
#include "core/Source.h"
#include "encoder/WorkFiles.h"

#include <memory>
#include <optional>
#include <string>

namespace Encoder {

struct SubtitleFile {
    // The file the encoder draws; empty for none (the source's own subtitle
    // tracks, if any, or no subtitles).
    std::string path;
    // The encoding the encoder reads subtitle text in (its -subcp); empty
    // for the tool's own default.
    std::string encoding;
    // The folder of a converted copy; removed when the last copy of this
    // value is gone.
    std::shared_ptr<const std::string> copyFolder;
};

// For a source and the current settings: the subtitles setting's file, or
// with "auto" a subtitle file of the same name beside a video file; its
// encoding the encoding setting when the file's text is valid in it, else
// the detected one (a WARNING names it) and the file a UTF-8 copy in the
// encode's work folder.
SubtitleFile chooseSubtitleFile(const WorkFiles& work, const Source& source, const Settings& settings);

// The pieces, exposed for tests.

// Refuses a subtitle file too large to be one (over 64 MiB) with a
// RuvixError that names it; the encoder would choke on it.
void checkSubtitleSize(const std::string& path);

// A subtitle file beside the video file `video` with its name and an
// extension the player looks for (case aside): .srt, .ass, .ssa, .sub, .txt
// and the player's rarer ones. Files that hold no text are passed over; a
// file too large to be one is refused (checkSubtitleSize).
std::optional<std::string> sameNameSubtitle(const std::string& video);

// The encoding in which to read a subtitle file's bytes when the encoding
// setting is `setting`, first that fits: UTF-16 for bytes with its byte
// order mark; none for other bytes with NUL bytes (no text); the setting
// itself (as written) for plain ASCII; UTF-8 for valid UTF-8 whatever the
// setting (the setting as written when it names UTF-8), since text in a
// single-byte encoding is hardly ever valid UTF-8 while UTF-8 is always
// "valid" in one; the setting when the bytes are valid in it; the detector's
// guess when they are valid in that; WINDOWS-1252; ISO-8859-1.
std::optional<std::string> subtitleEncoding(const std::string& bytes, const std::string& setting);

}  // namespace Encoder
