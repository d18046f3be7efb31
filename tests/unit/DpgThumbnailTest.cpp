// The thumbnail block: packing pixels, reading it from DPG files, making it
// from image files of any shape, and writing it into existing DPG files.
#include "common/TestEnv.h"
#include "core/RuvixError.h"
#include "dpg/DpgHeader.h"
#include "dpg/DpgThumbnail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using testenv::errorOf;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int W = DpgThumbnail::kWidth;
constexpr int H = DpgThumbnail::kHeight;
// The block follows the 52 bytes of the version 4 header and holds one two-byte word for each of
// the 256 x 192 pixels. A version 4 file even one byte shorter than this is truncated.
constexpr std::size_t kBlockEnd = 52 + DpgThumbnail::kBlockSize;  // 98356

// One byte of the picture: colour channel 0-2 (red, green, blue) of pixel (x, y).
unsigned rgbAt(const RgbImage& image, int x, int y, int channel)
{
    return image.rgb.at(3 * (static_cast<std::size_t>(y) * image.width + x) + channel);
}

// The alpha plane may be empty, and at() throws then, so tests ask for that before they look up a
// pixel.
unsigned alphaAt(const RgbImage& image, int x, int y)
{
    return image.alpha.at(static_cast<std::size_t>(y) * image.width + x);
}

// Words are stored row by row, low byte first. The last pixel (255, 191) has index 191 * 256 + 255
// = 49151 and so starts at byte 98302 of the 98304.
unsigned word(const Bytes& block, int x, int y)
{
    const std::size_t i = 2 * (static_cast<std::size_t>(y) * W + x);
    return block.at(i) | (block.at(i + 1) << 8);
}

// A picture file made by ffmpeg from one of its lavfi sources.
std::string makePicture(const testenv::TempDir& dir, const std::string& name, const std::string& source)
{
    const std::string path = dir.file(name);
    // One frame together with -update makes ffmpeg write a single picture under exactly this name,
    // without expecting a number pattern in it.
    testenv::ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", "1", "-update", "1", path});
    return path;
}

// A picture of one colour, in the format its name's extension asks for, or
// in `format` ("JPEG") whatever the name.
std::string makePlainPicture(const testenv::TempDir& dir, const std::string& name, unsigned w, unsigned h,
                             const char* colour = "white", const char* format = nullptr)
{
    const std::string path = dir.file(name);
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     std::string("color=c=") + colour + ":s=" + std::to_string(w) + "x" +
                                         std::to_string(h) + ",format=rgb24",
                                     "-frames:v", "1", "-update", "1"};
    // Only whether a format is given counts; its text is not looked at. Container and codec are
    // both named because ffmpeg otherwise chooses by the extension, which is missing or misleading
    // in these cases.
    if (format)
        args.insert(args.end(), {"-f", "image2", "-c:v", "mjpeg"});
    // ffmpeg applies options to the file named after them, so the path has to come last.
    args.push_back(path);
    testenv::ffmpeg(args);
    return path;
}

// A DPG file of the given version: header, a thumbnail block for version 4,
// then sound, video and GOP bytes.
Bytes dpgBytes(const testenv::TempDir& dir, int version, const Bytes& thumb = Bytes(DpgThumbnail::kBlockSize, 0x11))
{
    // Versions 0 and 1 get no GOP bytes, in line with their headers.
    Bytes audio(1000), video(3000), gop(version >= 2 ? 16 : 0, 0x22);
    // The sound and video bytes run through changing values, so a block that is moved or
    // overwritten by a few bytes shows up in a comparison. A constant fill would hide it.
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < video.size(); ++i)
        video[i] = static_cast<std::uint8_t>(i * 13 + 5);
    DpgHeader h;
    h.setAudio();
    h.setVideo(30, 15, 3);
    // For version 4 this already places the sound behind a thumbnail block, which is why the block
    // must be inserted below for the starts in the header to be true.
    h.setSizes(version, video.size(), audio.size(), gop.size());
    // The header gets its bytes only by being written to a file, so it takes a detour through a
    // scratch file that each call overwrites.
    h.toFile(dir.file("header.tmp"));
    Bytes file = testenv::readBytes(dir.file("header.tmp"));
    if (version == 4)
        file.insert(file.end(), thumb.begin(), thumb.end());
    // The order has to be that of the starts in the header: audio, video, GOP.
    for (const Bytes* part : {&audio, &video, &gop})
        file.insert(file.end(), part->begin(), part->end());
    return file;
}

