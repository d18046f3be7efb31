// The media source texts of disc sources and the device check of the Add DVD
// and Add VCD dialogs.
#include "core/DiscLocator.h"
#include "core/Globals.h"

#include <gtest/gtest.h>

// Checks that the builders join a title or track number, an optional chapter range and a device
// into one text, that this text splits back into exactly the separate player arguments, and that a
// device is trimmed at its ends.
TEST(DiscLocator, BuildsSourcesThatSplitIntoToolArguments)
{
    EXPECT_EQ(DiscLocator::dvd(3, std::nullopt, "/dev/dvd"), "dvd://3 -dvd-device /dev/dvd");
    const std::string ranged = DiscLocator::dvd(3, std::make_pair(2, 5), "/dev/sr1");
    EXPECT_EQ(ranged, "dvd://3 -chapter 2-5 -dvd-device /dev/sr1");
    EXPECT_EQ(Globals::sourceArguments(ranged),
              (std::vector<std::string>{"dvd://3", "-chapter", "2-5", "-dvd-device", "/dev/sr1"}));
    const std::string vcd = DiscLocator::vcd(2, "/dev/cdrom");
    EXPECT_EQ(vcd, "vcd://2 -cdrom-device /dev/cdrom");
    EXPECT_EQ(Globals::sourceArguments(vcd), (std::vector<std::string>{"vcd://2", "-cdrom-device", "/dev/cdrom"}));
}

TEST(DiscLocator, DevicesAreTrimmedAndBlanksRefused)
{
    EXPECT_EQ(DiscLocator::trimDevice("  /dev/sr0\t\n"), "/dev/sr0");
    EXPECT_EQ(DiscLocator::trimDevice("   "), "");
    EXPECT_FALSE(DiscLocator::deviceProblem("/dev/sr0"));
    EXPECT_TRUE(DiscLocator::deviceProblem(""));
    // A blank inside the device would look like the blanks that separate the arguments of a
    // source. A result that is false means the device is accepted.
    EXPECT_TRUE(DiscLocator::deviceProblem("/media/my disc"));
}
