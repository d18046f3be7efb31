/*
 * Builds, reads, checks and shows the header at the start of a DPG file. To write one, setSizes,
 * setAudio and setVideo fill the fields and toFile stores them; to read one, the constructor calls
 * fromFile, which also looks into the sound stream for its channel count. The writer and the
 * reader step through the same fields in the same order, and headerLength gives the size they add
 * up to, so a change to the layout touches all three. setSizes places the sound, the video and the
 * GOP block after the header, with room for the thumbnail before the sound in version 4.
 */
#include "dpg/DpgHeader.h"

#include "core/RuvixError.h"
#include "core/Labelled.h"
#include "core/Translate.h"
#include "dpg/FileDescriptor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include <unistd.h>

namespace {

constexpr char kMagic[] = "DPG";
constexpr char kThumbTag[] = "THM0";
constexpr int kMaxHeaderLength = 52;
// The 52-byte version-4 header plus the 98,304-byte thumbnail block.
constexpr std::int64_t kVersion4AudioStart = 36 + 98320;

// Accepts the same versions as headerLength, so fromFile can subtract '0' and look the length up
// without a throw.
bool isVersionDigit(unsigned char c)
{
    return c >= '0' && c <= '4';
}

// Little-endian writer into a header buffer; every number is checked against
// the field it goes into before anything reaches the disk.
class HeaderWriter {
public:
    void bytes(const char* text, std::size_t n) { out_.insert(out_.end(), text, text + n); }
    void int8(std::int64_t value, const char* field)
    {
        check(value, std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max(), field);
        out_.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(value)));
    }
    void int16(std::int64_t value, const char* field)
    {
        check(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(), field);
        auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        out_.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out_.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    // Lowest byte first: 300 is 0x12C and goes out as 2C 01 00 00.
    void int32(std::int64_t value, const char* field)
    {
        check(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), field);
        auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        for (int shift = 0; shift < 32; shift += 8)
            out_.push_back(static_cast<std::uint8_t>((u >> shift) & 0xFF));
    }
    const std::vector<std::uint8_t>& data() const { return out_; }

    static void check(std::int64_t value, std::int64_t low, std::int64_t high, const char* field)
    {
        if (value < low || value > high)
            throw outOfRange(field, std::to_string(value));
    }
    static RuvixError outOfRange(const char* field, const std::string& value)
    {
        return RuvixError(fillNamed(tr("The value %(value)s of %(field)s does not fit in a DPG header"),
                                    {{"%(value)s", value}, {"%(field)s", field}}));
    }

private:
    std::vector<std::uint8_t> out_;
};

// Walks over bytes it does not own and keeps no end: the caller must first make sure that the
// buffer covers the fields it will read.
class HeaderReader {
public:
    explicit HeaderReader(const std::uint8_t* data) : p_(data) {}
    void skip(std::size_t n) { p_ += n; }
    std::int64_t int8() { return static_cast<std::int8_t>(*p_++); }
    // Put together unsigned and then cast, so the sign comes back: FF FF FF FF reads as -1.
    std::int64_t int32()
    {
        std::uint32_t u = 0;
        for (int shift = 0; shift < 32; shift += 8)
            u |= static_cast<std::uint32_t>(*p_++) << shift;
        return static_cast<std::int32_t>(u);
    }
    bool tag(const char* text)
    {
        bool same = std::memcmp(p_, text, 4) == 0;
        p_ += 4;
        return same;
    }

private:
    const std::uint8_t* p_;
};

std::string sizeText(std::int64_t bytes)
{
    return dpgio::fillPlaceholder(tr("Size: %d bytes"), "%d", std::to_string(bytes));
}

}  // namespace

DpgHeader::DpgHeader(const std::string& filename)
{
    fromFile(filename);
}

