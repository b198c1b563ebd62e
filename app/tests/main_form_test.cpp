// The main window over a temporary collection: the title tree's order and
// labels, the two modes of the issue editor, adding and posting an issue
// with its number normalised, deleting a quoted title, the arc total, and
// the type box's keys and typed names.
#include <gtest/gtest.h>

#include <algorithm>

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QImage>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidgetItem>

#include <functional>
#include <set>

#include "app/catalogue/issue_rules.h"
#include "app/catalogue/valuation.h"
#include "app/form_add_range.h"
#include "app/main_form.h"
#include "app/values_page.h"
#include "busy_at_writes.h"
#include "collection_fixture.h"
#include "platform/dataset/fields/string_field.h"
#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_controls/db_spin_edit.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/data_views/db_navigator.h"
#include "platform/ui/data_views/db_tree_view.h"
#include "platform/ui/pictures/transition_image.h"
#include "testing/stepped_clock.h"

namespace panelvault {
namespace {

// Holds both an apostrophe and double quotes, so the tests see this name come back unchanged
// through Locate, the tree's labels, the publisher filter and the delete question.
constexpr const char* kQuoted = "O'Brien's \"Best\"";

// Before each test, writes three titles and three issues into the base fixture's directory and
// opens a new window on them; the tests answer and read dialogs through the base fixture's
// prompts_ and errors_.
class MainFormTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        {
            // The tables are written and closed before the window exists, so the window opens the
            // files itself rather than sharing these handles.
            auto titles = OpenTable("books.dat", "Stats");
            // Alpha is given twice, as volumes 1 and 2; the tree labels volume 2 "Alpha (V. 2)".
            // Volume 2 gets no issue here, which DeletionsNameWhatTheyDelete relies on until it
            // adds one.
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "1"}, {"Publisher", "DC"}, {"CurrentCover", "2.99"},
                                {"Imprint", "Vertigo"}});
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "2"}, {"Publisher", "DC"}});
            AddRecord(*titles, {{"Books", kQuoted}, {"Volume", "1"}, {"Publisher", "Kid's Press"}});
            titles->Close();
            // Alpha volume 1 gets a regular issue (TypeL "A") and an annual (TypeL "M") with the
            // same number 1. The quoted title's issue shares the arc "Crisis" with Alpha's first
            // issue, so an arc total can reach a second title.
            auto issues = OpenTable("comic.dat", "BookIndex");
            AddRecord(*issues, {{"Books", "Alpha"}, {"Volume", "1"}, {"IssueNoV", "1"}, {"IssueNo", "1"},
                                {"Type", "Issue"}, {"TypeL", "A"}, {"Crossover", "Crisis"}, {"CrossTot", "3"}});
            AddRecord(*issues, {{"Books", "Alpha"}, {"Volume", "1"}, {"IssueNoV", "1"}, {"IssueNo", "1"},
                                {"Type", "Annual"}, {"TypeL", "M"}});
            AddRecord(*issues, {{"Books", kQuoted}, {"Volume", "1"}, {"IssueNoV", "7"}, {"IssueNo", "7"},
                                {"Crossover", "Crisis"}, {"CrossTot", "2"}});
            issues->Close();
        }
        // The directory is set before OpenTables, so the tables open on the fixture's files and
        // the first title, Alpha, is current.
        form_ = std::make_unique<TMainForm>();
        form_->ComicData().SetDirectory(dir_.Dir());
        form_->OpenTables();
    }
    void TearDown() override {
        // The window and its open tables go first; only then does the base fixture's own teardown
        // run.
        form_.reset();
        CollectionTest::TearDown();
    }

    // Reads from whatever issue record is current, so each check follows the issues table's cursor
    // as the test moves it.
    dataset::TField& Issue(const char* name) { return form_->TableComics().FieldByName(name); }
    // Moves the table's cursor to the first record whose field equals the value, with no search
    // options. It returns false when nothing matches, which the tests also use to show that a
    // deletion happened.
    bool Locate(dataset::TDataSet& table, const std::string& field, const std::string& value) {
        return table.Locate(field, rtl::Variant(value), {});
    }

    std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormTest, TreeShowsTitlesInOrderWithVolumesAndIssueTypes) {
    ui::TDBTreeView& tree = *form_->TreeView;
    // Titles come in name-then-volume order: Alpha, Alpha (V. 2), then the quoted name. Volume 1
    // keeps the bare name.
    ASSERT_EQ(tree.topLevelItemCount(), 3);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "Alpha");
    EXPECT_EQ(tree.topLevelItem(1)->text(0), "Alpha (V. 2)");
    EXPECT_EQ(tree.topLevelItem(2)->text(0), QString::fromUtf8(kQuoted));
    // Each title's issues are read when its node is expanded, so the children are counted only
    // after expandItem.
    tree.expandItem(tree.topLevelItem(0));
    QTreeWidgetItem* alpha = tree.topLevelItem(0);
    ASSERT_EQ(alpha->childCount(), 2);
    // A regular issue shows its number alone; any other type prefixes the type's name, so the
    // annual numbered 1 reads "Annual 1".
    EXPECT_EQ(alpha->child(0)->text(0), "1");
    EXPECT_EQ(alpha->child(1)->text(0), "Annual 1");
}

