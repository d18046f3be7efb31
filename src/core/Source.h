#pragma once
// One media source, read once where it enters the program (the command line,
// the Files page, the stored list) and handed as it is to every step after:
//   a file:       "movie.mkv", "/films/a b.mp4"
//   a DVD title:  "dvd://3 -chapter 2-5 -dvd-device /dev/dvd" (the range is optional)
//   a VCD track:  "vcd://2 -cdrom-device /dev/cdrom"
// A disc source is its text split at blanks, which are also the first
// arguments of the player for it; so a device holding a blank cannot be one.

#include <optional>
#include <string>
#include <utility>
#include <vector>

class Source {
public:
    enum class Kind { File, Dvd, Vcd };

    // A text starting with "dvd://" or "vcd://" is a disc source and must have
    // the form above (the device may be left out: the player's default);
    // anything else is a file. Throws RuvixError naming the text for a disc
    // source of another form.
    static Source parse(const std::string& text);
    // True when parse reads the text as a disc source (it starts with
    // "dvd://" or "vcd://"), whether or not it has the right form.
    static bool namesDisc(const std::string& text);
    // A file source of that path as given.
    static Source file(const std::string& path);
    // chapters: the first and last chapter, or nothing for the whole title.
    static Source dvd(int title, const std::optional<std::pair<int, int>>& chapters, const std::string& device);
    static Source vcd(int track, const std::string& device);

    // The device text with blanks around it removed.
    static std::string trimDevice(const std::string& device);
    // Why a (trimmed) device cannot go into a disc source, or nothing when it
    // can: an empty device, or one holding a blank.
    static std::optional<std::string> deviceProblem(const std::string& device);

    Source() = default;  // an empty file name

    Kind kind() const { return kind_; }
    bool isDisc() const { return kind_ != Kind::File; }
    bool isDvd() const { return kind_ == Kind::Dvd; }
    bool empty() const { return text_.empty(); }

    // The text as the user gave it and as the stored list keeps it.
    const std::string& text() const { return text_; }
    // A file's path as seen from any working folder; empty for a disc.
    const std::string& path() const { return path_; }

    // A disc's title (DVD) or track (VCD); 0 for a file.
    int number() const { return number_; }
    // The chapters written after "-chapter": first and last (one number gives
    // both); none for a whole title, a VCD or a file.
    const std::optional<std::pair<int, int>>& chapters() const { return chapters_; }
    // The disc's device; empty for the player's default and for a file.
    const std::string& device() const { return device_; }
    // The scheme and number of a disc ("dvd://3"), which name the title or
    // track; a file's name without its folder (the whole text when it has none).
    std::string locator() const;

    // The source's name in messages and titles: a disc source whole, a file by
    // its name without folder.
    std::string displayName() const;
    // The folder part of a file's text ("" for a disc or a bare name).
    std::string folder() const;
    // The arguments that name the source to the tools: the words of a disc
    // source, or the file's absolute path as one argument (never read as a
    // protocol such as "file:" or "dvd:").
    std::vector<std::string> arguments() const;
    // The name of the DPG file made from the source, without ".dpg": a file's
    // stem; for a disc its words joined with "_", without separators so that
    // the name cannot lead out of the output folder ("dvd_1_2-5_devdvd").
    std::string outputStem() const;

    bool operator==(const Source& other) const { return text_ == other.text_; }

private:
    Kind kind_ = Kind::File;
    std::string text_;
    std::string path_;
    std::vector<std::string> words_;  // a disc's text split at blanks
    int number_ = 0;
    std::optional<std::pair<int, int>> chapters_;
    std::string device_;
};
