// The main window under Xvfb: it opens and lists the files named on the command line.
#include "common/TestEnv.h"
#include "core/Globals.h"
#include "gui/GuiTest.h"
#include "gui/MainFrame.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>

TEST(MainFrame, ListsOnlyExistingFiles)
{
    testenv::TempDir dir;
    testenv::writeFile(dir.file("a.avi"), "x");
    auto* frame = new MainFrame(nullptr, Globals::getIconDir());
    frame->Show();
    frame->addFilesFromList({dir.file("a.avi"), dir.file("missing.avi")});
    auto* list = dynamic_cast<wxListBox*>(wxWindow::FindWindowByName("files", frame));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(list->GetString(0).utf8_string(), dir.file("a.avi"));
    frame->Destroy();
    guitest::pump();
}