TEST_F(MainFormTest, ModeSwitchEnablesShowsAndLocksTheRightControls) {
    // Called with true for browse mode and false for edit mode. The editor's fields, panels, menus
    // and locked tools all flip together. The computed worth stays read-only, and the Help menu
    // stays enabled in both modes.
    auto expectBrowse = [&](bool browse) {
        EXPECT_EQ(form_->EditIssue->ReadOnly(), browse);
        EXPECT_EQ(form_->EditType->ReadOnly(), browse);
        EXPECT_EQ(form_->PageValues->ComboCond->ReadOnly(), browse);
        EXPECT_TRUE(form_->PageValues->EditWorth->ReadOnly()) << "the estimated worth is computed";
        EXPECT_EQ(form_->PanelNav->isVisibleTo(form_.get()), browse);
        EXPECT_EQ(form_->PanelBrowse->isVisibleTo(form_.get()), browse);
        EXPECT_EQ(form_->PanelEdit->isVisibleTo(form_.get()), !browse);
        EXPECT_EQ(form_->CmdCoverImage->isVisibleTo(form_.get()), !browse);
        EXPECT_EQ(form_->TreeView->isEnabled(), browse);
        EXPECT_EQ(form_->GridBooks->isEnabled(), browse);
        EXPECT_EQ(form_->CmdDeleteBooks->isEnabled(), browse);
        for (QMenu* menu : {form_->MenuFile, form_->MenuDatabase, form_->MenuView, form_->MenuReports})
            EXPECT_EQ(menu->menuAction()->isEnabled(), browse) << menu->title().toStdString();
        EXPECT_TRUE(form_->MenuHelp->menuAction()->isEnabled());
        for (QAction* tool : form_->LockedTools)
            EXPECT_EQ(tool->isEnabled(), browse)
                << tool->text().toStdString();
        EXPECT_EQ(form_->ActionDeleteIssue->isEnabled(), browse) << "Delete is the editor's key in edit mode";
    };
    expectBrowse(true);
    // Edit mode is entered through the button's handler, not through the table, so the controls
    // are switched along with the dataset state.
    form_->CmdIssueEditClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsEdit);
    expectBrowse(false);
    form_->CmdCancelClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);
    expectBrowse(true);
}

TEST_F(MainFormTest, AddedIssueTakesTheTitlesDefaultsAndANormalisedNumber) {
    // The new issue copies Books from the current title, Alpha, and gets 22 pages from the
    // catalogue's defaults rather than from the title's record.
    form_->CmdIssueAddClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsInsert);
    EXPECT_EQ(Issue("Books").AsString(), "Alpha");
    EXPECT_EQ(Issue("Pages").AsInteger(), 22) << "the defaults are the catalogue's";
    // "0.5" with type "Special" is posted. IssueNo keeps the integer part, 0, TypeL becomes "Z"
    // for Special, and IssueNoV is stored as the single byte checked below, not as the typed text.
    Issue("IssueNoV").SetAsString("0.5");
    Issue("Type").SetAsString("Special");
    form_->CmdPostClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);
    std::string stored;
    // The cast reaches the string field's raw stored value, so the check sees the stored byte
    // rather than a converted string.
    ASSERT_TRUE(static_cast<dataset::TStringField&>(Issue("IssueNoV")).GetAnsiValue(stored));
    EXPECT_EQ(stored, "\xBD");
    EXPECT_EQ(Issue("IssueNo").AsInteger(), 0);
    EXPECT_EQ(Issue("TypeL").AsString(), "Z");
    EXPECT_EQ(Issue("Index").AsInteger(), 0);
    EXPECT_TRUE(form_->PanelBrowse->isVisibleTo(form_.get()));
}

TEST_F(MainFormTest, OverflowingNumberKeepsTheIssueInEditMode) {
    form_->CmdIssueAddClick();
    // 9999999999 is larger than 2147483647, the largest 32-bit integer, so deriving IssueNo from
    // it fails. The post throws and the record stays in insert mode with the editor still shown.
    Issue("IssueNoV").SetAsString("9999999999");
    EXPECT_THROW(form_->CmdPostClick(), rtl::Exception);
    EXPECT_EQ(form_->TableComics().State(), dataset::dsInsert);
    EXPECT_TRUE(form_->PanelEdit->isVisibleTo(form_.get()));
    EXPECT_FALSE(form_->TreeView->isEnabled());
    // The insert is cancelled so the fixture's teardown does not meet a pending record.
    form_->CmdCancelClick();
}

TEST_F(MainFormTest, QuotedTitleIsDeletedWithItsIssues) {
    ASSERT_TRUE(Locate(form_->TableBooks(), "Books", kQuoted));
    // One Yes is queued for the next question. After Clear below, nothing is queued, and the
    // question gets its default, No.
    prompts_.Answer(ui::TModalResult::Yes);
    form_->CmdDeleteBooksClick();
    // The question quotes the name exactly as stored. After the Yes, the title's single issue is
    // gone too, leaving 2 of the 3 issues in comic.dat.
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{std::string("Delete '") + kQuoted + "' and its 1 issue?"});
    EXPECT_FALSE(Locate(form_->TableBooks(), "Books", kQuoted));
    auto issues = OpenTable("comic.dat", "");
    EXPECT_EQ(issues->RecordCount(), 2);
    issues->Close();

    prompts_.Clear();
    form_->TableBooks().First();
    form_->CmdDeleteBooksClick();  // answered No
    // 3 titles minus the one deleted earlier: the unanswered second question removed nothing.
    EXPECT_EQ(form_->TableBooks().RecordCount(), 2);
}

TEST_F(MainFormTest, DeletingATitlesIssuesShowsTheBusyIndicator) {
    ASSERT_TRUE(Locate(form_->TableBooks(), "Books", kQuoted));
    prompts_.Answer(ui::TModalResult::Yes);
    {
        // The scope records each text written to the busy indicator while it lives. The block
        // closes it before the checks read the record.
        const TBusyAtWritesScope noting;
        form_->CmdDeleteBooksClick();
    }
    // At least once rather than exactly once, because the same text may be written more than once
    // during the deletion.
    EXPECT_GE(std::count(BusyAtWrites().begin(), BusyAtWrites().end(), "Deleting issues..."), 1);
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr) << "gone with the work";
    EXPECT_FALSE(Locate(form_->TableBooks(), "Books", kQuoted));
}