// Version 0 is 4 bytes of magic and digit, 4 of frame count, 4 of fps and reserved fields and 6
// numbers of 4, which makes 36. The pixel format adds 4, the two GOP fields 8 and the thumbnail
// tag 4. toFile also uses the throw as its version check.
int DpgHeader::headerLength(int version)
{
    switch (version) {
    case 0: return 36;
    case 1: return 40;
    case 2:
    case 3: return 48;
    case 4: return 52;
    default: throw HeaderWriter::outOfRange("version", std::to_string(version));
    }
}

// Lays the blocks out one after the other: version 2 with 1000 bytes of sound and 5000 of video
// gets audioStart 48, videoStart 1048 and gopStart 6048. The start is worked out before a member
// changes, so a refused version leaves the object as it was.
void DpgHeader::setSizes(int version, std::int64_t vSize, std::int64_t aSize, std::int64_t gSize)
{
    // The thumbnail block of version 4 sits between the header and the sound.
    std::int64_t start = version == 4 ? kVersion4AudioStart : headerLength(version);
    this->version = version;
    videoSize = vSize;
    audioSize = aSize;
    gopSize = gSize;
    audioStart = start;
    videoStart = audioStart + audioSize;
    gopStart = videoStart + videoSize;
    if (version == 4)
        hasThumb = true;
}

// One field holds the codec and, for GSM, the channel count: 1 stands for GSM with one channel. An
// unknown codec throws before either field changes.
void DpgHeader::setAudio(const std::string& codec, int sampleRate)
{
    if (codec == "libgsm")
        audioCodecOrChannels = 1;
    else if (codec == "mp2")
        audioCodecOrChannels = 0;
    else if (codec == "vorbis")
        audioCodecOrChannels = 3;
    else
        throw RuvixError(format1(tr("%s is not a valid DPG audio codec"), codec));
    audioSampleRate = sampleRate;
}

void DpgHeader::setVideo(std::int64_t frames, int fps, int pixel)
{
    this->frames = frames;
    this->fps = fps;
    pixelFormat = pixel;
}

void DpgHeader::toFile(const std::string& filename) const
{
    if (!version)
        throw HeaderWriter::outOfRange("version", "none");
    const int v = *version;
    headerLength(v);  // refuses a version that has no layout

    // The whole header is built and checked in memory first, so a value that
    // does not fit leaves no file behind.
    HeaderWriter w;
    w.bytes(kMagic, 3);
    char digit = static_cast<char>('0' + v);
    w.bytes(&digit, 1);
    w.int32(frames, "frames");
    w.int8(0, "reserved");
    w.int8(fps, "fps");
    w.int16(0, "reserved");
    w.int32(audioSampleRate, "audioSampleRate");
    w.int32(audioCodecOrChannels, "audioCodecOrChannels");
    w.int32(audioStart, "audioStart");
    w.int32(audioSize, "audioSize");
    w.int32(videoStart, "videoStart");
    w.int32(videoSize, "videoSize");
    if (v >= 2) {
        w.int32(gopStart, "gopStart");
        w.int32(gopSize, "gopSize");
    }
    // The pixel format comes after the GOP fields, so it sits at byte 36 in version 1 and at byte
    // 44 from version 2 on.
    if (v > 0)
        w.int32(pixelFormat, "pixelFormat");
    if (v == 4)
        w.bytes(kThumbTag, 4);

    // Opened outside the try: if opening throws, the unlink below must not delete a file this call
    // has not written.
    dpgio::FileDescriptor file(filename, O_WRONLY | O_CREAT | O_TRUNC);
    try {
        file.writeAt(w.data().data(), w.data().size(), 0);
        file.close();
    } catch (...) {
        // A half-written header must not pass for a valid one.
        ::unlink(filename.c_str());
        throw;
    }
}

