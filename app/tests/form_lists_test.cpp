// The quick-pick list editor offscreen: switching lists, adding, deleting,
// in-place edits, saving (entries differing in case become one), and the
// question about unsaved edits at each change of list and at "Done".
#include "app/form_lists.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/quick_lists.h"
#include "options_window_fixture.h"

namespace panelvault {
namespace {

const std::string kSaveQuestion = "Do you wish to save changes?";

class FormListsTest : public OptionsWindowTest {
protected:
    void SetUp() override {
        for (const char* name : {"Moore", "Gaiman", "Ellis"}) AddQuickListEntry(ini_, "Writers", name);
        for (const char* name : {"Kirby", "Ditko"}) AddQuickListEntry(ini_, "Pencils", name);
    }
    TFormLists& Open() {
        TFormLists& form = ShowFormLists(host_);
        form.AddDlg = [this](const QString& title, const QString& prompt) -> std::optional<QString> {
            inputs_.push_back(title + "|" + prompt);
            if (addAnswers_.empty()) return std::nullopt;
            std::optional<QString> answer = addAnswers_.front();
            addAnswers_.erase(addAnswers_.begin());
            return answer;
        };
        return form;
    }
    void Choose(TFormLists& form, const QString& item) {
        const int index = form.ComboLists->findText(item);
        ASSERT_GE(index, 0);
        form.ComboLists->setCurrentIndex(index);
        form.ComboListsChange(index);
    }
    QStringList Stored(const QString& key) { return ReadQuickList(ini_, key); }

    std::vector<std::optional<QString>> addAnswers_;
    std::vector<QString> inputs_;
};

TEST_F(FormListsTest, OpensOnTheWritersAndSwitchesLists) {
    TFormLists& form = Open();
    EXPECT_EQ(form.windowTitle(), "ZolvOptions: Edit Quicklists...");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.ComboLists->findText("Series") >= 0);  // not editable here
    EXPECT_EQ(form.ComboLists->currentText(), "Writers");
    EXPECT_EQ(form.CurrentList(), "Writers");
    EXPECT_EQ(form.Entries(), QStringList({"Ellis", "Gaiman", "Moore"}));  // sorted
    EXPECT_EQ(form.lblCount->text(), "Number of entries: 3");
    EXPECT_FALSE(form.Changed());

    Choose(form, "Pencilers");
    EXPECT_EQ(form.CurrentList(), "Pencils");
    EXPECT_EQ(form.Entries(), QStringList({"Ditko", "Kirby"}));
    EXPECT_EQ(form.lblCount->text(), "Number of entries: 2");
    Choose(form, "Assistant Editor");
    EXPECT_EQ(form.CurrentList(), "AsstEditor");
    EXPECT_TRUE(form.Entries().isEmpty());
    EXPECT_TRUE(prompts_.Asked().empty());  // nothing changed, nothing asked
}

TEST_F(FormListsTest, EntriesDifferingInCaseAreSavedOnce) {
    TFormLists& form = Open();
    addAnswers_ = {QString("moore"), QString("Morrison")};
    QTest::mouseClick(form.CmdAdd, Qt::LeftButton);
    QTest::mouseClick(form.CmdAdd, Qt::LeftButton);
    EXPECT_EQ(inputs_, (std::vector<QString>{"Add item...|Enter the new item:", "Add item...|Enter the new item:"}));
    EXPECT_EQ(form.lblCount->text(), "Number of entries: 5");
    EXPECT_TRUE(form.Changed());
    // The window is activated again as the input box closes: the new entries stay.
    form.FormActivate();
    EXPECT_EQ(form.Entries().size(), 5);

    QTest::mouseClick(form.CmdSave, Qt::LeftButton);
    EXPECT_FALSE(form.Changed());
    EXPECT_EQ(Stored("Writers").size(), 4);
    EXPECT_EQ(Stored("Writers").filter("moore", Qt::CaseInsensitive).size(), 1);
    EXPECT_EQ(form.Entries().size(), 4);
    // The count tells what is shown after the save.
    EXPECT_EQ(form.lblCount->text(), "Number of entries: 4");
}

TEST_F(FormListsTest, AnsweringNoDiscardsTheEditsAndTheQuestionComesBackUntilASave) {
    TFormLists& form = Open();
    addAnswers_ = {QString("Morrison")};
    form.CmdAddClick();
    prompts_.Answer(ui::TModalResult::No);
    Choose(form, "Pencilers");
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kSaveQuestion});
    EXPECT_EQ(Stored("Writers"), QStringList({"Moore", "Gaiman", "Ellis"}));
    EXPECT_TRUE(form.Changed());  // still marked

    prompts_.Answer(ui::TModalResult::No);
    Choose(form, "Writers");
    EXPECT_EQ(form.Entries(), QStringList({"Ellis", "Gaiman", "Moore"}));  // the edit is gone
    EXPECT_EQ(prompts_.Messages().size(), 2u);

    // Yes saves the list shown (here unchanged) and clears the mark.
    prompts_.Answer(ui::TModalResult::Yes);
    form.CmdCloseClick();
    EXPECT_EQ(prompts_.Messages().size(), 3u);
    EXPECT_EQ(prompts_.Pending(), 0);
    EXPECT_EQ(mainRefreshed_, 1);
    EXPECT_EQ(FormLists(), nullptr);
    EXPECT_EQ(Stored("Writers").size(), 3);
}