// With no title left (or none shown by the publisher filter) the issue
// commands are off, and an issue reached anyway is not saved without one.
TEST_F(MainFormTest, WithoutATitleNoIssueCanBeAddedEditedOrSaved) {
    // Checks the three issue buttons and the four issue actions together; every one must match the
    // expected state.
    const auto commandsOn = [&](bool on) {
        for (QPushButton* button : {form_->CmdIssueAdd, form_->CmdIssueEdit, form_->CmdIssueDelete})
            EXPECT_EQ(button->isEnabled(), on) << button->objectName().toStdString();
        for (QAction* action : {form_->ActionAddIssue, form_->ActionEditIssue, form_->ActionDeleteIssue,
                                form_->ActionAddRange})
            EXPECT_EQ(action->isEnabled(), on) << action->text().toStdString();
    };
    commandsOn(true);
    // "Nobody" owns no title, so choosing it leaves the filtered title table empty.
    form_->SetPublishers({"Nobody"});
    form_->PubCombo->setCurrentText("Nobody");
    form_->PubComboChange();
    ASSERT_TRUE(form_->TableBooks().IsEmpty());
    commandsOn(false);
    form_->PubCombo->setCurrentIndex(0);  // all publishers
    form_->PubComboChange();
    commandsOn(true);

    // Every title deleted, one after another.
    while (!form_->TableBooks().IsEmpty()) {
        prompts_.Answer(ui::TModalResult::Yes);
        form_->CmdDeleteBooksClick();
    }
    commandsOn(false);
    form_->CmdIssueEditClick();  // reached anyway: nothing happens
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);

    // The issues table put into insert mode under no title refuses the post.
    form_->TableComics().Insert();
    Issue("IssueNoV").SetAsString("7");
    try {
        form_->TableComics().Post();
        ADD_FAILURE() << "an issue without a title was saved";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), kNoTitleForIssue);
    }
    EXPECT_EQ(form_->TableComics().State(), dataset::dsInsert);
    form_->TableComics().Cancel();
    // No issue remains: the title deletions took all three, and the refused post added none.
    auto issues = OpenTable("comic.dat", "");
    EXPECT_EQ(issues->RecordCount(), 0);
    issues->Close();
}

TEST_F(MainFormTest, ArcTotalReachesOtherTitlesAndKeepsThePosition) {
    ASSERT_EQ(Issue("Crossover").AsString(), "Crisis");
    // Alpha's first issue is in the arc "Crisis". Its total is raised from 3 to 5, and the
    // rollback then spreads the total to every issue of that arc.
    form_->TableComics().Edit();
    Issue("CrossTot").SetAsInteger(5);
    form_->TableComics().Post();
    form_->BtnRollbackClick();
    // After the rollback, the issues table is still bound to the titles and the cursor is back on
    // Alpha's regular issue.
    EXPECT_EQ(form_->TableComics().MasterSource(), &form_->DataBooks());
    EXPECT_EQ(Issue("Books").AsString(), "Alpha");
    EXPECT_EQ(Issue("Type").AsString(), "Issue");
    // The quoted title's Crisis issue had a total of 2; it now shows 5.
    ASSERT_TRUE(Locate(form_->TableBooks(), "Books", kQuoted));
    EXPECT_EQ(Issue("CrossTot").AsInteger(), 5);

    form_->TableComics().Edit();
    Issue("Crossover").Clear();
    // With the arc cleared, the rollback refuses and says why in a message instead of touching
    // other issues.
    form_->BtnRollbackClick();
    EXPECT_EQ(prompts_.Messages().back(), "You haven't specified a crossover to roll back! 'Arc' cannot be left blank.");
    form_->TableComics().Cancel();
}

TEST_F(MainFormTest, TypeIsChosenByItsInitialAndOtherKeysAreRefused) {
    form_->CmdIssueEditClick();
    // Case does not matter ('s' and 'A' both work). '7' starts no type's name, so it is refused
    // with the message below, and the type stays "Issue", the value chosen by the key before it.
    for (const auto& [typed, type] : {std::pair{'s', "Special"}, std::pair{'A', "Annual"}, std::pair{'i', "Issue"},
                                      std::pair{'7', "Issue"}}) {
        QChar key(typed);
        form_->EditTypeKeyPress(key);
        // Each key handled here is nulled, the refused one included, so nothing typed reaches the
        // box as text.
        EXPECT_TRUE(key.isNull()) << "the key itself is discarded";
        EXPECT_EQ(Issue("Type").AsString(), type) << typed;
    }
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"Type must be Issue, Annual or Special."});
    form_->CmdCancelClick();
}