std::string writeDpg(const testenv::TempDir& dir, const std::string& name, int version)
{
    const std::string path = dir.file(name);
    testenv::writeBytes(path, dpgBytes(dir, version));
    return path;
}

}  // namespace

TEST(DpgThumbnailTest, PixelsPackInto15BitWords)
{
    DpgThumbnail t;
    t.img = {W, H, Bytes(static_cast<std::size_t>(W) * H * 3, 0), Bytes(static_cast<std::size_t>(W) * H, 255)};
    // alpha plays no part
    const struct {
        int x, y;
        unsigned char r, g, b;
        // Red takes the lowest five bits, green the next five and blue the five above, and the top
        // bit is set in each word. The low three bits of a colour are dropped. (7, 8, 16) becomes
        // 0, 1 and 2, so the word is 0x8000 + (2 << 10) + (1 << 5) + 0 = 0x8820.
        unsigned packed;
    } pixels[] = {
        {0, 0, 255, 255, 255, 0xFFFF}, {1, 0, 0, 0, 0, 0x8000},     {2, 0, 255, 0, 0, 0x801F},
        {3, 0, 0, 0, 255, 0xFC00},     {4, 0, 0, 255, 0, 0x83E0},   {5, 0, 7, 8, 16, 0x8820},
        {0, 1, 255, 255, 255, 0xFFFF}, {255, 191, 8, 0, 0, 0x8001},
    };
    for (const auto& p : pixels) {
        const std::size_t at = static_cast<std::size_t>(p.y) * W + p.x;
        t.img.rgb[3 * at] = p.r;
        t.img.rgb[3 * at + 1] = p.g;
        t.img.rgb[3 * at + 2] = p.b;
        // The tested pixels are fully transparent while the rest are opaque, yet their words carry
        // the full colour.
        t.img.alpha[at] = 0;
    }
    const Bytes block = t.getThumbData();
    ASSERT_EQ(block.size(), 98304u);
    for (const auto& p : pixels)
        EXPECT_EQ(word(block, p.x, p.y), p.packed) << p.x << "," << p.y;
    EXPECT_EQ(block[0], 0xFF);  // little-endian words
    // Bytes 4 and 5 are the third word, 0x801F, with its low byte first.
    EXPECT_EQ(block[4], 0x1F);
    EXPECT_EQ(block[5], 0x80);
}

TEST(DpgThumbnailTest, ReadsTheBlockOfAVersion4File)
{
    testenv::TempDir dir;
    Bytes thumb(DpgThumbnail::kBlockSize);
    for (std::size_t i = 0; i < thumb.size(); i += 2) {
        // Spreads varied 15-bit colours over the block. The top bit must be set, because packing
        // sets it in each word and the comparison at the end of the test would otherwise fail.
        const unsigned w = 0x8000 | ((i * 2654435761u) >> 7 & 0x7FFF);
        thumb[i] = static_cast<std::uint8_t>(w & 0xFF);
        thumb[i + 1] = static_cast<std::uint8_t>(w >> 8);
    }
    // The first four words are replaced by known colours, so that unpacking is checked against
    // fixed values and not only against packing, which could share the same mistake.
    const unsigned corner[] = {0xFFFF, 0x8000, 0x801F, 0xFC00};
    for (int i = 0; i < 4; ++i) {
        thumb[2 * i] = corner[i] & 0xFF;
        thumb[2 * i + 1] = corner[i] >> 8;
    }
    const std::string path = dir.file("movie.dpg");
    testenv::writeBytes(path, dpgBytes(dir, 4, thumb));

    DpgThumbnail t(path);
    EXPECT_EQ(t.src, path);
    EXPECT_EQ(t.toString(), "DpgThumbnail: src=" + path);
    ASSERT_EQ(t.getImage().width, W);
    ASSERT_EQ(t.getImage().height, H);
    // Five bits are widened by a shift of three, so full strength is 31 * 8 = 248 and not 255.
    // Packing drops those three bits again, which is why the round trip below loses nothing.
    const unsigned char expected[4][3] = {{248, 248, 248}, {0, 0, 0}, {248, 0, 0}, {0, 0, 248}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rgbAt(t.img, i, 0, 0), expected[i][0]) << i;
        EXPECT_EQ(rgbAt(t.img, i, 0, 1), expected[i][1]) << i;
        EXPECT_EQ(rgbAt(t.img, i, 0, 2), expected[i][2]) << i;
    }
    // Unpacking and packing again gives the same block.
    EXPECT_EQ(t.getThumbData(), thumb);
}

