#include "core/ToolOutput.h"

#include <gtest/gtest.h>

#include <string>

// Short output is kept whole; long output keeps its first and last lines, in
// bounded memory, with a mark where lines were left out.
TEST(ToolOutput, KeepsHeadAndTailOfLongOutput)
{
    ToolOutput shortOne(64, 64);
    shortOne.addLine("first");
    shortOne.addLine("second");
    EXPECT_EQ(shortOne.text(), "first\nsecond\n");

    ToolOutput longOne(16, 64);  // room for the first line only
    longOne.addLine("MEncoder starts");
    for (int frame = 0; frame < 100000; ++frame)
        longOne.addLine("Pos: " + std::to_string(frame) + "f");
    longOne.addLine("Video stream: 288 kbit/s 100000 frames");
    const std::string text = longOne.text();
    EXPECT_LE(text.size(), 16u + 2 * 64u + 8u);
    EXPECT_EQ(text.rfind("MEncoder starts\n[...]\n", 0), 0u) << text;
    EXPECT_NE(text.find("Pos: 99999f\nVideo stream: 288 kbit/s 100000 frames\n"), std::string::npos) << text;
    // Only whole lines after the mark.
    EXPECT_EQ(text.find("[...]\nPos: "), text.find("[...]\n")) << text;
}