// A type's name typed on keeps the type its initial found, as a desktop
// list's search does; each letter alone would end "Iss" on "Special" and
// refuse the "u" of "Issue". Typed without pauses, on a clock that stands.
TEST_F(MainFormTest, TypingATypesNameKeepsItThroughThePost) {
    // The clock does not advance, so every letter typed in a case falls within one search and
    // counts as a continuation of the same name.
    const testing_support::TSteppedClock clock;
    const struct {
        const char* typed;
        const char* type;
        const char* letter;  // TypeL
    } cases[] = {{"Iss", "Issue", "A"}, {"Issue", "Issue", "A"}, {"ann", "Annual", "M"}, {"Spe", "Special", "Z"}};
    for (const auto& c : cases) {
        // Each case edits, types into the type box and posts through the window's own handlers, so
        // the derived TypeL is checked after a real post.
        form_->CmdIssueEditClick();
        QTest::keyClicks(form_->EditType, c.typed);
        form_->CmdPostClick();
        EXPECT_EQ(Issue("Type").AsString(), c.type) << c.typed;
        EXPECT_EQ(Issue("TypeL").AsString(), c.letter) << c.typed;
    }
    EXPECT_TRUE(prompts_.Messages().empty()) << prompts_.Messages().front();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace panelvault

namespace panelvault {
namespace {

// Takes the first series of the Values page chart as a bar series, and gives each bar set's label
// with its first value, in order.
std::vector<std::pair<QString, double>> ChartBars(TMainForm& form) {
    std::vector<std::pair<QString, double>> bars;
    auto* series = static_cast<QBarSeries*>(form.PageValues->ChartCosts->chart()->series().front());
    for (QBarSet* set : series->barSets()) bars.emplace_back(set->label(), set->at(0));
    return bars;
}

TEST_F(MainFormTest, CoverPictureAndChartFollowTheScroll) {
    // The file has no picture extension, so showing it proves the loader decides the format from
    // the content.
    const std::string picture = dir_.Dir() + "/cover.picture";  // no telling extension: the loader decides
    QImage image(8, 12, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
    form_->TableComics().Edit();
    Issue("CoverImage").SetAsString(picture);
    // A worth of 12 appears as the "Guide" bar; the "Cover" and "Actual" bars stay at 0 for this
    // issue.
    Issue("Worth").SetAsFloat(12);
    form_->TableComics().Post();
    EXPECT_TRUE(form_->ImageCover->isVisibleTo(form_.get()));
    EXPECT_FALSE(form_->ImageCover->Picture().isNull());
    using BarList = std::vector<std::pair<QString, double>>;
    EXPECT_EQ(ChartBars(*form_), (BarList{{"Cover", 0}, {"Guide", 12}, {"Actual", 0}}));

    // The annual has no cover and no default picture, so the image is hidden and empty, and every
    // bar drops to 0.
    form_->TableComics().Next();  // the annual: no cover, no default picture
    EXPECT_FALSE(form_->ImageCover->isVisibleTo(form_.get()));
    EXPECT_TRUE(form_->ImageCover->Picture().isNull());
    EXPECT_EQ(ChartBars(*form_), (BarList{{"Cover", 0}, {"Guide", 0}, {"Actual", 0}}));
    EXPECT_TRUE(prompts_.Messages().empty());

    // A cover that cannot be shown is said on the panel, and in a box when
    // the user gives the issue that path; posting it again unchanged says
    // nothing more.
    constexpr const char* kPictureMessage =
        "The image specified for this issue is either not an image or does not exist!";
    // A missing file, a file that exists but is not a picture, and the missing file again. Giving
    // the first path back after another path raises the box a third time, with the first case's
    // note.
    for (const auto& [bad, note] : std::vector<std::pair<std::string, QString>>{
             {dir_.Dir() + "/missing.png", "The cover file is missing:\n"},
             {dir_.Dir() + "/books.dat", "The cover file is not a picture:\n"},
             {dir_.Dir() + "/missing.png", "The cover file is missing:\n"}}) {
        SCOPED_TRACE(bad);
        // Cleared each round, so each case counts only its own messages.
        prompts_.Clear();
        form_->TableComics().Edit();
        Issue("CoverImage").SetAsString(bad);
        form_->TableComics().Post();
        EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kPictureMessage});
        EXPECT_FALSE(form_->ImageCover->isVisibleTo(form_.get()));
        EXPECT_TRUE(form_->LabelCoverNote->isVisibleTo(form_.get()));
        EXPECT_EQ(form_->LabelCoverNote->text(), note + QString::fromStdString(bad));
        // The second post changes only Title and leaves the bad cover unchanged, so it must add no
        // second box. The note stays on the panel.
        form_->TableComics().Edit();
        Issue("Title").SetAsString("Same cover");
        form_->TableComics().Post();
        EXPECT_EQ(prompts_.Messages().size(), 1u);
        EXPECT_TRUE(form_->LabelCoverNote->isVisibleTo(form_.get()));
    }
}

TEST_F(MainFormTest, ExpandingATitleSaysNothingOfItsIssuesCovers) {
    // Opening a title in the tree reads each of its issues; none of them is
    // the user's, so their missing covers are neither said nor shown.
    form_.reset();
    {
        auto issues = OpenTable("comic.dat", "BookIndex");
        // The quoted title gets issues 1 and 9, with cover files that do not exist, in addition to
        // its issue 7.
        for (const char* number : {"1", "9"})
            AddRecord(*issues, {{"Books", kQuoted}, {"Volume", "1"}, {"IssueNoV", number}, {"IssueNo", number},
                                {"CoverImage", dir_.Dir() + "/gone-" + number + ".png"}});
        issues->Close();
    }
    form_ = std::make_unique<TMainForm>();
    form_->ComicData().SetDirectory(dir_.Dir());
    form_->OpenTables();
    // Opening starts on Alpha's issue, whose cover is fine, so no message comes before the
    // expansion.
    ASSERT_EQ(Issue("Books").AsString(), "Alpha");
    ASSERT_TRUE(prompts_.Messages().empty());

    ui::TDBTreeView& tree = *form_->TreeView;
    QTreeWidgetItem* quoted = tree.topLevelItem(2);
    ASSERT_EQ(quoted->text(0), QString::fromUtf8(kQuoted));
    tree.expandItem(quoted);
    // Issues 1, 7 and 9 are read for the tree. The missing covers raise no box and no note, and
    // the current issue is still Alpha's afterwards.
    EXPECT_EQ(quoted->childCount(), 3);
    EXPECT_TRUE(prompts_.Messages().empty()) << prompts_.Messages().front();
    EXPECT_FALSE(form_->LabelCoverNote->isVisibleTo(form_.get()));
    EXPECT_EQ(Issue("Books").AsString(), "Alpha");
}

TEST_F(MainFormTest, CoverChooserTakesAnyPictureTheLoaderReads) {
    const std::string picture = dir_.Dir() + "/cover.gif.bak";
    // The file is written as BMP under a name whose extension is neither gif nor bmp, so only the
    // loader can accept it.
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(picture), "BMP");
    form_->CmdIssueEditClick();
    prompts_.Choose(picture);
    form_->CmdCoverImageClick();
    EXPECT_EQ(Issue("CoverImage").AsString(), picture);
    // books.dat exists but no loader reads it. The chooser refuses it with a message and keeps the
    // path chosen before.
    prompts_.Choose(dir_.Dir() + "/books.dat");
    form_->CmdCoverImageClick();
    EXPECT_EQ(Issue("CoverImage").AsString(), picture);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"That is an invalid extension. Choose a valid image file."});
    form_->CmdCancelClick();
}