TEST(DpgThumbnailTest, DpgFilesThatCannotGiveAThumbnail)
{
    testenv::TempDir dir;
    const std::string v3 = writeDpg(dir, "v3.dpg", 3);
    const std::string v0 = writeDpg(dir, "v0.dpg", 0);
    EXPECT_EQ(errorOf([&] { DpgThumbnail t(v3); }),
              v3 + " is a DPG version 3 file, but version 4 or better is required");
    EXPECT_EQ(errorOf([&] { DpgThumbnail t(v0); }),
              v0 + " is a DPG version 0 file, but version 4 or better is required");

    Bytes v4 = dpgBytes(dir, 4);
    Bytes badTag = v4;
    // Byte 51 is the last character of the tag "THM0". With another tag the file is called
    // invalid, although its length is right.
    badTag[51] = '1';
    testenv::writeBytes(dir.file("tag.dpg"), badTag);
    EXPECT_EQ(errorOf([&] { DpgThumbnail t(dir.file("tag.dpg")); }), dir.file("tag.dpg") + " is not a valid DPG file");
    // The cuts fall in the numbers of the header, in the middle of the tag, and one byte before
    // the end of the block.
    for (std::size_t length : {std::size_t{20}, std::size_t{50}, kBlockEnd - 1}) {
        testenv::writeBytes(dir.file("cut.dpg"), Bytes(v4.begin(), v4.begin() + length));
        EXPECT_EQ(errorOf([&] { DpgThumbnail t(dir.file("cut.dpg")); }), dir.file("cut.dpg") + " is a truncated DPG file")
            << length;
    }
}

