// The main window as a start of the program leaves it, on a collection that
// already has titles and issues: the tree opens its titles, the quick-pick
// combos are left in browse mode without writing, and a cover file that is
// gone is said on the cover panel and once in a box. The window and the
// about box show the program's own icon.
#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidgetItem>

#include <filesystem>

#include "app/about_box.h"
#include "app/main_form.h"
#include "app/program_icon.h"
#include "app/quick_lists.h"
#include "app/tests/startup_fixture.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_views/db_tree_view.h"
#include "platform/ui/pictures/transition_image.h"
#include "shared/schema/create_data_tables.h"

namespace panelvault {
namespace {

class MainFormStartTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        host_.reset();  // the window holds the data components here
        std::filesystem::create_directories(DataDir());
        data_ = DataDir().string();
        CreateDataTables(data_);
    }
    void TearDown() override {
        form_.reset();
        StartupTest::TearDown();
    }

    void StartWindow() {
        form_ = std::make_unique<TMainForm>(&ini_);
        TStartupContext context{*form_, paths_, ini_, splash_};
        ASSERT_EQ(FormCreate(context), TStartResult::Shown);
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }

    std::string data_;
    std::unique_ptr<TMainForm> form_;
    std::vector<std::string> errors_;
    rtl::TScopedExceptionHandler handler_{[this](rtl::TObject*, std::exception_ptr error) {
        errors_.push_back(rtl::ExceptionMessage(error));
    }};
};

TEST_F(MainFormStartTest, EveryTitleOpensInTheTreeRightAfterTheStart) {
    AddRecord(data_, "books.dat", "ID", {{"Books", "Alpha"}, {"Publisher", "Quill"}});
    AddRecord(data_, "books.dat", "ID", {{"Books", "Beta"}, {"Publisher", "Quill"}});
    AddRecord(data_, "comic.dat", "ID", {{"Books", "Alpha"}, {"IssueNoV", "1"}, {"IssueNo", "1"}, {"TypeL", "A"}});
    AddRecord(data_, "comic.dat", "ID", {{"Books", "Beta"}, {"IssueNoV", "1"}, {"IssueNo", "1"}, {"TypeL", "A"}});
    AddRecord(data_, "comic.dat", "ID", {{"Books", "Beta"}, {"IssueNoV", "2"}, {"IssueNo", "2"}, {"TypeL", "A"}});
    StartWindow();

    ui::TDBTreeView& tree = *form_->TreeView;
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(tree.topLevelItem(i)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator) << i;
    tree.setFocus();
    tree.setCurrentItem(tree.topLevelItem(1));
    QTest::keyClick(&tree, Qt::Key_Right);
    EXPECT_TRUE(tree.topLevelItem(1)->isExpanded());
    EXPECT_EQ(tree.topLevelItem(1)->childCount(), 2);
    const QRect alpha = tree.visualItemRect(tree.topLevelItem(0));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, alpha.center());
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, alpha.center());
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 1);
    EXPECT_TRUE(errors_.empty());
}