TEST_F(MainFormTest, PublisherFilterNarrowsTheTitleList) {
    form_->SetPublishers({"DC", "Kid's Press"});
    // Index 0 is all publishers, then the list in the order given, so index 2 is Kid's Press,
    // which owns only the quoted title.
    form_->PubCombo->setCurrentIndex(2);
    form_->PubComboChange();
    EXPECT_EQ(form_->TableBooks().RecordCount(), 1);
    EXPECT_EQ(form_->TableBooks().FieldByName("Books").AsString(), kQuoted);
    ASSERT_EQ(form_->TreeView->topLevelItemCount(), 1);
    form_->PubCombo->setCurrentIndex(0);
    form_->PubComboChange();
    EXPECT_EQ(form_->TableBooks().RecordCount(), 3);
}

}  // namespace
}  // namespace panelvault

namespace panelvault {
namespace {

// Deleting asks with the name of what goes, and No is the default answer.
TEST_F(MainFormTest, DeletionsNameWhatTheyDeleteAndDefaultToNo) {
    {
        auto issues = OpenTable("comic.dat", "BookIndex");
        // An issue for Alpha volume 2 gives every title at least one. Refresh lets the open issues
        // table see the record written through a separate handle.
        AddRecord(*issues, {{"Books", "Alpha"}, {"Volume", "2"}, {"IssueNoV", "4"}, {"IssueNo", "4"},
                            {"Type", "Issue"}, {"TypeL", "A"}});
        issues->Close();
        form_->TableComics().Refresh();
    }
    struct Case {
        std::function<void()> Select;
        std::function<void()> Command;
        std::string Question;
    };
    auto title = [&](int index) {
        // Selects the index-th title counted from the first: 0 is Alpha, 1 is Alpha (V. 2), 2 is
        // the quoted title.
        return [this, index] {
            form_->TableBooks().First();
            form_->TableBooks().MoveBy(index);
        };
    };
    auto deleteTitle = [&] { form_->CmdDeleteBooksClick(); };
    auto deleteIssue = [&] { form_->CmdIssueDeleteClick(); };
    // A title with more than one issue is asked as "all its 2 issues", one with a single issue as
    // "its 1 issue". An issue is named by its number, with the type's name before it if it is not
    // a regular issue.
    const Case cases[] = {
        {title(0), deleteTitle, "Delete 'Alpha' and all its 2 issues?"},
        {title(1), deleteTitle, "Delete 'Alpha (V. 2)' and its 1 issue?"},
        {title(2), deleteTitle, std::string("Delete '") + kQuoted + "' and its 1 issue?"},
        {title(0), deleteIssue, "Delete issue 1 of 'Alpha'?"},
        {[&] { title(0)(); form_->TableComics().Last(); }, deleteIssue, "Delete Annual 1 of 'Alpha'?"},
    };
    for (const Case& c : cases) {
        prompts_.Clear();
        c.Select();
        // No answer is queued, so each question takes its default, and the test checks that the
        // default is No.
        c.Command();  // unanswered: the default, No
        ASSERT_EQ(prompts_.Asked().size(), 1u) << c.Question;
        EXPECT_EQ(prompts_.Asked()[0].Text, c.Question);
        EXPECT_EQ(prompts_.Asked()[0].Buttons, ui::TMsgDlgButtons::YesNoDefaultNo) << c.Question;
    }
    EXPECT_EQ(form_->TableBooks().RecordCount(), 3) << "nothing deleted without a Yes";
    auto issues = OpenTable("comic.dat", "");
    // The fixture's three issues plus the one added above, all still there.
    EXPECT_EQ(issues->RecordCount(), 4);
    issues->Close();

    // The title without issues says so.
    prompts_.Clear();
    title(1)();
    // Volume 2's only issue is deleted with a Yes, so the title-delete question that follows must
    // say the title has no issues.
    ASSERT_TRUE(Locate(form_->TableComics(), "IssueNoV", "4"));
    prompts_.Answer(ui::TModalResult::Yes);
    form_->CmdIssueDeleteClick();
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"Delete issue 4 of 'Alpha (V. 2)'?"});
    prompts_.Clear();
    form_->CmdDeleteBooksClick();
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"Delete 'Alpha (V. 2)'? It has no issues."});
}

