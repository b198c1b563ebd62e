// The add-title and title-editing dialogs opened from the main window over a
// temporary collection: a new title's defaults and its volume mark, a
// refused value (a name stored like another title's among them), cancelling; a rename carried into exactly its title's
// issues (a quoted name, two same-named titles), the answer No, and the
// quick-pick lists and title tree afterwards.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>

#include <set>
#include <tuple>

#include "app/catalogue/title_lists.h"
#include "app/form_add_title.h"
#include "app/form_edit_title.h"
#include "app/main_form.h"
#include "app/options.h"
#include "app/quick_lists.h"
#include "app/title_fields.h"
#include "collection_fixture.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_views/db_tree_view.h"

// QStrings in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace panelvault {
namespace {

// A title name holding an apostrophe and double quotes, used to check that lookups and renames
// match such names exactly.
constexpr const char* kQuoted = "O'Brien's \"Best\"";

// The fixture stores two Alpha titles (volumes 1 and 2) and the quoted title, with four issues
// between them. It seeds the Series and Publishers lists and opens the main form on the temporary
// collection.
class TitleDialogsTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        {
            // Titles are added through the Stats index and issues through BookIndex, and each
            // table is closed before the form opens the files.
            auto titles = OpenTable("books.dat", "Stats");
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "1"}, {"Publisher", "DC"}});
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "2"}, {"Publisher", "DC"}});
            AddRecord(*titles, {{"Books", kQuoted}, {"Volume", "1"}, {"Publisher", "Kid's Press"}});
            titles->Close();
            auto issues = OpenTable("comic.dat", "BookIndex");
            // Each tuple gives Books, Volume and the issue number. The number fills both IssueNoV
            // and IssueNo, and the publisher follows the title, so the quoted title's issue gets
            // Kid's Press.
            for (const auto& [books, volume, number] :
                 {std::tuple{"Alpha", "1", "1"}, std::tuple{"Alpha", "1", "2"}, std::tuple{"Alpha", "2", "1"},
                  std::tuple{kQuoted, "1", "7"}})
                AddRecord(*issues, {{"Books", books}, {"Volume", volume}, {"IssueNoV", number}, {"IssueNo", number},
                                    {"Publisher", books == std::string(kQuoted) ? "Kid's Press" : "DC"},
                                    {"Type", "Issue"}, {"TypeL", "A"}});
            issues->Close();
        }
        // These entries are the lists' starting state, which the tests compare with after adding,
        // renaming or cancelling.
        for (const char* name : {"Alpha", kQuoted}) AddQuickListEntry(ini_, "Series", name);
        for (const char* name : {"DC", "Kid's Press"}) AddQuickListEntry(ini_, "Publishers", name);
        // The form reads its settings through ini_. The directory is set before OpenTables so that
        // the tables open on the temporary collection.
        form_ = std::make_unique<TMainForm>(&ini_);
        form_->ComicData().SetDirectory(dir_.Dir());
        form_->OpenTables();
    }
    void TearDown() override {
        // Any dialog a test left open is closed through its own close handler. Deferred deletions
        // are processed before the main form is destroyed.
        if (TFormAddBooks* add = FormAddBooks()) add->CmdCloseClick();
        if (TFormEditBooks* edit = FormEditBooks()) edit->CmdCloseClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        form_.reset();
        CollectionTest::TearDown();
    }

    // Puts the main window on the title of that name and volume.
    void SelectTitle(const std::string& books, int volume) {
        // Moves the main form's titles cursor, which the edit dialog takes as the selected title.
        // It returns on the first match and leaves the cursor there.
        vantrel::TVantrelTable& titles = form_->TableBooks();
        for (titles.First(); !titles.Eof(); titles.Next())
            if (titles.FieldByName("Books").AsString() == books && titles.FieldByName("Volume").AsInteger() == volume)
                return;
        // FAIL returns from this helper only. The calling test goes on, with the cursor at the end
        // of the table.
        FAIL() << "no title " << books << " volume " << volume;
    }
    // The issues on disk as "Books|Volume|Publisher|IssueNoV", sorted.
    std::multiset<std::string> StoredIssues() {
        // Opens a table of its own on the file with no index name. An empty Volume leaves nothing
        // between the bars, as in "Gamma||Image".
        auto issues = OpenTable("comic.dat", "");
        std::multiset<std::string> rows;
        for (issues->First(); !issues->Eof(); issues->Next())
            rows.insert(issues->FieldByName("Books").AsString() + "|" + issues->FieldByName("Volume").AsString() + "|" +
                        issues->FieldByName("Publisher").AsString() + "|" +
                        issues->FieldByName("IssueNoV").AsString());
        issues->Close();
        return rows;
    }
    std::multiset<std::string> StoredTitles() {
        auto titles = OpenTable("books.dat", "");
        std::multiset<std::string> rows;
        for (titles->First(); !titles->Eof(); titles->Next())
            rows.insert(titles->FieldByName("Books").AsString() + "|" + titles->FieldByName("Volume").AsString() + "|" +
                        titles->FieldByName("Publisher").AsString());
        titles->Close();
        return rows;
    }
    // Top-level texts in tree order. A title with volume 2 shows as "Alpha (V. 2)", while a name
    // that already carries a mark shows once.
    QStringList TreeTitles() {
        QStringList texts;
        for (int i = 0; i < form_->TreeView->topLevelItemCount(); ++i)
            texts << form_->TreeView->topLevelItem(i)->text(0);
        return texts;
    }
    QStringList PublisherItems() {
        QStringList items;
        for (int i = 0; i < form_->PubCombo->count(); ++i) items << form_->PubCombo->itemText(i);
        return items;
    }
    TFormAddBooks& OpenAdd() {
        // The add command creates the dialog, which is then reached through FormAddBooks. The
        // reference is valid until the dialog closes and deferred deletions are processed.
        form_->CmdAddBooksClick();
        EXPECT_NE(FormAddBooks(), nullptr);
        return *FormAddBooks();
    }
    TFormEditBooks& OpenEdit() {
        form_->CmdEditBooksClick();
        EXPECT_NE(FormEditBooks(), nullptr);
        return *FormEditBooks();
    }

    // store_ is declared before ini_ because ini_ is built on it.
    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    std::unique_ptr<TMainForm> form_;
};