std::optional<int> DpgHeader::channelsOfStream(int codec, const std::uint8_t* data, std::size_t size)
{
    if (codec == 0) {
        // The first MPEG audio layer II frame header: its mode says one channel or two.
        for (std::size_t i = 0; i + 4 <= size; ++i) {
            // Needs eleven set sync bits, layer bits 2 (layer II) and a bitrate index other than
            // the forbidden 15. In FF FD 90 C0 the layer bits are 2, the index is 9 and the mode
            // is 3, so one channel; modes 0 to 2 give two.
            if (data[i] == 0xFF && (data[i + 1] & 0xE0) == 0xE0 && ((data[i + 1] >> 1) & 3) == 2 &&
                (data[i + 2] >> 4) != 0xF)
                return ((data[i + 3] >> 6) & 3) == 3 ? 1 : 2;
        }
        return std::nullopt;
    }
    if (codec == 3) {
        // The Vorbis identification header: type 1, "vorbis", a 32-bit version, the channel count.
        static const std::uint8_t kId[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
        const std::uint8_t* end = data + size;
        const std::uint8_t* at = std::search(data, end, std::begin(kId), std::end(kId));
        // The count sits at byte 11, after 7 bytes of identification and 4 of version, so at least
        // 12 bytes must remain; a count of 0 is refused.
        if (at != end && end - at > 11 && at[11] > 0)
            return at[11];
        return std::nullopt;
    }
    if (codec == 1 || codec == 2)
        return static_cast<int>(codec);  // GSM keeps its channel count in the codec field
    return std::nullopt;
}

// Opens the file a second time and reads at most 8192 bytes of sound. A failure gives no count,
// not an error.
std::optional<int> DpgHeader::readSoundChannels(const std::string& filename, const DpgHeader& header)
{
    if (header.audioStart <= 0 || header.audioSize <= 0)
        return std::nullopt;
    std::array<std::uint8_t, 8192> head{};
    std::size_t got = 0;
    try {
        dpgio::FileDescriptor file(filename, O_RDONLY);
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(header.audioSize, head.size()));
        got = file.readAt(head.data(), want, header.audioStart);
    } catch (const std::exception&) {
        return std::nullopt;  // the header is still worth showing
    }
    return channelsOfStream(static_cast<int>(header.audioCodecOrChannels), head.data(), got);
}

// Reads into a local header and assigns it at the end, so an exception leaves this object
// unchanged.
void DpgHeader::fromFile(const std::string& filename)
{
    std::array<std::uint8_t, kMaxHeaderLength> buffer{};
    std::size_t got;
    {
        dpgio::FileDescriptor file(filename, O_RDONLY);
        got = file.readAt(buffer.data(), buffer.size(), 0);
    }
    // The first three bytes decide which message a short file gets: "DP" is no DPG file, "DPG"
    // alone is a truncated one.
    if (got < 3 || std::memcmp(buffer.data(), kMagic, 3) != 0)
        throw RuvixError(notValidDpgMessage(filename));
    if (got < 4)
        throw RuvixError(format1(tr("%s is a truncated DPG file"), filename));
    if (!isVersionDigit(buffer[3]))
        throw RuvixError(notValidDpgMessage(filename));
    const int v = buffer[3] - '0';
    // got may be below the 52 bytes asked for: 40 bytes are enough for version 1 but too few for
    // version 2, which needs 48.
    if (got < static_cast<std::size_t>(headerLength(v)))
        throw RuvixError(format1(tr("%s is a truncated DPG file"), filename));

    // Fields the version does not store keep their initial values.
    DpgHeader h;
    h.version = v;
    HeaderReader r(buffer.data() + 4);
    h.frames = r.int32();
    r.skip(1);
    h.fps = static_cast<int>(r.int8());
    r.skip(2);
    h.audioSampleRate = r.int32();
    h.audioCodecOrChannels = r.int32();
    h.audioStart = r.int32();
    h.audioSize = r.int32();
    h.videoStart = r.int32();
    h.videoSize = r.int32();
    if (v > 1) {
        h.gopStart = r.int32();
        h.gopSize = r.int32();
    }
    if (v > 0)
        h.pixelFormat = r.int32();
    // A wrong tag does not throw; hasThumb turns false and consistentWith would then refuse the
    // header.
    if (v > 3)
        h.hasThumb = r.tag(kThumbTag);
    // Must come after the codec and the sound's start and size are set, which it reads from h.
    h.soundChannels = readSoundChannels(filename, h);
    *this = h;
}