TEST(DpgThumbnailTest, PicturesAreScaledAndLetterboxed)
{
    testenv::TempDir dir;
    struct Case {
        const char* name;
        const char* format;  // when the name does not tell
        unsigned width, height;
        // The rectangle that the picture has to fill within the 256 x 192 thumbnail; all around it
        // are the bars.
        int x, y, w, h;
    };
    // The side that fills its limit first sets the scale, and the rest is split into bars. 1280 x
    // 720 is scaled by 0.2 to 256 x 144, leaving (192 - 144) / 2 = 24 rows above. 1000 x 100 gives
    // 25.6 rows, rounded to 26. A side never shrinks to nothing: 4000 x 1 keeps one row, and the
    // odd remainder of 191 puts it at 95, with the larger bar below.
    const Case cases[] = {
        {"vga.png", nullptr, 640, 480, 0, 0, 256, 192},
        {"hd.jpg", nullptr, 1280, 720, 0, 24, 256, 144},
        {"portrait.bmp", nullptr, 480, 640, 56, 0, 144, 192},
        {"exact.png", nullptr, 256, 192, 0, 0, 256, 192},
        {"wide.gif", nullptr, 1000, 100, 0, 83, 256, 26},
        {"jpeg-without-extension", "JPEG", 1280, 720, 0, 24, 256, 144},
        {"jpeg-named.png", "JPEG", 480, 640, 56, 0, 144, 192},
        {"thread.tif", nullptr, 4000, 1, 0, 95, 256, 1},
        {"needle.png", nullptr, 1, 4000, 127, 0, 1, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = makePlainPicture(dir, c.name, c.width, c.height, "white", c.format);
        DpgThumbnail t(path);
        EXPECT_EQ(t.src, path);
        ASSERT_EQ(t.img.width, W);
        ASSERT_EQ(t.img.height, H);
        const Bytes block = t.getThumbData();
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                // A white picture against black bars makes each pixel's side of the border visible
                // in its word, so an edge that is off by one row or column is caught.
                const unsigned expected = inside ? 0xFFFF : 0x8000;
                // The counter goes up only for a pixel that differs, since the right side of && is
                // not reached otherwise. It limits the printed failures to five per picture, words
                // and alpha together.
                if (word(block, x, y) != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " packs to " << std::hex << word(block, x, y);
                // An empty alpha plane means that there is no transparency to check. Where it
                // exists, the bars are fully transparent and the picture is opaque.
                if (!t.img.alpha.empty() && alphaAt(t.img, x, y) != (inside ? 255u : 0u) && wrong++ < 5)
                    ADD_FAILURE() << "alpha at " << x << "," << y << " is " << alphaAt(t.img, x, y);
            }
        // Pixels beyond the five printed ones have been counted too.
        EXPECT_EQ(wrong, 0);
        // A thumbnail with bars must have an alpha plane. Otherwise the alpha check in the loop
        // would be skipped without notice.
        if (c.w != W || c.h != H) {
            EXPECT_FALSE(t.img.alpha.empty());
        }
    }
}

TEST(DpgThumbnailTest, PictureOfTheExactSizeIsTakenUnchanged)
{
    testenv::TempDir dir;
    const std::string path = makePicture(dir, "pattern.png", "testsrc=size=256x192");
    // The expected pixels are decoded by ffmpeg, so the comparison does not depend on the decoder
    // under test. All bytes must match, which rules out resampling at the exact size.
    testenv::ffmpeg({"-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", dir.file("pattern.rgb")});
    DpgThumbnail t(path);
    const std::string expected = testenv::readFile(dir.file("pattern.rgb"));
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(W) * H * 3);
    EXPECT_EQ(std::string(t.img.rgb.begin(), t.img.rgb.end()), expected);
}

TEST(DpgThumbnailTest, TransparencyOfThePictureIsKept)
{
    testenv::TempDir dir;
    // The first size is scaled to 256 x 144 and gets bars, the second is taken as it is, so alpha
    // is checked on both paths.
    for (const char* size : {"320x180", "256x192"}) {
        SCOPED_TRACE(size);
        const std::string path =
            makePicture(dir, std::string("half-") + size + ".png", std::string("color=c=red@0.5:s=") + size + ",format=rgba");
        DpgThumbnail t(path);
        ASSERT_FALSE(t.img.alpha.empty());
        // Half opacity is about 128 of 255; the tolerance leaves room for rounding in ffmpeg and
        // in scaling.
        EXPECT_NEAR(alphaAt(t.img, 128, 96), 128, 2);
        // The colour stays at full strength and is not multiplied by the alpha value.
        EXPECT_EQ(rgbAt(t.img, 128, 96, 0), 255u);
        // For 320x180 the rows 0 to 23 are bar, so row 0 is fully transparent. At the exact size
        // row 0 belongs to the picture and has the same alpha as its middle.
        EXPECT_EQ(alphaAt(t.img, 128, 0), std::string(size) == "320x180" ? 0 : alphaAt(t.img, 128, 96));  // bar or picture
        // The packed word is pure red, 31 in the low five bits: half transparency is not blended
        // with black.
        EXPECT_EQ(word(t.getThumbData(), 128, 96), 0x801Fu);
    }
}