TEST_F(TitleDialogsTest, TitleCommandsFollowTheEditorModeAndTheSelectedNode) {
    EXPECT_TRUE(form_->CmdAddBooks->isEnabled());
    EXPECT_TRUE(form_->CmdEditBooks->isEnabled());
    // An issue node disables only the edit command. Entering issue edit mode disables both
    // commands until it is cancelled.
    form_->TreeViewChange(1);
    EXPECT_FALSE(form_->CmdEditBooks->isEnabled()) << "an issue node is no title to edit";
    EXPECT_TRUE(form_->CmdAddBooks->isEnabled());
    form_->TreeViewChange(0);
    EXPECT_TRUE(form_->CmdEditBooks->isEnabled());
    form_->CmdIssueEditClick();
    EXPECT_FALSE(form_->CmdAddBooks->isEnabled());
    EXPECT_FALSE(form_->CmdEditBooks->isEnabled());
    form_->CmdCancelClick();
    EXPECT_TRUE(form_->CmdAddBooks->isEnabled());
    EXPECT_TRUE(form_->CmdEditBooks->isEnabled());
}

TEST_F(TitleDialogsTest, AddedTitleIsStoredShownAndRemembered) {
    TFormAddBooks& add = OpenAdd();
    EXPECT_EQ(add.windowTitle(), "Add Series...");
    EXPECT_TRUE(add.windowFlags() & Qt::WindowStaysOnTopHint);
    vantrel::TVantrelTable& table = add.TableBooks();
    // The dialog opens in insert mode with the three flags set to false, not null.
    EXPECT_EQ(table.State(), dataset::dsInsert);
    for (const char* flag : {"Current", "Subscribed", "Anthology"}) {
        EXPECT_FALSE(table.FieldByName(flag).IsNull()) << flag;
        EXPECT_FALSE(table.FieldByName(flag).AsBoolean()) << flag;
    }
    QStringList types;
    for (int i = 0; i < add.Fields->ComboType->count(); ++i) types << add.Fields->ComboType->itemText(i);
    // The type choices are offered in alphabetical order.
    EXPECT_EQ(types, QStringList({"Annual", "Limited Series", "One-Shot", "Ongoing Series", "Special"}));

    table.FieldByName("Books").SetAsString("Gamma");
    table.FieldByName("Publisher").SetAsString("DC");  // already in the list
    table.FieldByName("CurrentCover").SetAsFloat(3.99);
    // Typing volume 2 appends " (Vol. 2)" to the name as the key is typed.
    QTest::keyClicks(add.Fields->EditVolume, "2");
    EXPECT_EQ(table.FieldByName("Books").AsString(), "Gamma (Vol. 2)");
    add.CmdUpdate->click();

    EXPECT_EQ(FormAddBooks(), nullptr) << "Add closes the dialog";
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(StoredTitles().count("Gamma (Vol. 2)|2|DC"), 1u);
    EXPECT_EQ(form_->TableBooks().FieldByName("Books").AsString(), "Gamma (Vol. 2)") << "the main window is on it";
    // The volume shows once: the name carries its mark already.
    EXPECT_EQ(TreeTitles(), QStringList({"Alpha", "Alpha (V. 2)", "Gamma (Vol. 2)", kQuoted}));
    // The new name is appended after the existing Series entries. DC is not added a second time.
    EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList({"Alpha", kQuoted, "Gamma (Vol. 2)"}));
    EXPECT_EQ(ReadQuickList(ini_, "Publishers"), QStringList({"DC", "Kid's Press"}));
}