// The list that showed the fault: the issue's name is an entry, but not
// the first one, which the combo holds as its current item.
TEST_F(MainFormStartTest, LeavingAQuickPickComboInBrowseModeWritesNothing) {
    AddRecord(data_, "books.dat", "ID", {{"Books", "Alpha"}, {"Publisher", "Quill"}});
    const char* kName = "Stan Leeward";
    AddRecord(data_, "comic.dat", "ID",
              {{"Books", "Alpha"}, {"IssueNoV", "1"}, {"IssueNo", "1"}, {"TypeL", "A"}, {"WrittenBy", kName},
               {"PencilsBy", kName}, {"InksBy", kName}, {"Crossover", kName}, {"CoverArtists", kName},
               {"ColorsBy", kName}, {"LettersBy", kName}, {"AsstEditor", kName}, {"EditsBy", kName},
               {"Reviewer1", kName}, {"Reviewer2", kName}});
    AddRecord(data_, "comic.dat", "ID",
              {{"Books", "Alpha"}, {"IssueNoV", "2"}, {"IssueNo", "2"}, {"TypeL", "A"}, {"WrittenBy", "Zed Writer"}});
    for (const TQuickList& list : QuickLists())
        if (list.Key != "Series" && list.Key != "Publishers")
            ReplaceQuickList(ini_, list.Key, {"Aaa Writer", kName});
    StartWindow();

    struct Case {
        const char* field;
        ui::TDBComboBox* combo;
    };
    const std::vector<Case> cases = {
        {"WrittenBy", form_->EditWriter},       {"PencilsBy", form_->EditPencils},
        {"InksBy", form_->EditInks},            {"Crossover", form_->EditCrossover},
        {"CoverArtists", form_->EditCoverArt},  {"ColorsBy", form_->EditColors},
        {"LettersBy", form_->EditLetters},      {"AsstEditor", form_->EditAsstEditor},
        {"EditsBy", form_->EditEditor},         {"Reviewer1", form_->EditReviewer1},
        {"Reviewer2", form_->EditReviewer2}};
    ASSERT_EQ(cases.size(), form_->QuickCombos().size());
    vantrel::TVantrelTable& issues = form_->TableComics();
    for (int pass = 0; pass < 2; ++pass) {  // twice: the fault came back at every Tab
        issues.First();
        for (const Case& test : cases) {
            SCOPED_TRACE(test.field);
            for (int page = 0; page < form_->OvcNotebook1->count(); ++page)
                if (form_->OvcNotebook1->widget(page)->isAncestorOf(test.combo)) form_->OvcNotebook1->setCurrentIndex(page);
            ASSERT_EQ(test.combo->Text(), kName);
            test.combo->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(test.combo->hasFocus());
            QTest::keyClick(test.combo, Qt::Key_Tab);
            EXPECT_FALSE(test.combo->hasFocus());
            EXPECT_EQ(issues.State(), dataset::dsBrowse);
            EXPECT_EQ(issues.FieldByName(test.field).AsString(), kName);
            EXPECT_EQ(test.combo->Text(), kName);
        }
    }
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_TRUE(prompts_.Messages().empty());
}

constexpr const char* kPictureMessage = "The image specified for this issue is either not an image or does not exist!";

// However the issue is reached (scrolls, activations of the window), a
// cover that cannot be opened is said in a box once, with the picture's
// message, and on the panel every time.
TEST_F(MainFormStartTest, AMissingCoverIsSaidOnThePanelAndOnceInABox) {
    AddRecord(data_, "books.dat", "ID", {{"Books", "Alpha"}, {"Publisher", "Quill"}});
    const std::string missing = (ProgramDir() / "covers" / "gone.jpg").string();
    AddRecord(data_, "comic.dat", "ID", {{"Books", "Alpha"}, {"IssueNoV", "1"}, {"IssueNo", "1"}, {"TypeL", "A"}});
    AddRecord(data_, "comic.dat", "ID",
              {{"Books", "Alpha"}, {"IssueNoV", "2"}, {"IssueNo", "2"}, {"TypeL", "A"}, {"CoverImage", missing.c_str()}});
    AddRecord(data_, "comic.dat", "ID", {{"Books", "Alpha"}, {"IssueNoV", "3"}, {"IssueNo", "3"}, {"TypeL", "A"}});
    StartWindow();

    vantrel::TVantrelTable& issues = form_->TableComics();
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        issues.First();
        issues.Next();  // onto the issue with the missing cover
        EXPECT_TRUE(form_->LabelCoverNote->isVisible());
        EXPECT_TRUE(form_->LabelCoverNote->text().contains("missing"));
        EXPECT_TRUE(form_->LabelCoverNote->text().contains(QString::fromStdString(missing)));
        EXPECT_FALSE(form_->ImageCover->isVisible());
        // The window loses and gets back the activation on that issue.
        form_->FormDeactivate();
        form_->FormActivate();
        EXPECT_FALSE(form_->ImageCover->isVisible());
        EXPECT_TRUE(form_->LabelCoverNote->isVisible());
        issues.Next();  // and past it
        EXPECT_FALSE(form_->LabelCoverNote->isVisible());
        // Back on it through an activation alone.
        form_->FormDeactivate();
        issues.Prior();
        form_->FormActivate();
        EXPECT_FALSE(form_->ImageCover->isVisible());
    }
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kPictureMessage});
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(MainFormStartTest, TheWindowAndTheAboutBoxShowTheProgramsIcon) {
    const QImage icon = ProgramIcon().pixmap(48, 48).toImage();
    ASSERT_FALSE(icon.isNull()) << "the icon travels in the program";
    StartWindow();
    EXPECT_EQ(form_->windowIcon().pixmap(48, 48).toImage(), icon);
    TAboutBox box([] {});
    EXPECT_EQ(box.ProgramIcon->pixmap().toImage(), icon);
}

}  // namespace
}  // namespace panelvault