TEST(DpgThumbnailTest, FilesThatAreNoPictures)
{
    testenv::TempDir dir;
    testenv::writeFile(dir.file("notes.txt"), "This is a text file, not a picture.\n");
    testenv::writeFile(dir.file("empty.png"), "");
    // A picture header that claims 100000 x 100000 pixels.
    testenv::writeFile(dir.file("huge.ppm"), "P6\n100000 100000\n255\n" + std::string(1000, '\x80'));
    // The wording of these errors is left open. What counts is that each file fails with a message
    // that is not empty.
    for (const char* name : {"notes.txt", "empty.png", "huge.ppm"}) {
        const std::string message = errorOf([&] { DpgThumbnail t(dir.file(name)); });
        EXPECT_NE(message, "(no error)") << name;
        EXPECT_NE(message, "") << name;
    }
    // A file that does not exist gives the system's error, unlike the existing but unreadable
    // kinds below, which get a message of the program's own.
    EXPECT_THROW(DpgThumbnail t(dir.file("missing.png")), std::system_error);
    // What is there but is no regular file is never read: it could block or never end.
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    for (const std::string& path : {dir.path(), dir.file("pipe.png"), std::string("/dev/zero")})
        EXPECT_EQ(errorOf([&] { DpgThumbnail t(path); }), "ERROR: The file " + path + " cannot be read");
}

// Only raster pictures are decoded: drawings and scripts, which can name
// other files to read (a named pipe would block for good), are refused by
// their first bytes whatever their name, and so is a JPEG picture cut short.
TEST(DpgThumbnailTest, OnlyWholeRasterPicturesAreDecoded)
{
    testenv::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    const std::string pipe = dir.file("pipe");
    testenv::writeFile(dir.file("drawing.svg"),
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                       "width=\"64\" height=\"48\"><image xlink:href=\"" + pipe + "\" width=\"64\" "
                       "height=\"48\"/></svg>\n");
    // The same drawing under a picture's name: the extension must not open the way to a decoder
    // for drawings.
    testenv::writeFile(dir.file("drawing.png"), testenv::readFile(dir.file("drawing.svg")));
    testenv::writeFile(dir.file("drawing.mvg"), "viewbox 0 0 64 48\nimage over 0,0 64,48 '" + pipe + "'\n");
    testenv::writeFile(dir.file("page.ps"), "%!PS\n(" + pipe + ") run\n");
    for (const char* name : {"drawing.svg", "drawing.png", "drawing.mvg", "page.ps"})
        EXPECT_EQ(errorOf([&] { DpgThumbnail t(dir.file(name)); }),
                  dir.file(name) + " is not a picture in one of the formats PNG, JPEG, GIF, BMP, TIFF, PNM or WebP");

    const std::string whole = makePicture(dir, "whole.jpg", "testsrc=size=640x480");
    const Bytes bytes = testenv::readBytes(whole);
    // Half the file loses picture data. Leaving out only the last two bytes removes just the end
    // marker of the JPEG format, the smallest cut that has to be noticed.
    for (const std::size_t keep : {bytes.size() / 2, bytes.size() - 2}) {
        testenv::writeBytes(dir.file("cut.jpg"), Bytes(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
        EXPECT_EQ(errorOf([&] { DpgThumbnail t(dir.file("cut.jpg")); }),
                  dir.file("cut.jpg") + " is a JPEG picture that is cut short");
    }
    EXPECT_NO_THROW(DpgThumbnail t(whole));
    // Bytes after the end of the picture (some cameras write them) do no harm.
    Bytes padded = bytes;
    // The end marker is now no longer at the end of the file, so a check of the last two bytes
    // alone would wrongly refuse this picture.
    padded.insert(padded.end(), 100, 0);
    testenv::writeBytes(dir.file("padded.jpg"), padded);
    EXPECT_NO_THROW(DpgThumbnail t(dir.file("padded.jpg")));
    // The other raster formats.
    for (const char* name : {"picture.ppm", "picture.pgm", "picture.webp"})
        EXPECT_NO_THROW(DpgThumbnail t(makePicture(dir, name, "testsrc=size=320x240"))) << name;
}

TEST(DpgThumbnailTest, ThreadsMayMakeThumbnailsAtOnce)
{
    testenv::TempDir dir;
    const std::string path = makePicture(dir, "pattern.png", "testsrc=size=640x360");
    // Made before any other thread runs, so it shows what undisturbed work gives.
    const Bytes reference = DpgThumbnail(path).getThumbData();
    // The vector has its full size before the threads start. Each thread holds a reference to its
    // own element, and growing the vector later would leave those references dangling.
    std::vector<Bytes> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&path, &result] { result = DpgThumbnail(path).getThumbData(); });
    // The results may be read only after all threads have ended, and a std::thread that is
    // destroyed without a join ends the program.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, reference);
}

