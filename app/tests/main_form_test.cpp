// The main window over a temporary collection: the title tree's order and
// labels, the two modes of the issue editor, adding and posting an issue
// with its number normalised, deleting a quoted title, the arc total, and
// the type box's keys.
#include <gtest/gtest.h>

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QImage>
#include <QTreeWidgetItem>

#include "app/main_form.h"
#include "app/values_page.h"
#include "collection_fixture.h"
#include "platform/dataset/fields/string_field.h"
#include "platform/rtl/exception.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/data_views/db_navigator.h"
#include "platform/ui/data_views/db_tree_view.h"
#include "platform/ui/pictures/transition_image.h"

namespace panelvault {
namespace {

constexpr const char* kQuoted = "O'Brien's \"Best\"";

class MainFormTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        {
            auto titles = OpenTable("books.dat", "Stats");
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "1"}, {"Publisher", "DC"}, {"CurrentCover", "2.99"},
                                {"Imprint", "Vertigo"}});
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "2"}, {"Publisher", "DC"}});
            AddRecord(*titles, {{"Books", kQuoted}, {"Volume", "1"}, {"Publisher", "Kid's Press"}});
            titles->Close();
            auto issues = OpenTable("comic.dat", "BookIndex");
            AddRecord(*issues, {{"Books", "Alpha"}, {"Volume", "1"}, {"IssueNoV", "1"}, {"IssueNo", "1"},
                                {"Type", "Issue"}, {"TypeL", "A"}, {"Crossover", "Crisis"}, {"CrossTot", "3"}});
            AddRecord(*issues, {{"Books", "Alpha"}, {"Volume", "1"}, {"IssueNoV", "1"}, {"IssueNo", "1"},
                                {"Type", "Annual"}, {"TypeL", "M"}});
            AddRecord(*issues, {{"Books", kQuoted}, {"Volume", "1"}, {"IssueNoV", "7"}, {"IssueNo", "7"},
                                {"Crossover", "Crisis"}, {"CrossTot", "2"}});
            issues->Close();
        }
        form_ = std::make_unique<TMainForm>();
        form_->ComicData().SetDirectory(dir_.Dir());
        form_->OpenTables();
    }
    void TearDown() override {
        form_.reset();
        CollectionTest::TearDown();
    }

    dataset::TField& Issue(const char* name) { return form_->TableComics().FieldByName(name); }
    bool Locate(dataset::TDataSet& table, const std::string& field, const std::string& value) {
        return table.Locate(field, rtl::Variant(value), {});
    }

    std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormTest, TreeShowsTitlesInOrderWithVolumesAndIssueTypes) {
    ui::TDBTreeView& tree = *form_->TreeView;
    ASSERT_EQ(tree.topLevelItemCount(), 3);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "Alpha");
    EXPECT_EQ(tree.topLevelItem(1)->text(0), "Alpha (V. 2)");
    EXPECT_EQ(tree.topLevelItem(2)->text(0), QString::fromUtf8(kQuoted));
    tree.expandItem(tree.topLevelItem(0));
    QTreeWidgetItem* alpha = tree.topLevelItem(0);
    ASSERT_EQ(alpha->childCount(), 2);
    EXPECT_EQ(alpha->child(0)->text(0), "1");
    EXPECT_EQ(alpha->child(1)->text(0), "Annual 1");
}

TEST_F(MainFormTest, ModeSwitchEnablesShowsAndLocksTheRightControls) {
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
        for (QAction* tool : form_->LockedTools) EXPECT_EQ(tool->isEnabled(), browse) << tool->text().toStdString();
    };
    expectBrowse(true);
    form_->CmdIssueEditClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsEdit);
    expectBrowse(false);
    form_->CmdCancelClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);
    expectBrowse(true);
}