TEST_F(FormListsTest, DoneSavesOnYesAndAsksNothingWithoutEdits) {
    {
        TFormLists& form = Open();
        form.RegList->item(0)->setSelected(true);  // "Ellis"
        form.RegList->item(2)->setSelected(true);  // "Moore"
        prompts_.Answer(ui::TModalResult::Yes);  // "Are you sure?"
        form.CmdDeleteClick();
        EXPECT_EQ(form.Entries(), QStringList({"Gaiman"}));
        EXPECT_EQ(form.lblCount->text(), "Number of entries: 1");
        prompts_.Answer(ui::TModalResult::Yes);
        QTest::mouseClick(form.CmdClose, Qt::LeftButton);
        EXPECT_EQ(Stored("Writers"), QStringList({"Gaiman"}));
        EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{"Are you sure?", kSaveQuestion}));
    }
    FlushDeletes();
    prompts_.Clear();
    TFormLists& form = Open();
    form.CmdCloseClick();
    EXPECT_TRUE(prompts_.Asked().empty());
    EXPECT_EQ(mainRefreshed_, 2);
}

TEST_F(FormListsTest, DeleteAndAddCasesThatChangeNothing) {
    TFormLists& form = Open();
    // Cancelling the input box leaves the list and the mark as they were.
    addAnswers_ = {std::nullopt};
    form.CmdAddClick();
    EXPECT_EQ(form.Entries().size(), 3);
    EXPECT_FALSE(form.Changed());
    // "No" to "Are you sure?" deletes nothing and marks nothing.
    form.RegList->item(0)->setSelected(true);
    prompts_.Answer(ui::TModalResult::No);
    form.CmdDeleteClick();
    EXPECT_EQ(form.Entries().size(), 3);
    EXPECT_FALSE(form.Changed());
    // "Yes" without a selection deletes nothing but marks the list.
    form.RegList->clearSelection();
    prompts_.Answer(ui::TModalResult::Yes);
    form.CmdDeleteClick();
    EXPECT_EQ(form.Entries().size(), 3);
    EXPECT_TRUE(form.Changed());
}

TEST_F(FormListsTest, AnInPlaceEditMarksTheListAndIsSaved) {
    TFormLists& form = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QListWidgetItem* item = form.RegList->item(0);
    form.RegList->editItem(item);
    EXPECT_TRUE(form.Changed());
    item->setText("Warren Ellis");
    form.CmdSaveClick();
    EXPECT_EQ(Stored("Writers"), QStringList({"Gaiman", "Moore", "Warren Ellis"}));
    // With no edits pending, becoming the active window again shows what
    // others added meanwhile.
    AddQuickListEntry(ini_, "Writers", "Simonson");
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(form.Entries().contains("Simonson"));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(form.Entries().contains("Simonson"));
}

}  // namespace
}  // namespace panelvault