TEST(DpgThumbnailTest, InjectChangesExactlyTheThumbnailBlock)
{
    testenv::TempDir dir;
    const DpgThumbnail thumb(makePicture(dir, "hd.png", "testsrc=size=1280x720"));
    const Bytes block = thumb.getThumbData();
    const std::string path = writeDpg(dir, "movie.dpg", 4);
    const Bytes before = testenv::readBytes(path);

    thumb.inject(path);
    // The expectation is the old file with bytes 52 to 98355 exchanged, so the comparison also
    // covers the header, sound, video, GOP and the length of the file.
    Bytes expected = before;
    std::copy(block.begin(), block.end(), expected.begin() + 52);
    EXPECT_EQ(testenv::readBytes(path), expected);
    EXPECT_EQ(DpgThumbnail(path).getThumbData(), block);

    // Another output gets a copy; the input stays as it was.
    const std::string copy = dir.file("copy.dpg");
    // The first call changed the file, so the old bytes are put back before the next one.
    testenv::writeBytes(path, before);
    thumb.inject(path, copy);
    EXPECT_EQ(testenv::readBytes(path), before);
    EXPECT_EQ(testenv::readBytes(copy), expected);

    // The same file under another spelling is changed in place, not copied onto itself.
    testenv::writeBytes(path, before);
    // The two paths differ as text but name one file. Comparing the strings would not be enough to
    // notice this.
    thumb.inject(path, dir.path() + "/./movie.dpg");
    EXPECT_EQ(testenv::readBytes(path), expected);
}

