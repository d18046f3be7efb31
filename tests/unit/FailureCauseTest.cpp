// The one-line causes read from failure messages: a table of what the tools
// and the system really print for each kind, and what stays unknown.
#include "encoder/FailureCause.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using FailureCause::Kind;

TEST(FailureCause, KnownKindsFromWhatTheToolsPrint)
{
    const std::string lirc = "connect: No such file or directory\nFailed to open LIRC support. You will not be able "
                             "to use your remote control.\n";
    const struct {
        std::string message;
        std::optional<Kind> kind;
    } cases[] = {
        // mplayer -identify on a file with a picture and no sound.
        {"ERROR ON MPLAYER\n\n" + lirc + "Playing x.avi.\nAVI: No audio stream found -> no sound.\nID_VIDEO_WIDTH=160\n"
         "Audio: no sound\nStarting playback...\n", Kind::NoSound},
        {"No sound was encoded from /a/x.avi", Kind::NoSound},
        // A text file named .avi, a missing file.
        {"ERROR ON MENCODER\n\n" + lirc + "LAVF_header: av_open_input_stream() failed\nCannot open demuxer.\n",
         Kind::CannotOpen},
        {"ERROR ON MENCODER\n\nFailed to open missing.avi.\nCannot open file/device.\n", Kind::CannotOpen},
        {"[Errno 2] No such file or directory: '/a/x.avi'", Kind::CannotOpen},
        {"ERROR ON FFMPEG\n\nError while decoding stream #0:0: Invalid data found when processing input\n",
         Kind::CannotOpen},
        // A DVD or VCD device that is not there: the tools also say they cannot open the source.
        {"ERROR ON MENCODER\n\nlibdvdread: Could not open /dev/nodvd\nCouldn't open DVD device: /dev/nodvd (No such "
         "file or directory)\nNo stream found to handle url dvd://1\nCannot open file/device.\n", Kind::NoDisc},
        {"ERROR ON MENCODER\n\nFailed to open vcd://2.\nCannot open file/device.\n", Kind::NoDisc},
        {"[Errno 28] No space left on device: '/out/x.dpg'", Kind::DiskFull},
        {"ERROR ON MENCODER\n\nError writing file.\n[Errno 122] Disk quota exceeded", Kind::DiskFull},
        {"[Errno 13] Permission denied: '/out'", Kind::PermissionDenied},
        {"[Errno 30] Read-only file system: '/media/cd/x.dpg'", Kind::PermissionDenied},
        // A file with sound only, through the encoder and through the player.
        {"ERROR ON MENCODER\n\nMEncoder UNKNOWN-12 (C) 2000-2023 MPlayer Team\nsuccess: format: 0  data: 0x0 - "
         "0x408f\nlibavformat version 59.27.100 (external)\nAudio only file format detected.\nVideo stream is "
         "mandatory!\n\nExiting...\n", Kind::NoPicture},
        {"ERROR ON MPLAYER\n\n" + lirc + "Playing song.mp3.\nAUDIO: 44100 Hz, 2 ch, s16le\nVideo: no video\n",
         Kind::NoPicture},
        {"song.mp3 has no picture: it holds only sound, and a DPG file needs a picture.\n\nERROR ON MPLAYER\n\n"
         "MPlayer UNKNOWN-12 (C) 2000-2023 MPlayer Team\n", Kind::NoPicture},
        {"notes.mkv is not a media file that can be read, or it is damaged.\n\nERROR ON MPLAYER\n\n",
         Kind::CannotOpen},
        // Nothing known: the LIRC lines of every run do not count.
        {"ERROR ON MENCODER\n\n" + lirc + "Exiting...\n", std::nullopt},
        {"If you want to encode from DVD or VCD you need to select an output folder in \"MISC\".", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureCause::classify(c.message), c.kind) << c.message;
        if (c.kind) {
            EXPECT_EQ(FailureCause::summary(c.message), FailureCause::describe(*c.kind));
            EXPECT_TRUE(FailureCause::hasDetails(c.message)) << "the message itself stays behind Details";
        }
    }
}

TEST(FailureCause, UnknownFailuresShowTheirFirstLineThatSaysSomething)
{
    EXPECT_EQ(FailureCause::summary("ERROR ON SOX\n\nsox FAIL formats: can't open input\nmore"),
              "sox FAIL formats: can't open input");
    EXPECT_TRUE(FailureCause::hasDetails("ERROR ON SOX\n\nsox FAIL formats: can't open input\nmore"));
    EXPECT_EQ(FailureCause::summary("There are no media sources to process."), "There are no media sources to process.");
    EXPECT_FALSE(FailureCause::hasDetails("There are no media sources to process."));
    EXPECT_FALSE(FailureCause::hasDetails("  One line  \n\n"));
    EXPECT_EQ(FailureCause::summary("ERROR ON MENCODER\n\n"), "The tool failed without saying why.");
    for (Kind kind :
         {Kind::NoSound, Kind::CannotOpen, Kind::NoPicture, Kind::NoDisc, Kind::DiskFull, Kind::PermissionDenied})
        EXPECT_EQ(FailureCause::describe(kind).find('\n'), std::string::npos);
}

// Every run of the player and the encoder starts with the program's banner and
// the remote-control lines: none of them is ever the cause shown.
TEST(FailureCause, TheToolsBannersAreNeverTheCause)
{
    const std::string cases[] = {
        "ERROR ON MENCODER\n\nMEncoder UNKNOWN-12 (C) 2000-2023 MPlayer Team\nThe odd thing\n",
        "ERROR ON MPLAYER\n\nMPlayer UNKNOWN-12 (C) 2000-2023 MPlayer Team\ndo_connect: could not connect to "
        "socket\nconnect: No such file or directory\nFailed to open LIRC support. You will not be able to use your "
        "remote control.\n\nThe odd thing\n",
        "ERROR ON FFMPEG\n\nffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\nThe odd "
        "thing\n",
    };
    for (const std::string& message : cases) {
        EXPECT_EQ(FailureCause::summary(message), "The odd thing") << message;
        EXPECT_TRUE(FailureCause::hasDetails(message)) << message;
    }
}