TEST_F(MainFormTest, AddedIssueTakesTheTitlesDefaultsAndANormalisedNumber) {
    form_->CmdIssueAddClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsInsert);
    EXPECT_EQ(Issue("Books").AsString(), "Alpha");
    EXPECT_EQ(Issue("Volume").AsInteger(), 1);
    EXPECT_EQ(Issue("Publisher").AsString(), "DC");
    EXPECT_EQ(Issue("Imprint").AsString(), "Vertigo");
    EXPECT_DOUBLE_EQ(Issue("CoverPrice").AsFloat(), 2.99);
    EXPECT_EQ(Issue("Printing").AsInteger(), 1);
    EXPECT_EQ(Issue("Pages").AsInteger(), 22);
    EXPECT_EQ(Issue("Qty").AsInteger(), 1);
    EXPECT_FALSE(Issue("Autographed").AsBoolean());
    Issue("IssueNoV").SetAsString("0.5");
    Issue("Type").SetAsString("Special");
    form_->CmdPostClick();
    EXPECT_EQ(form_->TableComics().State(), dataset::dsBrowse);
    std::string stored;
    ASSERT_TRUE(static_cast<dataset::TStringField&>(Issue("IssueNoV")).GetAnsiValue(stored));
    EXPECT_EQ(stored, "\xBD");
    EXPECT_EQ(Issue("IssueNo").AsInteger(), 0);
    EXPECT_EQ(Issue("TypeL").AsString(), "Z");
    EXPECT_EQ(Issue("Index").AsInteger(), 0);
    EXPECT_TRUE(form_->PanelBrowse->isVisibleTo(form_.get()));
}

TEST_F(MainFormTest, OverflowingNumberKeepsTheIssueInEditMode) {
    form_->CmdIssueAddClick();
    Issue("IssueNoV").SetAsString("9999999999");
    EXPECT_THROW(form_->CmdPostClick(), rtl::Exception);
    EXPECT_EQ(form_->TableComics().State(), dataset::dsInsert);
    EXPECT_TRUE(form_->PanelEdit->isVisibleTo(form_.get()));
    EXPECT_FALSE(form_->TreeView->isEnabled());
    form_->CmdCancelClick();
}

TEST_F(MainFormTest, QuotedTitleIsDeletedWithItsIssues) {
    ASSERT_TRUE(Locate(form_->TableBooks(), "Books", kQuoted));
    prompts_.Answer(ui::TModalResult::Yes);
    form_->CmdDeleteBooksClick();
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{std::string("Delete '") + kQuoted +
                                                            "' and all its issues?"});
    EXPECT_FALSE(Locate(form_->TableBooks(), "Books", kQuoted));
    auto issues = OpenTable("comic.dat", "");
    EXPECT_EQ(issues->RecordCount(), 2);
    issues->Close();

    prompts_.Clear();
    form_->TableBooks().First();
    form_->CmdDeleteBooksClick();  // answered No
    EXPECT_EQ(form_->TableBooks().RecordCount(), 2);
}

TEST_F(MainFormTest, ArcTotalReachesOtherTitlesAndKeepsThePosition) {
    ASSERT_EQ(Issue("Crossover").AsString(), "Crisis");
    form_->TableComics().Edit();
    Issue("CrossTot").SetAsInteger(5);
    form_->TableComics().Post();
    form_->BtnRollbackClick();
    EXPECT_EQ(form_->TableComics().MasterSource(), &form_->DataBooks());
    EXPECT_EQ(Issue("Books").AsString(), "Alpha");
    EXPECT_EQ(Issue("Type").AsString(), "Issue");
    ASSERT_TRUE(Locate(form_->TableBooks(), "Books", kQuoted));
    EXPECT_EQ(Issue("CrossTot").AsInteger(), 5);

    form_->TableComics().Edit();
    Issue("Crossover").Clear();
    form_->BtnRollbackClick();
    EXPECT_EQ(prompts_.Messages().back(), "You haven't specified a crossover to roll back! 'Arc' cannot be left blank.");
    form_->TableComics().Cancel();
}