TEST(DpgThumbnailTest, InjectRefusalsLeaveFilesUntouched)
{
    testenv::TempDir dir;
    const DpgThumbnail thumb(makePlainPicture(dir, "vga.png", 640, 480, "blue"));
    const std::string v3 = writeDpg(dir, "v3.dpg", 3);
    const std::string v0 = writeDpg(dir, "v0.dpg", 0);
    const std::string v4 = writeDpg(dir, "v4.dpg", 4);
    const std::string text = dir.file("notes.txt");
    testenv::writeFile(text, "DPG files are great.\n");
    const std::string cut = dir.file("cut.dpg");
    const Bytes full = testenv::readBytes(v4);
    // The header is whole and only the thumbnail block is cut, at 1000 bytes.
    testenv::writeBytes(cut, Bytes(full.begin(), full.begin() + 52 + 1000));
    const std::string missing = dir.file("missing.dpg");
    std::filesystem::create_directory(dir.file("folder.dpg"));
    // Files that only look like version-4 DPG files at first sight: a text
    // that starts with "DPG4", a header without its thumbnail tag, blocks
    // that lie beyond the file's end.
    const std::string fake = dir.file("fake.dpg");
    // The text is longer than the header and thumbnail block together, so it cannot be refused
    // merely as too short: the fields behind the first four bytes have to be judged.
    testenv::writeFile(fake, "DPG4 is what I call my notes. " + std::string(100000, 'n'));
    Bytes untagged = full;
    // Bytes 48 to 51 hold the tag; the rest stays a correct version 4 file.
    std::copy_n("XXXX", 4, untagged.begin() + 48);
    const std::string noTag = dir.file("notag.dpg");
    testenv::writeBytes(noTag, untagged);
    Bytes beyond = full;
    // The size field starts at byte 32 with its low byte first, so byte 35 is the highest one.
    // 0x7F keeps the number positive, so it is its reach beyond the end of the file, not its sign,
    // that gives it away.
    beyond[32 + 3] = 0x7F;  // the video block's size: almost two gigabytes
    const std::string tooLong = dir.file("toolong.dpg");
    testenv::writeBytes(tooLong, beyond);
    // Placeholders in a file name are not filled in.
    const std::string placeholders = writeDpg(dir, "%(version)s %(file)s %s.dpg", 3);

    struct Case {
        std::string input;
        std::optional<std::string> output;
        std::string message;
    };
    // An empty output means a change in place. Where the input is at fault and an output is named,
    // the message is about the input and no output file may appear. An output in a folder that
    // does not exist is reported as a problem of the folder, not of the file.
    const Case cases[] = {
        {v3, {}, v3 + " is a DPG version 3 file, but version 4 or better is required"},
        {v0, {}, v0 + " is a DPG version 0 file, but version 4 or better is required"},
        {text, {}, text + " is not a valid DPG file"},
        {cut, {}, cut + " is a truncated DPG file"},
        {fake, {}, fake + " is not a valid DPG file"},
        {noTag, {}, noTag + " is not a valid DPG file"},
        {tooLong, {}, tooLong + " is not a valid DPG file"},
        {missing, {}, "ERROR: The file " + missing + " cannot be read"},
        {dir.file("folder.dpg"), {}, "ERROR: The file " + dir.file("folder.dpg") + " cannot be read"},
        {v4, dir.file("folder.dpg"), "ERROR: The file " + dir.file("folder.dpg") + " cannot be written"},
        {v4, dir.file("nowhere/out.dpg"), "ERROR: The folder " + dir.file("nowhere") + " cannot be written"},
        {v3, dir.file("out.dpg"), v3 + " is a DPG version 3 file, but version 4 or better is required"},
        {placeholders, {}, placeholders + " is a DPG version 3 file, but version 4 or better is required"},
    };
    for (const Case& c : cases) {
        const std::string before = testenv::readFile(c.input);
        EXPECT_EQ(errorOf([&] { thumb.inject(c.input, c.output); }), c.message);
        EXPECT_EQ(testenv::readFile(c.input), before) << c.input;
        // Checked after each case, so a copy left behind by a refused call is noticed at once.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.dpg")));
    }
    // A refused call must not create the input, as opening it for writing could.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(testenv::readBytes(v4), full);
}

TEST(DpgThumbnailTest, InjectChecksPermissions)
{
    testenv::TempDir dir;
    const DpgThumbnail thumb(makePlainPicture(dir, "vga.png", 640, 480, "blue"));
    const std::string v4 = writeDpg(dir, "v4.dpg", 4);
    const Bytes before = testenv::readBytes(v4);
    // The mode bits set below do not hold back root, so the refusals can be seen only as an
    // ordinary user.
    const testenv::AsOrdinaryUser user(dir.path());

    chmod(v4.c_str(), 0);
    EXPECT_EQ(errorOf([&] { thumb.inject(v4); }), "ERROR: The file " + v4 + " cannot be read");
    // Now readable but read-only, so the message changes from reading to writing.
    chmod(v4.c_str(), 0444);
    EXPECT_EQ(errorOf([&] { thumb.inject(v4); }), "ERROR: The file " + v4 + " cannot be written");
    chmod(v4.c_str(), 0644);
    // The file itself is writable again and only its folder is not. A change in place is still
    // refused, so inject needs write permission on the folder as well.
    chmod(dir.path().c_str(), 0555);
    EXPECT_EQ(errorOf([&] { thumb.inject(v4); }), "ERROR: The folder " + dir.path() + " cannot be written");
    // Entries of a folder cannot be removed without write permission on it, so the mode is put
    // back before the test ends.
    chmod(dir.path().c_str(), 0755);
    // None of the three refusals may have changed a byte.
    EXPECT_EQ(testenv::readBytes(v4), before);
}
