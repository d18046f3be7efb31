// The main window under Xvfb: its book, its title and size, the "HELP" entry.
#include "common/TestEnv.h"
#include "core/Paths.h"
#include "gui/FilesPanel.h"
#include "gui/GuiTest.h"
#include "gui/MainFrame.h"

#include <gtest/gtest.h>
#include <wx/toolbook.h>

TEST(MainFrame, ListsOnlyExistingFiles)
{
    testenv::TempDir dir;
    testenv::writeFile(dir.file("a.avi"), "x");
    auto* frame = new MainFrame(nullptr, Paths::getIconDir(), Settings::defaults());
    frame->Show();
    frame->addFilesFromList({dir.file("a.avi"), dir.file("missing.avi")});
    EXPECT_EQ(guitest::texts(frame->filesPanel()->sources()), std::vector<std::string>{dir.file("a.avi")});
    frame->Destroy();
    guitest::pump();
}