// An issue needs a title: with none current, Add Issue and Add Range are
// disabled, and the handlers themselves add nothing.
TEST_F(MainFormTest, AddIssueNeedsACurrentTitle) {
    // True only if the add button and both the add-issue and add-range actions are all enabled.
    auto addEnabled = [&] {
        return form_->CmdIssueAdd->isEnabled() && form_->ActionAddIssue->isEnabled() && form_->ActionAddRange->isEnabled();
    };
    EXPECT_TRUE(addEnabled());
    form_->SetPublishers({"DC", "Kid's Press", "Nobody"});
    form_->PubCombo->setCurrentIndex(3);  // Nobody's: no title
    form_->PubComboChange();
    EXPECT_FALSE(addEnabled());
    form_->CmdIssueAddClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);
    EXPECT_TRUE(form_->PanelBrowse->isVisibleTo(form_.get()));

    form_->PubCombo->setCurrentIndex(2);  // Kid's Press: one title
    form_->PubComboChange();
    EXPECT_TRUE(addEnabled());
    prompts_.Answer(ui::TModalResult::Yes);
    // The Kid's Press filter shows one title. Deleting it leaves the filter empty, and with it, no
    // current title.
    form_->CmdDeleteBooksClick();  // the filter's last title
    EXPECT_FALSE(addEnabled());
    EXPECT_FALSE(form_->ActionAddRange->isEnabled());
    form_->CmdIssueAddClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);
    // With no title, the add-range handler opens no range form.
    form_->DatabaseAddRange1Click();
    EXPECT_EQ(FormAddRange(), nullptr);

    form_->PubCombo->setCurrentIndex(0);
    form_->PubComboChange();
    EXPECT_TRUE(addEnabled());
    // In edit mode, adding stays off even with a title current. Cancel restores the browse-mode
    // rule.
    form_->CmdIssueEditClick();
    EXPECT_FALSE(form_->ActionAddIssue->isEnabled()) << "edit mode keeps its own rule";
    form_->CmdCancelClick();
    EXPECT_TRUE(addEnabled());
}

// Every toolbar button runs its command; those of other windows are
// disabled while an issue is edited, in both modes and whatever the
// thumbnails option.
TEST_F(MainFormTest, ToolbarButtonsAreUsableOutsideEditMode) {
    // Finds the toolbar action by its object name among the window's children.
    auto tool = [&](const char* name) { return form_->findChild<QAction*>(name); };
    const char* const tools[] = {"CmdTrades",   "CmdSearch",  "CmdInternet", "CmdStats",
                                 "CmdWantList", "CmdGallery", "CmdReport",   "CmdOptions",
                                 "CmdHelpContext", "CmdHelp", "CmdClose"};
    // Options and help stay usable while an issue is edited.
    const std::set<std::string_view> unlocked = {"CmdOptions", "CmdHelpContext", "CmdHelp"};
    for (bool thumbnails : {true, false}) {
        // The option is written and then applied, so the toolbar is rebuilt from the setting.
        form_->Settings().WriteBool("Options", "Thumbs", thumbnails);
        form_->ApplyOptions();
        for (const char* name : tools) {
            ASSERT_NE(tool(name), nullptr) << name;
            // The gallery shows only with cover pictures on (a hidden action is disabled).
            const bool shown = thumbnails || std::string_view(name) != "CmdGallery";
            // With thumbnails off, only the gallery is expected to be disabled; every other tool
            // stays enabled in browse mode.
            EXPECT_EQ(tool(name)->isEnabled(), shown) << name << (thumbnails ? " with" : " without") << " thumbnails";
        }
        form_->CmdIssueEditClick();
        for (const char* name : tools)
            if (!unlocked.contains(name)) {
                EXPECT_FALSE(tool(name)->isEnabled()) << name << " in edit mode";
            }
        form_->CmdCancelClick();
    }
    for (QAction* item : form_->MenuView->actions()) EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
}