// A publisher typed in a title dialog is offered by the filter at once, and
// the filter in force stays chosen.
TEST_F(TitleDialogsTest, NewPublisherReachesTheFilterAtOnce) {
    form_->RefreshPublishers();
    // The DC filter is put in force before the add, so the test can check that it stays.
    form_->PubCombo->setCurrentIndex(form_->PubCombo->findText("DC"));
    form_->PubComboChange();
    TFormAddBooks& add = OpenAdd();
    add.TableBooks().FieldByName("Books").SetAsString("Gamma");
    add.TableBooks().FieldByName("Publisher").SetAsString("Image");
    add.CmdUpdate->click();
    // The new publisher is appended after the existing items, behind the all-publishers entry, and
    // the DC filter stays chosen and active.
    EXPECT_EQ(PublisherItems(), QStringList({kAllPublishers, "DC", "Kid's Press", "Image"}));
    EXPECT_EQ(form_->PubCombo->currentText(), "DC");
    EXPECT_TRUE(form_->TableBooks().Filtered());
    // Deferred deletion of the closed add dialog is processed before the edit dialog opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    SelectTitle("Alpha", 1);
    TFormEditBooks& edit = OpenEdit();
    edit.TableBooks().Edit();
    // A publisher holding quotes reaches the filter list too.
    edit.TableBooks().FieldByName("Publisher").SetAsString("Kid's \"Press\"");
    edit.CmdUpdate->click();
    EXPECT_TRUE(PublisherItems().contains("Kid's \"Press\"")) << PublisherItems().join(", ").toStdString();
    // Choosing Image as the filter puts the main titles cursor on Gamma, the only title with that
    // publisher.
    form_->PubCombo->setCurrentIndex(form_->PubCombo->findText("Image"));
    form_->PubComboChange();
    EXPECT_EQ(form_->TableBooks().FieldByName("Books").AsString(), "Gamma");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// The volume typed key by key: the title carries one mark of the volume
// finally typed, and a mark taken back goes again.
TEST_F(TitleDialogsTest, VolumeMarkFollowsTheTypedVolume) {
    struct Case {
        const char* title;
        std::vector<const char*> typed;  // key sequences; "\b" is a backspace
        const char* expected;
    };
    // Typing "1" then "2" gives volume 12 with one mark, and a backspace removes the mark it
    // added. A volume of 1 or 0 adds no mark, so "2", backspace, "1" leaves plain Gamma. A name
    // that already carries a mark has it replaced by a different volume. Typing 1 on such a name
    // leaves the mark as it was.
    const Case cases[] = {
        {"Gamma", {"1", "2"}, "Gamma (Vol. 12)"},
        {"Gamma", {"2", "\b", "3"}, "Gamma (Vol. 3)"},
        {"Gamma", {"2", "\b", "1"}, "Gamma"},
        {"Gamma", {"0"}, "Gamma"},
        {"Gamma (Vol. 2)", {"2"}, "Gamma (Vol. 2)"},
        {"Gamma (Vol. 2)", {"3"}, "Gamma (Vol. 3)"},
        {"Gamma (Vol. 2)", {"1"}, "Gamma (Vol. 2)"},
    };
    for (const Case& c : cases) {
        TFormAddBooks& add = OpenAdd();
        add.TableBooks().FieldByName("Books").SetAsString(c.title);
        for (const char* keys : c.typed) {
            if (std::string(keys) == "\b")
                QTest::keyClick(add.Fields->EditVolume, Qt::Key_Backspace);
            else
                QTest::keyClicks(add.Fields->EditVolume, keys);
        }
        EXPECT_EQ(add.TableBooks().FieldByName("Books").AsString(), c.expected) << c.title;
        // Each case closes its dialog and processes the deletion before the next case opens a new
        // one.
        add.CmdCloseClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// 51 characters, one more than the limit the message names.
const std::string kTooLong(51, 'L');
const std::string kLengthMessage = "A title can have at most 50 characters, as many as its issues can hold.";

TEST_F(TitleDialogsTest, RefusedValueKeepsTheDialogOpenAndCancelAddsNothing) {
    const std::multiset<std::string> titles = StoredTitles();
    struct Case {
        std::string title;
        const char* year;
        std::string message;  // a part of it
    };
    // The cases are a year too large (its message quotes the typed value), a name over the limit,
    // a name equal to an existing title's, and the quoted title's own name, which is refused as a
    // duplicate on insert.
    const Case cases[] = {
        {"Gamma", "99999999999", "99999999999"},
        {kTooLong, "", kLengthMessage},
        {"Alpha", "", "\"Alpha\" is stored under the same name as the title \"Alpha\", whose issues it would share."},
        {kQuoted, "", "the title \"" + std::string(kQuoted) + "\""},
    };
    for (const Case& c : cases) {
        errors_.clear();
        TFormAddBooks& add = OpenAdd();
        add.TableBooks().FieldByName("Books").SetAsString(c.title);
        QTest::keyClicks(add.Fields->EditYear, c.year);
        add.CmdUpdate->click();
        ASSERT_EQ(errors_.size(), 1u) << c.title;
        EXPECT_NE(errors_[0].find(c.message), std::string::npos) << errors_[0];
        // After a refusal the dialog stays open in insert mode with the typed name. Close then
        // discards the insert, and nothing is stored or added to the lists or tree.
        EXPECT_EQ(FormAddBooks(), &add) << "the dialog stays open";
        EXPECT_EQ(add.TableBooks().State(), dataset::dsInsert);
        EXPECT_EQ(add.TableBooks().FieldByName("Books").AsString(), c.title);

        add.CmdClose->click();
        EXPECT_EQ(FormAddBooks(), nullptr);
        EXPECT_EQ(StoredTitles(), titles);
        EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList({"Alpha", kQuoted}));
        EXPECT_EQ(ReadQuickList(ini_, "Publishers"), QStringList({"DC", "Kid's Press"}));
        EXPECT_EQ(TreeTitles(), QStringList({"Alpha", "Alpha (V. 2)", kQuoted}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A name an issue cannot hold would leave the issues under a cut name.
TEST_F(TitleDialogsTest, RenameLongerThanAnIssueCanHoldIsRefused) {
    const std::multiset<std::string> titles = StoredTitles();
    const std::multiset<std::string> issues = StoredIssues();
    SelectTitle(kQuoted, 1);
    TFormEditBooks& edit = OpenEdit();
    edit.TableBooks().Edit();
    edit.TableBooks().FieldByName("Books").SetAsString(kTooLong);
    edit.CmdUpdate->click();
    // The length is checked before the rename question, so no question is asked.
    EXPECT_EQ(errors_, std::vector<std::string>{kLengthMessage});
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_EQ(FormEditBooks(), &edit);
    EXPECT_EQ(edit.TableBooks().State(), dataset::dsEdit);
    EXPECT_EQ(StoredTitles(), titles);
    EXPECT_EQ(StoredIssues(), issues);

    // Exactly 50 characters is accepted. Yes to the question carries the name into the title's
    // issue in full.
    const std::string longest(50, 'L');
    edit.TableBooks().FieldByName("Books").SetAsString(longest);
    prompts_.Answer(ui::TModalResult::Yes);
    edit.CmdUpdate->click();
    EXPECT_EQ(FormEditBooks(), nullptr);
    EXPECT_EQ(StoredIssues().count(longest + "|1|Kid's Press|7"), 1u);
}

// A rename onto the stored name of another title is refused; a name that
// keeps its stored form is the title's own, even when another title shares
// it.
TEST_F(TitleDialogsTest, RenameOntoAnotherTitlesStoredNameIsRefused) {
    const std::multiset<std::string> titles = StoredTitles();
    const std::multiset<std::string> issues = StoredIssues();
    SelectTitle(kQuoted, 1);
    TFormEditBooks& edit = OpenEdit();
    edit.TableBooks().Edit();
    // A trailing space does not make the name distinct: its stored form matches Alpha's, so the
    // rename is refused before any question.
    edit.TableBooks().FieldByName("Books").SetAsString("Alpha ");
    edit.CmdUpdate->click();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("the same name as the title \"Alpha\""), std::string::npos) << errors_[0];
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_EQ(FormEditBooks(), &edit);
    EXPECT_EQ(StoredTitles(), titles);
    EXPECT_EQ(StoredIssues(), issues);
    edit.CmdClose->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    errors_.clear();
    // Alpha volume 2 shares its stored name with volume 1. Editing only its publisher is allowed,
    // because the name is the title's own.
    SelectTitle("Alpha", 2);
    TFormEditBooks& again = OpenEdit();
    again.TableBooks().Edit();
    again.TableBooks().FieldByName("Publisher").SetAsString("Marvel");
    again.CmdUpdate->click();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(FormEditBooks(), nullptr);
    EXPECT_EQ(StoredTitles().count("Alpha|2|Marvel"), 1u);
}

TEST_F(TitleDialogsTest, RenameOfAQuotedTitleReachesExactlyItsIssues) {
    SelectTitle(kQuoted, 1);
    TFormEditBooks& edit = OpenEdit();
    EXPECT_EQ(edit.windowTitle(), "Edit Series...");
    vantrel::TVantrelTable& table = edit.TableBooks();
    ASSERT_EQ(table.FieldByName("Books").AsString(), kQuoted);
    const std::string renamed = "O'Brien's \"Best\" Ever";
    table.Edit();
    table.FieldByName("Books").SetAsString(renamed);
    table.FieldByName("Publisher").SetAsString("Kid's \"Press\"");
    // The answer is queued before the click, and the prompt fake hands it to the rename question.
    prompts_.Answer(ui::TModalResult::Yes);
    edit.CmdUpdate->click();

    EXPECT_TRUE(errors_.empty()) << errors_.front();
    // The question names the title by its old name.
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{std::string("Update \"") + kQuoted + "\" with changes?"});
    EXPECT_EQ(FormEditBooks(), nullptr);
    // Only the quoted title's issue is renamed, and on a rename it also takes the title's new
    // publisher.
    EXPECT_EQ(StoredIssues(), (std::multiset<std::string>{"Alpha|1|DC|1", "Alpha|1|DC|2", "Alpha|2|DC|1",
                                                          renamed + "|1|Kid's \"Press\"|7"}));
    EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList({"Alpha", QString::fromStdString(renamed)}));
    EXPECT_TRUE(ReadQuickList(ini_, "Publishers").contains("Kid's \"Press\""));
    EXPECT_EQ(form_->TableBooks().FieldByName("Books").AsString(), renamed);
    // After the save the main issues cursor is on the renamed title's single issue.
    EXPECT_EQ(form_->TableComics().FieldByName("IssueNoV").AsString(), "7") << "the issues follow the renamed title";
    EXPECT_TRUE(TreeTitles().contains(QString::fromStdString(renamed)));
}

// Two titles named Alpha: the second is the one edited, and only its issues
// take the new name; the first keeps its issues and its quick-pick entry.
TEST_F(TitleDialogsTest, RenameOfOneOfTwoSameNamedTitlesLeavesTheOtherAlone) {
    SelectTitle("Alpha", 2);
    TFormEditBooks& edit = OpenEdit();
    vantrel::TVantrelTable& table = edit.TableBooks();
    ASSERT_EQ(table.FieldByName("Volume").AsInteger(), 2) << "the title chosen, not the first of its name";
    table.Edit();
    table.FieldByName("Books").SetAsString("Alpha Prime");
    table.FieldByName("Volume").Clear();  // the issues get volume 1
    prompts_.Answer(ui::TModalResult::Yes);
    edit.CmdUpdate->click();

    EXPECT_TRUE(errors_.empty()) << errors_.front();
    // The title keeps its empty volume, stored as "Alpha Prime||DC", while its issue is given
    // volume 1.
    EXPECT_EQ(StoredTitles(), (std::multiset<std::string>{"Alpha|1|DC", "Alpha Prime||DC", std::string(kQuoted) +
                                                                                            "|1|Kid's Press"}));
    EXPECT_EQ(StoredIssues(), (std::multiset<std::string>{"Alpha|1|DC|1", "Alpha|1|DC|2", "Alpha Prime|1|DC|1",
                                                          std::string(kQuoted) + "|1|Kid's Press|7"}));
    // The new name is appended to Series. Alpha stays, because volume 1 still uses it.
    EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList({"Alpha", kQuoted, "Alpha Prime"}));
    EXPECT_EQ(TreeTitles(), QStringList({"Alpha", "Alpha Prime", kQuoted}));
}

TEST_F(TitleDialogsTest, IssuesStayWhenOnlyThePublisherChangesOrTheRenameIsDeclined) {
    // A publisher alone is the title's: no question, the issues keep theirs.
    SelectTitle("Alpha", 1);
    TFormEditBooks& first = OpenEdit();
    first.TableBooks().Edit();
    first.TableBooks().FieldByName("Publisher").SetAsString("Marvel");
    first.CmdUpdate->click();
    // A change of publisher alone asks nothing, and the issues keep DC.
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_EQ(StoredTitles().count("Alpha|1|Marvel"), 1u);
    EXPECT_EQ(StoredIssues().count("Alpha|1|DC|1"), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // No to the question keeps the title and its issues as they were (a
    // title renamed alone would hide its issues); the dialog stays open on
    // the rename, by its button or closed another way, and Yes carries it.
    const std::multiset<std::string> titles = StoredTitles();
    const std::multiset<std::string> issues = StoredIssues();
    const QStringList tree = TreeTitles();
    SelectTitle(kQuoted, 1);
    TFormEditBooks& second = OpenEdit();
    second.TableBooks().Edit();
    second.TableBooks().FieldByName("Books").SetAsString("Gamma");
    // The button and a plain close() each get a No. Either way the dialog stays open in edit mode
    // with the typed name, and nothing on disk, in the lists or in the tree changes.
    for (const char* how : {"button", "closed"}) {
        prompts_.Answer(ui::TModalResult::No);
        if (how == std::string("button")) second.CmdUpdate->click();
        else second.close();
        EXPECT_EQ(FormEditBooks(), &second) << how;
        EXPECT_EQ(second.TableBooks().State(), dataset::dsEdit) << how;
        EXPECT_EQ(second.TableBooks().FieldByName("Books").AsString(), "Gamma") << how;
        EXPECT_EQ(StoredTitles(), titles) << how;
        EXPECT_EQ(StoredIssues(), issues) << how;
        EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList({"Alpha", kQuoted})) << how;
        EXPECT_EQ(TreeTitles(), tree) << how;
    }
    // Each attempt asked once, so there are two questions.
    EXPECT_EQ(prompts_.Messages().size(), 2u);
    prompts_.Answer(ui::TModalResult::Yes);
    // Yes now carries the name into the title and its issue, together with the title's publisher.
    second.CmdUpdate->click();
    EXPECT_EQ(FormEditBooks(), nullptr);
    EXPECT_EQ(StoredTitles().count("Gamma|1|Kid's Press"), 1u);
    EXPECT_EQ(StoredIssues().count("Gamma|1|Kid's Press|7"), 1u);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Closing the window any other way with changes typed saves them as the
// dialog's button would: a rename still asks about its issues.
TEST_F(TitleDialogsTest, ClosingWithChangesPendingSavesThemAsTheButtonWould) {
    TFormAddBooks& add = OpenAdd();
    add.TableBooks().FieldByName("Books").SetAsString("Gamma");
    add.TableBooks().FieldByName("Publisher").SetAsString("Image");
    // close() goes through the window's close handling and stores the insert as the Add button
    // would.
    add.close();
    EXPECT_EQ(FormAddBooks(), nullptr);
    // No volume was typed, so the stored row has an empty volume field.
    EXPECT_EQ(StoredTitles().count("Gamma||Image"), 1u);
    EXPECT_TRUE(ReadQuickList(ini_, "Publishers").contains("Image"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    SelectTitle(kQuoted, 1);
    TFormEditBooks& edit = OpenEdit();
    edit.TableBooks().Edit();
    edit.TableBooks().FieldByName("Books").SetAsString("Delta");
    // The rename still asks. The Yes is queued before the close.
    prompts_.Answer(ui::TModalResult::Yes);
    edit.close();
    EXPECT_EQ(FormEditBooks(), nullptr);
    EXPECT_EQ(prompts_.Messages().size(), 1u);
    EXPECT_EQ(StoredIssues().count("Delta|1|Kid's Press|7"), 1u);
    EXPECT_TRUE(TreeTitles().contains("Delta"));
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Escape cancels a dialog and Enter saves it, from any edit of it.
TEST_F(TitleDialogsTest, EscapeCancelsAndEnterSaves) {
    const std::multiset<std::string> titles = StoredTitles();
    TFormAddBooks& cancelled = OpenAdd();
    QTest::keyClicks(cancelled.Fields->EditTitle, "Gamma");
    QTest::keyClick(cancelled.Fields->EditTitle, Qt::Key_Escape);  // drops the typing
    // The first Escape drops the typing, and the second closes the dialog with nothing stored.
    QTest::keyClick(cancelled.Fields->EditTitle, Qt::Key_Escape);
    EXPECT_EQ(FormAddBooks(), nullptr);
    EXPECT_EQ(StoredTitles(), titles);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    TFormAddBooks& added = OpenAdd();
    QTest::keyClicks(added.Fields->EditTitle, "Gamma");
    // Return in an edit other than the one typed in still saves. Publisher and volume stay empty.
    QTest::keyClick(added.Fields->EditPublisher, Qt::Key_Return);
    EXPECT_EQ(FormAddBooks(), nullptr);
    EXPECT_EQ(StoredTitles().count("Gamma||"), 1u);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(TitleDialogsTest, CancelledEditChangesNothing) {
    const std::multiset<std::string> titles = StoredTitles();
    const std::multiset<std::string> issues = StoredIssues();
    SelectTitle(kQuoted, 1);
    TFormEditBooks& edit = OpenEdit();
    edit.TableBooks().Edit();
    edit.TableBooks().FieldByName("Books").SetAsString("Gamma");
    QTest::keyClicks(edit.Fields->EditVolume, "3");
    // Close discards an edit without asking, even when the name was changed.
    edit.CmdClose->click();
    EXPECT_EQ(FormEditBooks(), nullptr);
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_EQ(StoredTitles(), titles);
    EXPECT_EQ(StoredIssues(), issues);
    EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList({"Alpha", kQuoted}));
    EXPECT_EQ(TreeTitles(), QStringList({"Alpha", "Alpha (V. 2)", kQuoted}));
}

}  // namespace
}  // namespace panelvault
