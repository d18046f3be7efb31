#pragma once
// The header of a DPG file: its fields, the block offsets they imply, and the
// binary form of every version from 0 to 4.

#include <cstdint>
#include <optional>
#include <string>

// "NAME is not a valid DPG file", translated.
std::string notValidDpgMessage(const std::string& filename);

class DpgHeader {
public:
    DpgHeader() = default;
    explicit DpgHeader(const std::string& filename);  // fromFile

    void setSizes(int version, std::int64_t vSize, std::int64_t aSize, std::int64_t gSize = 0);
    void setAudio(const std::string& codec = "mp2", int sampleRate = 32000);
    void setVideo(std::int64_t frames, int fps = 15, int pixel = 3);

    void toFile(const std::string& filename) const;
    void fromFile(const std::string& filename);
    static std::optional<int> readSoundChannels(const std::string& filename, const DpgHeader& header);

    // The translated, line-by-line description shown to the user.
    std::string toString() const;

    // 0..4 for a DPG file, none for any other file (a disc source is no file:
    // it never comes here).
    static std::optional<int> getVersionFromFile(const std::string& file);

    // True when the header read back describes a file of that size whole:
    // every block it names lies inside the file after the header (for
    // version 4 after the thumbnail, whose tag it carries).
    bool consistentWith(std::int64_t fileSize) const;

    // Header length in bytes for a version (36, 40, 48, 48, 52).
    static int headerLength(int version);

    std::optional<int> version;
    std::int64_t frames = 0;
    int fps = 0;
    std::int64_t audioSampleRate = 0;
    std::int64_t audioCodecOrChannels = 0;
    std::int64_t audioStart = 0, audioSize = 0;
    std::int64_t videoStart = 0, videoSize = 0;
    std::int64_t gopStart = 0, gopSize = 0;
    std::int64_t pixelFormat = 0;
    // The channel count the sound stream itself carries (fromFile), when it tells.
    std::optional<int> soundChannels;

    // The channel count of a sound stream's first bytes: codec 0 MP2 (its frame
    // header), 3 Vorbis (its identification header), 1 and 2 GSM (the field itself).
    static std::optional<int> channelsOfStream(int codec, const std::uint8_t* data, std::size_t size);
    bool hasThumb = false;
};