TEST_F(MainFormTest, TypeIsChosenByItsInitialAndOtherKeysAreRefused) {
    form_->CmdIssueEditClick();
    for (const auto& [typed, type] : {std::pair{'s', "Special"}, std::pair{'A', "Annual"}, std::pair{'i', "Issue"},
                                      std::pair{'7', "Issue"}}) {
        QChar key(typed);
        form_->EditTypeKeyPress(key);
        EXPECT_TRUE(key.isNull()) << "the key itself is discarded";
        EXPECT_EQ(Issue("Type").AsString(), type) << typed;
    }
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"Type must be Issue, Annual or Special."});
    form_->CmdCancelClick();
}

}  // namespace
}  // namespace panelvault

namespace panelvault {
namespace {

std::vector<std::pair<QString, double>> ChartBars(TMainForm& form) {
    std::vector<std::pair<QString, double>> bars;
    auto* series = static_cast<QBarSeries*>(form.PageValues->ChartCosts->chart()->series().front());
    for (QBarSet* set : series->barSets()) bars.emplace_back(set->label(), set->at(0));
    return bars;
}

TEST_F(MainFormTest, CoverPictureAndChartFollowTheScroll) {
    const std::string picture = dir_.Dir() + "/cover.picture";  // no telling extension: the loader decides
    QImage image(8, 12, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
    form_->TableComics().Edit();
    Issue("CoverImage").SetAsString(picture);
    Issue("Worth").SetAsFloat(12);
    form_->TableComics().Post();
    EXPECT_TRUE(form_->ImageCover->isVisibleTo(form_.get()));
    EXPECT_FALSE(form_->ImageCover->Picture().isNull());
    using BarList = std::vector<std::pair<QString, double>>;
    EXPECT_EQ(ChartBars(*form_), (BarList{{"Cover", 0}, {"Guide", 12}, {"Actual", 0}}));

    form_->TableComics().Next();  // the annual: no cover, no default picture
    EXPECT_FALSE(form_->ImageCover->isVisibleTo(form_.get()));
    EXPECT_TRUE(form_->ImageCover->Picture().isNull());
    EXPECT_EQ(ChartBars(*form_), (BarList{{"Cover", 0}, {"Guide", 0}, {"Actual", 0}}));
    EXPECT_TRUE(prompts_.Messages().empty());

    // A cover that cannot be shown is said on the panel, not in a dialog.
    for (const auto& [bad, note] : std::vector<std::pair<std::string, QString>>{
             {dir_.Dir() + "/missing.png", "The cover file is missing:\n"},
             {dir_.Dir() + "/books.dat", "The cover file is not a picture:\n"}}) {
        form_->TableComics().Edit();
        Issue("CoverImage").SetAsString(bad);
        form_->TableComics().Post();
        EXPECT_TRUE(prompts_.Messages().empty()) << bad;
        EXPECT_FALSE(form_->ImageCover->isVisibleTo(form_.get()));
        EXPECT_TRUE(form_->LabelCoverNote->isVisibleTo(form_.get()));
        EXPECT_EQ(form_->LabelCoverNote->text(), note + QString::fromStdString(bad));
    }
}

TEST_F(MainFormTest, CoverChooserTakesAnyPictureTheLoaderReads) {
    const std::string picture = dir_.Dir() + "/cover.gif.bak";
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(picture), "BMP");
    form_->CmdIssueEditClick();
    prompts_.Choose(picture);
    form_->CmdCoverImageClick();
    EXPECT_EQ(Issue("CoverImage").AsString(), picture);
    prompts_.Choose(dir_.Dir() + "/books.dat");
    form_->CmdCoverImageClick();
    EXPECT_EQ(Issue("CoverImage").AsString(), picture);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"That is an invalid extension. Choose a valid image file."});
    form_->CmdCancelClick();
}

TEST_F(MainFormTest, PublisherFilterNarrowsTheTitleList) {
    form_->SetPublishers({"DC", "Kid's Press"});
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
