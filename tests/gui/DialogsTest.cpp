// The dialog seam: message boxes answered by the test, handler errors turned
// into a log line and a dialog, choosers answered without a person.
#include "gui/Dialogs.h"
#include "gui/GuiTest.h"
#include "gui/moreControls/FailureDialog.h"
#include "gui/moreControls/OutputTextDialog.h"

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <stdexcept>

using guitest::ModalAnswers;

TEST(Dialogs, HandlerErrorsBecomeAMessageNotACrash)
{
    std::string summary, details;
    // Answers are used in the order the dialogs open. The first guard call below throws nothing
    // and opens no dialog, so two answers serve three calls. The second reads the texts while the
    // dialog is still open, since they can't be asked for after it has closed.
    ModalAnswers answers({ModalAnswers::press(wxID_OK), [&](wxDialog& dialog) {
                              auto& failure = dynamic_cast<FailureDialog&>(dialog);
                              summary = failure.summary().utf8_string();
                              details = failure.message().utf8_string();
                              return wxID_OK;
                          }});
    EXPECT_TRUE(Dialogs::guard(nullptr, [] {}));
    EXPECT_FALSE(Dialogs::guard(nullptr, [] { throw std::runtime_error("Cannot read file x."); }));
    EXPECT_FALSE(Dialogs::guard(nullptr, [] { throw std::runtime_error("ERROR ON MENCODER\n\nAudio: no sound\n"); },
                                Dialogs::Show::Failure, "ENCODING ERROR"));
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[0].kind, "message");
    EXPECT_EQ(answers.seen()[0].title, "ERROR");
    EXPECT_EQ(answers.seen()[0].message, "Cannot read file x.");
    EXPECT_EQ(answers.seen()[1].kind, "FailureDialog");
    // The title seen is "ERROR" here too, although the caller passed "ENCODING ERROR".
    EXPECT_EQ(answers.seen()[1].title, "ERROR");
    // The cause first, the tool's output behind "Details".
    EXPECT_EQ(summary, "The source has no sound track.");
    EXPECT_EQ(details, "ERROR ON MENCODER\n\nAudio: no sound\n");
    EXPECT_EQ(answers.unexpected(), 0);
}

TEST(Dialogs, UnansweredDialogIsCancelledNotLeftOpen)
{
    // No answers are scripted, so the question counts as unexpected and comes back as No; a test
    // that forgets an answer fails instead of waiting for a person.
    ModalAnswers answers;
    EXPECT_FALSE(Dialogs::askYesNo(nullptr, "Continue?", "QUESTION", wxICON_WARNING));
    EXPECT_EQ(answers.unexpected(), 1);
}

TEST(Dialogs, ChoosersAreAnsweredByTests)
{
    // One entry per chooser, in order: two paths for the files, then an empty list, which the
    // folder chooser returns as no value, like a cancel.
    guitest::ChooserAnswers answers({{"/a/b.avi", "/a/c.avi"}, {}});
    EXPECT_EQ(Dialogs::chooseFiles(nullptr, "Select", "/a").size(), 2u);
    EXPECT_FALSE(Dialogs::chooseFolder(nullptr, "Select", "/a").has_value());
    ASSERT_EQ(answers.requests().size(), 2u);
    EXPECT_EQ(answers.requests()[1].kind, Dialogs::ChooserRequest::Kind::Folder);
}

TEST(OutputTextDialog, LongTextOpensAtItsStartAndIsCut)
{
    wxString text;
    // This makes 208890 characters, enough to be shortened.
    for (int i = 0; i < 20000; ++i)
        text << "line " << i << "\n";
    OutputTextDialog dialog(nullptr, text, "ERROR");
    dialog.Show();
    guitest::pump();
    const wxString shown = dialog.textCtrl()->GetValue();
    // Both ends survive while the whole is shorter, so the cut falls somewhere in the middle.
    EXPECT_TRUE(shown.StartsWith("line 0\n"));
    EXPECT_TRUE(shown.EndsWith("line 19999\n"));
    EXPECT_LT(shown.length(), text.length());
    EXPECT_EQ(dialog.textCtrl()->GetInsertionPoint(), 0);
    guitest::screenshot(&dialog, "output-text-dialog");
    // Text that is short enough passes through unchanged.
    EXPECT_EQ(OutputTextDialog::shortened("short"), "short");
}