// Tab walks the first page as its rows stand; with thumbnails on the
// cover's path comes right before the title's name, without them neither
// takes the focus from the keyboard.
TEST_F(MainFormTest, TabFollowsTheEditorsRows) {
    // Focus and Tab moves need an active window, so the window is shown and the test waits until
    // it is active.
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    const std::vector<QWidget*> controls = {
        form_->EditType,      form_->EditIssue, form_->EditCoverDate,  form_->EditTitle,
        form_->EditWriter,    form_->EditPencils, form_->EditInks,     form_->EditCrossover,
        form_->EditPart,      form_->EditTotal, form_->BtnRollback,    form_->EditCoverImage,
        form_->EditBooks,     form_->CmdCoverImage};
    // The control a focused widget belongs to (a combo's line edit is the combo's).
    auto owner = [&](QWidget* focused) -> QWidget* {
        // Walks up from the focused widget to the first listed control, so the line edit inside a
        // combo counts as the combo. A widget outside the list is returned as it is.
        for (QWidget* w = focused; w != nullptr; w = w->parentWidget())
            if (std::find(controls.begin(), controls.end(), w) != controls.end()) return w;
        return focused;
    };
    // Starts at EditType and presses Tab at most 20 times, stopping at the first widget outside
    // the list. Repeats in a row are merged, so a control that keeps the focus over two presses
    // counts once.
    auto chain = [&] {
        std::vector<QWidget*> visited;
        form_->EditType->setFocus();
        QApplication::processEvents();
        for (int i = 0; i < 20 && visited.size() < 20; ++i) {
            QWidget* at = owner(QApplication::focusWidget());
            if (std::find(controls.begin(), controls.end(), at) == controls.end()) break;
            if (visited.empty() || visited.back() != at) visited.push_back(at);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return visited;
    };
    auto names = [](const std::vector<QWidget*>& widgets) {
        std::vector<std::string> out;
        for (QWidget* w : widgets) out.push_back(w->objectName().toStdString());
        return out;
    };
    // The rollback button is in the Tab order only while it is enabled. Alpha's first issue has an
    // arc total of 3, which enables it.
    ASSERT_TRUE(form_->BtnRollback->isEnabled()) << "the first issue has an arc total";
    form_->CmdIssueEditClick();
    EXPECT_EQ(names(chain()), names(controls));

    // With thumbnails off, the cover path and the title's name drop out of the order and the
    // remaining controls keep their sequence.
    form_->Settings().WriteBool("Options", "Thumbs", false);
    form_->ApplyOptions();
    std::vector<QWidget*> without = controls;
    std::erase(without, form_->EditCoverImage);
    std::erase(without, form_->EditBooks);
    EXPECT_EQ(names(chain()), names(without));
    form_->CmdCancelClick();
}

// Ctrl+Tab turns to the next page with the keyboard in its first field,
// whichever field of that page had it last; Ctrl+Shift+Tab turns back the
// same way.
TEST_F(MainFormTest, CtrlTabPutsTheKeyboardInThePagesFirstField) {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    form_->CmdIssueEditClick();
    auto field = [&](const char* name) { return form_->OvcNotebook1->findChild<QWidget*>(name); };
    // Per page: its first field and a later one the keyboard is left in.
    const std::vector<std::pair<QWidget*, QWidget*>> pages = {
        {form_->EditType, form_->EditTotal},
        {field("EditPrinting"), form_->EditEditor},
        {form_->PageValues->ComboCond, form_->PageValues->EditHigh},
        {form_->EditReviewer1, field("EditScore2")},
        {field("Memo1st"), field("MemoCameos")},
    };
    // One entry per notebook page, so the modulo below visits every page.
    ASSERT_EQ(static_cast<int>(pages.size()), form_->OvcNotebook1->count());
    // The field a focused widget belongs to (a combo's line edit is the combo's).
    auto owner = [&](QWidget* focused) -> QWidget* {
        for (QWidget* w = focused; w != nullptr; w = w->parentWidget())
            for (const auto& [first, later] : pages)
                if (w == first || w == later) return w;
        return focused;
    };
    auto name = [](QWidget* w) { return w != nullptr ? w->objectName().toStdString() : std::string("(none)"); };
    const int count = form_->OvcNotebook1->count();
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                                  Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
        // Moving back one page is moving forward count-1, modulo count. With 5 pages, from page 0:
        // (0 + 4) % 5 = 4, the last page.
        const int step = modifiers & Qt::ShiftModifier ? count - 1 : 1;
        // Twice round: the second time every page has a later field that had the keyboard.
        for (int turn = 0; turn < 2 * count; ++turn) {
            const int page = (form_->OvcNotebook1->currentIndex() + step) % count;
            SCOPED_TRACE(form_->OvcNotebook1->tabText(page).toStdString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            ASSERT_EQ(form_->OvcNotebook1->currentIndex(), page);
            EXPECT_EQ(name(owner(QApplication::focusWidget())), name(pages[static_cast<std::size_t>(page)].first));
            // The later field takes the keyboard, so the next visit to this page has to move it
            // back to the first field.
            pages[static_cast<std::size_t>(page)].second->setFocus();
        }
    }
    form_->CmdCancelClick();
}

// The first field that Ctrl+Tab gives the keyboard to has its text selected,
// as Tab gives it, whether or not it was the field last used on that page:
// what is typed next replaces the text instead of running on after it.
TEST_F(MainFormTest, CtrlTabSelectsTheFirstFieldsTextForWhatIsTypedNext) {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    form_->TableComics().Edit();
    // Posting a condition first gives the combo text that can be selected.
    Issue("Condition").SetAsString("Near Mint (NM)");
    form_->TableComics().Post();
    form_->CmdIssueEditClick();
    QComboBox& condition = *form_->PageValues->ComboCond;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first visit" : "back to the field last used");
        const auto onValues = [&] { return form_->OvcNotebook1->tabText(form_->OvcNotebook1->currentIndex()) == "Values"; };
        // Ctrl+Tab at most five times, once per page, until the Values page is reached.
        for (int turns = 0; turns < 5 && !onValues(); ++turns)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_TRUE(onValues());
        ASSERT_TRUE(condition.isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &condition);
        ASSERT_FALSE(condition.currentText().isEmpty());
        EXPECT_EQ(condition.lineEdit()->selectedText(), condition.currentText());
        // The typed letters replace the selected text and pick the matching grade. The lower-case
        // "gd" finds "Good (GD)" as well.
        QTest::keyClicks(QApplication::focusWidget(), round == 0 ? "VF" : "gd");
        EXPECT_EQ(condition.currentText().toStdString(), round == 0 ? "Very Fine (VF)" : "Good (GD)");
        // Round the pages to the same page again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    }
    form_->CmdCancelClick();
}

// An edit cancelled leaves the Values page showing the issue as it stands:
// the condition's captions of the grade typed and given up go with it.
TEST_F(MainFormTest, CancelShowsTheIssuesOwnConditionCaptions) {
    form_->TableComics().Edit();
    Issue("Condition").SetAsString("Near Mint (NM)");
    form_->TableComics().Post();
    // The captions the Values page shows for the stored grade; the test compares against them
    // after the edit is given up.
    const TConditionLabels own = ConditionLabels(kNearMint);
    ASSERT_EQ(form_->PageValues->LblHigh->text().toStdString(), own.High);
    form_->CmdIssueEditClick();
    form_->PageValues->ComboCond->setFocus();
    form_->PageValues->ComboCond->lineEdit()->selectAll();
    // Typing a new grade changes the captions at once, before anything is posted.
    QTest::keyClicks(form_->PageValues->ComboCond, "gd");
    ASSERT_NE(form_->PageValues->LblHigh->text().toStdString(), own.High);
    form_->CmdCancelClick();
    EXPECT_EQ(Issue("Condition").AsString(), "Near Mint (NM)");
    EXPECT_EQ(form_->PageValues->lblCond->text().toStdString(), own.Cond);
    EXPECT_EQ(form_->PageValues->LblHigh->text().toStdString(), own.High);
    EXPECT_EQ(form_->PageValues->LblLow->text().toStdString(), own.Low);
}

// Money shows two decimals while browsing and the whole value in an edit;
// the percentage box holds "1000".
TEST_F(MainFormTest, MoneyShowsTwoDecimalsAndThePercentageFits) {
    form_->TableComics().Edit();
    // The browse view rounds to two decimals: 7.3684... becomes 7.37. The stored double is
    // unchanged, and the field's text shows 15 significant digits.
    Issue("Worth").SetAsFloat(7.3684210526315788);
    form_->TableComics().Post();
    EXPECT_EQ(form_->PageValues->EditBookValue->text(), "7.37");
    EXPECT_EQ(Issue("Worth").AsFloat(), 7.3684210526315788) << "stored unchanged";
    EXPECT_EQ(Issue("Worth").Text(), "7.36842105263158") << "an edit shows the whole value";
    const QAbstractSpinBox& percent = *form_->PageValues->SpinPercent;
    // The spin box must be at least as wide as "1000" plus 4 pixels.
    EXPECT_GE(percent.minimumSizeHint().width(), percent.fontMetrics().horizontalAdvance("1000") + 4);
}

// The standard keys: Ctrl+Q ends, Delete deletes an
// issue while browsing; menus carry their mnemonics.
TEST_F(MainFormTest, MenusCarryMnemonicsAndTheStandardShortcuts) {
    // Compares action texts with their '&' removed, so "E&xit" matches "Exit".
    auto item = [&](QMenu* menu, const QString& text) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->text().remove('&') == text) return action;
        return nullptr;
    };
    ASSERT_NE(item(form_->MenuFile, "Exit"), nullptr);
    EXPECT_EQ(item(form_->MenuFile, "Exit")->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_TRUE(item(form_->MenuHelp, "Contents...")->shortcut().isEmpty()) << "F1 is the focused control's help";
    for (QAction* action : form_->MenuHelp->actions()) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(form_->ActionDeleteIssue->shortcut(), QKeySequence(Qt::Key_Delete));
    // Each menu title has a mnemonic. Each action's letter after the '&' is lower-cased and must
    // be new within its menu, so "&File" and "&find" would clash.
    for (QMenu* menu : {form_->MenuFile, form_->MenuDatabase, form_->MenuReports, form_->MenuView, form_->MenuHelp}) {
        EXPECT_TRUE(menu->title().contains('&')) << menu->title().toStdString();
        std::set<QChar> keys;
        for (QAction* action : menu->actions()) {
            const QString text = action->text();
            const qsizetype at = text.indexOf('&');
            ASSERT_GE(at, 0) << text.toStdString();
            EXPECT_TRUE(keys.insert(text.at(at + 1).toLower()).second)
                << "one mnemonic a menu: " << text.toStdString();
        }
    }
}