// Tests each block on its own against the end of the header and the size of the file; it reads no
// file itself.
bool DpgHeader::consistentWith(std::int64_t fileSize) const
{
    if (!version || *version < 0 || *version > 4)
        return false;
    const int v = *version;
    if (v == 4 && !hasThumb)
        return false;
    // Nothing before here belongs to a block: the header, and the thumbnail.
    const std::int64_t first = v == 4 ? kVersion4AudioStart : headerLength(v);
    auto inside = [&](std::int64_t start, std::int64_t size) {
        // Subtracts instead of adding start and size, a sum that could overflow for large values:
        // with a 1000-byte file and start 900, size 200 fails against 100. The test of start
        // before it keeps the difference from going negative.
        return start >= first && size >= 0 && start <= fileSize && size <= fileSize - start;
    };
    return inside(audioStart, audioSize) && inside(videoStart, videoSize) && (v < 2 || inside(gopStart, gopSize));
}

std::string DpgHeader::toString() const
{
    // One entry for each line; an empty one becomes a blank line, and the last gets no line feed.
    std::vector<std::string> lines;
    lines.push_back(labelled(tr("DPG Version"), version ? std::to_string(*version) : std::string()));
    lines.push_back(labelled(tr("Video Codec"), "mpg1"));
    lines.push_back(labelled(tr("Frames Per Second"), std::to_string(fps)));
    const char* pixel = pixelFormat == 0 ? "RGB15"
                        : pixelFormat == 1 ? "RGB18"
                        : pixelFormat == 2 ? "RGB21"
                                           : "RGB24";
    lines.push_back(labelled(tr("Pixel Format"), pixel));
    lines.push_back(sizeText(videoSize) + ", " + std::to_string(frames) + " " + tr("frames"));
    lines.emplace_back();

    std::string codec;
    switch (audioCodecOrChannels) {
    case 0: codec = "mp2"; break;
    case 3: codec = "vorbis"; break;
    case 1:
    case 2: codec = "libgsm"; break;
    default: codec = tr("unknown"); break;
    }
    lines.push_back(labelled(tr("Audio Codec"), codec));
    // Read from the sound stream itself (the header has no channel field for
    // MP2 and Vorbis); GSM stores it in the codec field; stereo when unknown.
    std::int64_t channels = soundChannels ? *soundChannels
                            : (audioCodecOrChannels == 1 || audioCodecOrChannels == 2) ? audioCodecOrChannels
                                                                                        : 2;
    lines.push_back(labelled(tr("Audio Frequency"),
                             std::to_string(audioSampleRate) + " Hz, " +
                                 format1(trPlural("%s channel", "%s channels", static_cast<unsigned long>(channels)),
                                         std::to_string(channels))));
    lines.push_back(sizeText(audioSize));
    lines.emplace_back();
    lines.push_back(tr("GOP") + " " + sizeText(gopSize));
    if (hasThumb)
        lines.push_back(tr("Embedded Thumbnail"));

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// Unlike fromFile, gives no value for a file that is too short or of another kind; what
// FileDescriptor throws still reaches the caller.
std::optional<int> DpgHeader::getVersionFromFile(const std::string& file)
{
    std::array<std::uint8_t, 4> head{};
    std::size_t got;
    {
        dpgio::FileDescriptor f(file, O_RDONLY);
        got = f.readAt(head.data(), head.size(), 0);
    }
    if (got < 4 || std::memcmp(head.data(), kMagic, 3) != 0)
        return std::nullopt;
    // Only the five known versions make a DPG file; "DPG" followed by any other
    // byte is just a file that happens to start with those letters.
    if (!isVersionDigit(head[3]))
        return std::nullopt;
    return head[3] - '0';
}

std::string notValidDpgMessage(const std::string& filename)
{
    return format1(tr("%s is not a valid DPG file"), filename);
}
