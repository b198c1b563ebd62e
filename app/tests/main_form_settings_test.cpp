// The main window with its settings: the display options applied to the
// window's fonts, thumbnails, title list and cover transition; the
// quick-pick combos filled from their lists, growing by the names typed
// into them and following the list editor; the quick-fill names; the keys
// the editor controls take; the tree's state images.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QChartView>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <QTreeWidgetItem>

#include "app/form_options.h"
#include "app/main_form.h"
#include "app/options.h"
#include "app/quick_lists.h"
#include "app/values_page.h"
#include "collection_fixture.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_date_edit.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_controls/db_rich_edit.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/data_views/db_status_bar.h"
#include "platform/ui/data_views/db_tree_view.h"
#include "platform/ui/pictures/transition_image.h"

namespace panelvault {
namespace {

class MainFormSettingsTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        {
            auto titles = OpenTable("books.dat", "Stats");
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "1"}, {"Publisher", "DC"}});
            AddRecord(*titles, {{"Books", "Beta"}, {"Volume", "1"}, {"Publisher", "DC"}});
            titles->Close();
            auto issues = OpenTable("comic.dat", "BookIndex");
            AddRecord(*issues, {{"Books", "Alpha"}, {"Volume", "1"}, {"IssueNoV", "1"}, {"IssueNo", "1"},
                                {"Type", "Issue"}, {"TypeL", "A"}, {"WrittenBy", "Alan"}});
            AddRecord(*issues, {{"Books", "Alpha"}, {"Volume", "1"}, {"IssueNoV", "2"}, {"IssueNo", "2"},
                                {"Type", "Issue"}, {"TypeL", "A"}});
            issues->Close();
        }
        form_ = std::make_unique<TMainForm>(&ini_);
        form_->ComicData().SetDirectory(dir_.Dir());
        form_->OpenTables();
    }
    void TearDown() override {
        form_.reset();
        CollectionTest::TearDown();
    }

    void SetOption(const QString& name, const QString& value) { ini_.WriteString(options::kSection, name, value); }
    dataset::TField& Issue(const char* name) { return form_->TableComics().FieldByName(name); }
    TMainForm::TQuickCombo& Quick(ui::TDBComboBox* combo) {
        for (TMainForm::TQuickCombo& quick : form_->QuickCombos())
            if (quick.Combo == combo) return quick;
        throw std::logic_error("not a quick-pick combo");
    }
    static QStringList Items(const QComboBox& combo) {
        QStringList items;
        for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
        return items;
    }

    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormSettingsTest, StoredOptionsReachFontsThumbnailsTitleListAndTransition) {
    const QFont formFont = form_->CmdPost->font();
    auto* notes = form_->findChild<ui::TDBRichEdit*>("MemoNotes");
    ASSERT_NE(notes, nullptr);
    const QFont notesFont = notes->font();
    SetOption(options::kFontName, "DejaVu Serif");
    SetOption(options::kFontSize, "13");
    SetOption(options::kFontBold, "1");
    SetOption(options::kFontStrikeout, "1");
    SetOption(options::kThumbs, "0");
    SetOption(options::kGrid, "1");
    SetOption(options::kTransition, "45");
    form_->ApplyOptions();

    // Every kind of data-entry control, the tree, the grid and the filter.
    const std::vector<std::pair<const char*, QWidget*>> dataEntry = {
        {"edit", form_->EditIssue},          {"quick-pick combo", form_->EditWriter},
        {"type combo", form_->EditType},     {"memo", form_->EditTitle},
        {"tree", form_->TreeView},           {"grid", form_->GridBooks},
        {"filter", form_->PubCombo},         {"date", form_->PageValues->EditPurchDate},
        {"values edit", form_->PageValues->EditHigh}};
    for (const auto& [what, control] : dataEntry) {
        EXPECT_EQ(control->font().family(), "DejaVu Serif") << what;
        EXPECT_EQ(control->font().pointSize(), 13) << what;
        EXPECT_TRUE(control->font().bold() && control->font().strikeOut()) << what;
        EXPECT_FALSE(control->font().italic() || control->font().underline()) << what;
    }
    EXPECT_EQ(form_->CmdPost->font(), formFont) << "buttons keep the form's font";
    EXPECT_EQ(notes->font(), notesFont) << "rich edits keep the form's font";
    form_->TableComics().Next();
    EXPECT_EQ(form_->DBStatusBar1->font().family(), "Tahoma");

    EXPECT_FALSE(form_->Thumbnails());
    EXPECT_TRUE(form_->PanelStars->isVisibleTo(form_.get()));
    EXPECT_FALSE(form_->CmdGallery->isVisible());
    EXPECT_EQ(form_->EditCoverImage->focusPolicy(), Qt::ClickFocus) << "out of the tab order";
    EXPECT_EQ(form_->EditBooks->focusPolicy(), Qt::ClickFocus);
    EXPECT_TRUE(form_->GridBooks->isVisibleTo(form_.get()));
    EXPECT_FALSE(form_->TreeView->isVisibleTo(form_.get()));
    EXPECT_EQ(form_->ImageCover->TransitionEffect(), "atfPushUp");

    // No stored options: the defaults.
    ini_.EraseSection(options::kSection);
    form_->ApplyOptions();
    EXPECT_EQ(form_->EditIssue->font().family(), "MS Sans Serif");
    EXPECT_EQ(form_->EditIssue->font().pointSize(), 8);
    EXPECT_FALSE(form_->EditIssue->font().bold() || form_->EditIssue->font().strikeOut());
    EXPECT_TRUE(form_->Thumbnails());
    EXPECT_FALSE(form_->PanelStars->isVisibleTo(form_.get()));
    EXPECT_TRUE(form_->CmdGallery->isVisible());
    EXPECT_TRUE(form_->CmdGallery->isEnabled());
    EXPECT_EQ(form_->CmdGallery->toolTip(), "View your covers as a gallery...");
    EXPECT_EQ(form_->EditCoverImage->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(form_->TreeView->isVisibleTo(form_.get()));
    EXPECT_FALSE(form_->GridBooks->isVisibleTo(form_.get()));
    EXPECT_EQ(form_->ImageCover->TransitionEffect(), "atfRandom");
}

TEST_F(MainFormSettingsTest, TransitionIndexGivesTheEffectOfTheChosenName) {
    struct Case {
        const char* stored;
        const char* effect;  // after the cases before it
    };
    const Case cases[] = {
        {"0", "atfBlindsHorz"},
        {"37", "atfNone"},
        {"70", "atfSkipDiagonalSquares"},  // "Skip - Diagonal Squares"
        {"71", "atfSkipDiagonals"},        // "Skip - Diagonals"
        {"72", "atfSkipHorizontal"},
        {"200", "atfSkipHorizontal"},  // outside the list: unchanged
        {"-1", "atfSkipHorizontal"},
        {"134", "atfZoomUp"},
        {"fast", "atfRandom"},  // not a number: the default
    };
    for (const Case& c : cases) {
        SetOption(options::kTransition, c.stored);
        form_->ApplyOptions();
        EXPECT_EQ(form_->ImageCover->TransitionEffect(), c.effect) << c.stored;
    }
}

TEST_F(MainFormSettingsTest, WithoutThumbnailsTheCoverStaysHidden) {
    const std::string picture = dir_.Dir() + "/cover.png";
    QImage image(6, 9, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
    form_->TableComics().Edit();
    Issue("CoverImage").SetAsString(picture);
    form_->TableComics().Post();
    ASSERT_FALSE(form_->ImageCover->Picture().isNull());

    SetOption(options::kThumbs, "0");
    form_->ApplyOptions();
    form_->TableComics().Next();
    form_->TableComics().Prior();
    EXPECT_FALSE(form_->ImageCover->isVisibleTo(form_.get()));
    EXPECT_TRUE(form_->ImageCover->Picture().isNull());
}

TEST_F(MainFormSettingsTest, StartupListsFillTheirCombosAndReviewersServeBoth) {
    form_->QuickListRead(*FindQuickList("Reviewers"), {"Ann", "Bob"});
    form_->QuickListRead(*FindQuickList("Arcs"), {"Crisis"});
    form_->QuickListRead(*FindQuickList("Writers"), {"", "Alan", "Grant"});
    EXPECT_EQ(Items(*form_->EditReviewer1), QStringList({"Ann", "Bob"}));
    EXPECT_EQ(Items(*form_->EditReviewer2), QStringList({"Ann", "Bob"}));
    EXPECT_EQ(Items(*form_->EditCrossover), QStringList({"Crisis"}));
    EXPECT_EQ(Items(*form_->EditWriter), QStringList({"", "Alan", "Grant"}));
    EXPECT_EQ(form_->EditWriter->Text(), "Alan") << "the combo still shows the issue's writer";
    EXPECT_EQ(form_->EditInks->count(), 0);
}

TEST_F(MainFormSettingsTest, ATypedNameJoinsItsListOnceAndReviewersShareIt) {
    form_->QuickListRead(*FindQuickList("Writers"), {"Alan"});
    form_->CmdIssueEditClick();
    Issue("WrittenBy").SetAsString("Neil");
    for (int leave = 0; leave < 2; ++leave) form_->EditWriter->OnExit(*form_->EditWriter);
    Issue("WrittenBy").SetAsString("NEIL");  // the same name to the list
    form_->EditWriter->OnExit(*form_->EditWriter);
    Issue("WrittenBy").SetAsString("alan");
    form_->EditWriter->OnExit(*form_->EditWriter);
    EXPECT_EQ(Items(*form_->EditWriter), QStringList({"Alan", "Neil"}));
    EXPECT_EQ(ReadQuickList(ini_, "Writers"), QStringList({"Neil"})) << "Alan was only in the combo";

    Issue("Reviewer2").SetAsString("Rita");
    form_->EditReviewer2->OnExit(*form_->EditReviewer2);
    EXPECT_EQ(Items(*form_->EditReviewer1), QStringList({"Rita"}));
    EXPECT_EQ(Items(*form_->EditReviewer2), QStringList({"Rita"}));
    EXPECT_EQ(ReadQuickList(ini_, "Reviewers"), QStringList({"Rita"}));

    Issue("AsstEditor").SetAsString("Karen");
    form_->EditAsstEditor->OnExit(*form_->EditAsstEditor);
    EXPECT_EQ(ReadQuickList(ini_, "AsstEditor"), QStringList({"Karen"}));
    EXPECT_EQ(form_->EditEditor->count(), 0);
    form_->CmdCancelClick();
    EXPECT_TRUE(errors_.empty());
}

TEST_F(MainFormSettingsTest, NamesRemovedInTheListEditorLeaveTheCombos) {
    ReplaceQuickList(ini_, "Writers", {"Alan", "Grant"});
    ReplaceQuickList(ini_, "Inkers", {"Klaus", "Terry"});
    form_->QuickRefresh();
    ASSERT_EQ(Items(*form_->EditWriter), QStringList({"Alan", "Grant"}));
    ASSERT_EQ(Items(*form_->EditInks), QStringList({"Klaus", "Terry"}));

    RemoveQuickListEntry(ini_, "Writers", "Grant");
    RemoveQuickListEntry(ini_, "Inkers", "Terry");
    form_->FormActivate();  // back from the list editor: the writers are read again
    EXPECT_EQ(Items(*form_->EditWriter), QStringList({"Alan"}));
    EXPECT_EQ(Items(*form_->EditInks), QStringList({"Klaus", "Terry"}));
    form_->QuickRefresh();  // the editor's own refresh reaches them all
    EXPECT_EQ(Items(*form_->EditInks), QStringList({"Klaus"}));
    EXPECT_EQ(form_->EditWriter->Text(), "Alan");
}

TEST_F(MainFormSettingsTest, QuickFillPicksTheLastNameUntilItIsForgotten) {
    EXPECT_FALSE(form_->SpdWriter->isEnabled());
    EXPECT_FALSE(form_->SpdWriter->isVisibleTo(form_.get()));
    form_->CmdIssueEditClick();
    Issue("PencilsBy").SetAsString("Jack");
    form_->EditPencils->OnExit(*form_->EditPencils);
    Issue("PencilsBy").SetAsString("Steve");
    form_->EditPencils->OnExit(*form_->EditPencils);
    Issue("PencilsBy").Clear();  // an empty combo keeps the last name
    form_->EditPencils->OnExit(*form_->EditPencils);
    form_->CmdCancelClick();
    EXPECT_TRUE(form_->SpdPencils->isEnabled());
    EXPECT_FALSE(form_->SpdWriter->isEnabled());
    form_->QuickFillClick(Quick(form_->EditPencils));
    EXPECT_EQ(form_->EditPencils->currentText(), "Steve");

    form_->ForgetQuickFillNames();
    EXPECT_FALSE(form_->SpdPencils->isEnabled());
    form_->QuickFillClick(Quick(form_->EditPencils));
    EXPECT_EQ(form_->EditPencils->currentIndex(), -1) << "no name is picked once forgotten";
    EXPECT_TRUE(Quick(form_->EditPencils).LastName.isEmpty());
}

TEST_F(MainFormSettingsTest, EditorControlsKeepTypedKeysAndTheTypeBoxTakesInitialsOnly) {
    form_->CmdIssueEditClick();
    struct Case {
        QWidget* control;
        const char* field;
    };
    const Case cases[] = {{form_->EditIssue, "IssueNoV"},
                          {form_->EditWriter, "WrittenBy"},
                          {form_->EditTitle, "Title"},
                          {form_->findChild<QWidget*>("MemoHeroes"), "Heroes"}};
    for (const Case& c : cases) {
        ASSERT_NE(c.control, nullptr) << c.field;
        auto* data = dynamic_cast<ui::TDataControl*>(c.control);
        QTest::keyClicks(c.control, "7b");
        data->Link().UpdateRecord();
        EXPECT_TRUE(QString::fromStdString(Issue(c.field).AsString()).endsWith("7b")) << c.field;
    }
    QTest::keyClick(form_->EditType, Qt::Key_S);
    EXPECT_EQ(Issue("Type").AsString(), "Special");
    QTest::keyClick(form_->EditType, Qt::Key_3);
    EXPECT_EQ(Issue("Type").AsString(), "Special");
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"Type must be Issue, Annual or Special."});
    form_->CmdPostClick();
    EXPECT_EQ(Issue("IssueNoV").AsString(), "17b");
    EXPECT_EQ(Issue("IssueNo").AsInteger(), 17);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(MainFormSettingsTest, TreeShowsTitleAndIssueStateImages) {
    ASSERT_EQ(form_->ImageList1.size(), 2);
    EXPECT_FALSE(form_->ImageList1[0].isNull());
    EXPECT_FALSE(form_->ImageList1[1].isNull());
    EXPECT_NE(form_->ImageList1[0].cacheKey(), form_->ImageList1[1].cacheKey());
    ui::TDBTreeView& tree = *form_->TreeView;
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    tree.expandItem(tree.topLevelItem(0));
    ASSERT_EQ(tree.topLevelItem(0)->childCount(), 2);
    for (int t = 0; t < 2; ++t)
        EXPECT_EQ(tree.topLevelItem(t)->icon(0).cacheKey(), form_->ImageList1[1].cacheKey()) << "title " << t;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(tree.topLevelItem(0)->child(i)->icon(0).cacheKey(), form_->ImageList1[0].cacheKey())
            << "issue " << i;
}

// The tallest run of pixels near `colour` in any column of the picture.
int BarHeight(const QImage& picture, QColor colour) {
    int tallest = 0;
    for (int x = 0; x < picture.width(); ++x) {
        int run = 0;
        for (int y = 0; y < picture.height(); ++y) {
            const QColor pixel = picture.pixelColor(x, y);
            const bool near = std::abs(pixel.red() - colour.red()) < 30 &&
                              std::abs(pixel.green() - colour.green()) < 30 &&
                              std::abs(pixel.blue() - colour.blue()) < 30;
            run = near ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    }
    return tallest;
}

TEST_F(MainFormSettingsTest, ValueChartDrawsItsBarsToScaleAfterEachScroll) {
    form_->show();
    form_->OvcNotebook1->setCurrentIndex(2);  // the values page
    auto drawn = [&](double cover, double guide, double actual) {
        form_->TableComics().Edit();
        Issue("CoverPrice").SetAsFloat(cover);
        Issue("Worth").SetAsFloat(guide);
        Issue("BookValue").SetAsFloat(actual);
        form_->TableComics().Post();
        QCoreApplication::processEvents();
        const QImage chart = form_->PageValues->ChartCosts->grab().toImage();
        return std::vector<int>{BarHeight(chart, Qt::green), BarHeight(chart, Qt::red), BarHeight(chart, Qt::yellow)};
    };
    const std::vector<int> first = drawn(3, 12, 6);
    ASSERT_GT(first[1], 20) << "the guide value's bar is drawn";
    EXPECT_NEAR(first[0] * 4.0 / first[1], 1.0, 0.1);
    EXPECT_NEAR(first[2] * 2.0 / first[1], 1.0, 0.1);
    const std::vector<int> second = drawn(3, 1.5, 0);
    EXPECT_EQ(second[0], first[1]) << "the highest bar takes the chart's height";
    EXPECT_NEAR(second[1] * 2.0 / second[0], 1.0, 0.1);
    EXPECT_EQ(second[2], 0);
}

// The File menu's and the toolbar's options command opens the options dialog
// on the window's settings; saving there reaches the window at once.
TEST_F(MainFormSettingsTest, TheOptionsCommandOpensTheDialogAndItsSaveReachesTheWindow) {
    form_->SetProgramDir(QString::fromStdString(dir_.Dir()));
    auto* tool = form_->findChild<QAction*>("CmdOptions");
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isEnabled());
    tool->trigger();
    TFormOptions* options = FormOptions();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(form_->Thumbnails());
    options->CheckThumbs->setChecked(false);
    options->BtnSaveClick();
    EXPECT_FALSE(form_->Thumbnails());
    EXPECT_FALSE(ini_.ReadBool(options::kSection, options::kThumbs, true));
}

}  // namespace
}  // namespace panelvault