// Enter saves the issue, Escape drops it; in browse mode neither key does
// anything. F10 opens the menus.
TEST_F(MainFormTest, EnterAndEscapeAnswerTheEditor) {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    // F10 makes File the active menu. The menu is closed and the menu bar cleared so later keys go
    // to the window.
    QTest::keyClick(form_.get(), Qt::Key_F10);
    EXPECT_EQ(form_->menuBar()->activeAction(), form_->MenuFile->menuAction()) << "F10 opens the menus";
    form_->MenuFile->close();
    form_->menuBar()->setActiveAction(nullptr);

    form_->TreeView->setFocus();
    form_->CmdIssueEditClick();
    EXPECT_EQ(QApplication::focusWidget(), form_->EditType) << "the keyboard starts at the page's first control";
    form_->EditIssue->setFocus();
    // Typing "12a" over the kept "1" gives "12a1". The first Escape restores the field's "1" and
    // leaves the record in edit mode; the second Escape cancels the edit.
    QTest::keyClicks(form_->EditIssue, "12a");
    QTest::keyClick(form_->EditIssue, Qt::Key_Escape);
    EXPECT_EQ(form_->EditIssue->text(), "1") << "the first Escape drops the typing";
    EXPECT_EQ(form_->TableComics().State(), dataset::dsEdit);
    QTest::keyClick(form_->EditIssue, Qt::Key_Escape);
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);
    EXPECT_EQ(Issue("IssueNoV").AsString(), "1");

    form_->CmdIssueEditClick();
    form_->EditIssue->setFocus();
    form_->EditIssue->selectAll();
    QTest::keyClicks(form_->EditIssue, "12a");
    // Return posts. "12a" leads with 12, which becomes IssueNo.
    QTest::keyClick(form_->EditIssue, Qt::Key_Return);
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);
    EXPECT_EQ(Issue("IssueNo").AsInteger(), 12);

    // Back in browse mode, Return and Escape change nothing and raise no message.
    form_->EditIssue->setFocus();
    QTest::keyClick(form_->EditIssue, Qt::Key_Return);
    QTest::keyClick(form_->EditIssue, Qt::Key_Escape);
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);
    EXPECT_TRUE(prompts_.Messages().empty());
}

}  // namespace
}  // namespace panelvault
