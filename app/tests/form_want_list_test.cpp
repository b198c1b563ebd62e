// The want-list window over a temporary collection: the current title's
// lines, a specials-only title, the final-issue warning, every listed title
// with the publisher filter on, made once per opening, the report in the
// preview window; and the main window's three commands, which write the
// mode first and leave the title list on its first title, quietly.
#include "app/form_want_list.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>
#include <QPushButton>

#include <tuple>

#include "app/form_preview.h"
#include "app/form_want_progress.h"
#include "app/main_form.h"
#include "app/options.h"
#include "collection_fixture.h"
#include "platform/rtl/exception.h"
#include "platform/settings/settings_store.h"

namespace panelvault {
namespace {

// Frees the windows whose closing queued their deletion, so the next step or the teardown sees
// them gone.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

using Lines = std::vector<std::string>;

// The fixture builds its own ComicData database over the temporary directory. The titles table it
// opens there is the one the window is handed.
class WantListWindowTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        database_ = dataset::MakeComponent<vantrel::TVantrelDatabase>();
        database_->SetDatabaseName("ComicData");
        database_->SetDirectory(dir_.Dir());
        // Alpha: issues 1, 2, 4 and annual 1 (DC, final issue 6); Specials:
        // only specials (DC); Beta: issue 2 and a special (Marvel); Delta:
        // no issues (DC, final issue 3).
        {
            // The block closes the titles table before the issues are written. The table is opened
            // again at the end of SetUp and kept open for the window.
            auto titles = OpenTable("books.dat", "Stats");
            AddRecord(*titles, {{"Books", "Alpha"}, {"Publisher", "DC"}, {"StartIssue", "1"}, {"FinalIssue", "6"}});
            AddRecord(*titles, {{"Books", "Beta"}, {"Publisher", "Marvel"}, {"StartIssue", "1"}});
            AddRecord(*titles, {{"Books", "Delta"}, {"Publisher", "DC"}, {"FinalIssue", "3"}});
            AddRecord(*titles, {{"Books", "Specials"}, {"Publisher", "DC"}});
            titles->Close();
        }
        AddIssues({{"Alpha", "Issue", 1}, {"Alpha", "Issue", 2}, {"Alpha", "Issue", 4}, {"Alpha", "Annual", 1},
                   {"Beta", "Issue", 2}, {"Beta", "Special", 1}, {"Specials", "Special", 1},
                   {"Specials", "Special", 2}});
        titles_ = OpenTable("books.dat", "Stats");
    }
    // Windows are closed and flushed before titles_ is released, and titles_ is released before
    // database_, which is the table-before-database order.
    void TearDown() override {
        if (TFormWantList* window = FormWantList()) window->close();
        if (TFormPreview* preview = FormPreview()) preview->close();
        FlushDeletes();
        titles_.reset();
        database_.reset();
        CollectionTest::TearDown();
    }

    void AddIssues(const std::vector<std::tuple<std::string, std::string, int>>& rows) {
        // at() throws on a type it does not know, so a misspelt type fails at once instead of
        // writing an empty TypeL.
        static const std::map<std::string, std::string> kLetters = {{"Issue", "A"}, {"Annual", "M"}, {"Special", "Z"}};
        auto issues = OpenTable("comic.dat", "BookIndex");
        for (const auto& [books, type, number] : rows)
            AddRecord(*issues, {{"Books", books}, {"Type", type}, {"TypeL", kLetters.at(type)},
                                {"IssueNo", std::to_string(number)}, {"IssueNoV", std::to_string(number)}});
        issues->Close();
    }

    // In Current mode the window reads the current title, so Locate moves the cursor first. The
    // mode is written before showing. Passing activate as false lets a test call FormActivate
    // itself, for example under EXPECT_THROW.
    TFormWantList& Open(TWantMode mode, const std::string& title = "", bool activate = true) {
        if (!title.empty()) {
            EXPECT_TRUE(titles_->Locate("Books", rtl::Variant(title), {}));
        }
        WriteWantMode(ini_, mode);
        window_ = &ShowFormWantList(TWantListHost{ini_, *titles_});
        if (activate) window_->FormActivate();
        return *window_;
    }

    dataset::TComponentPtr<vantrel::TVantrelDatabase> database_;
    // Declared after database_, so it is destroyed before it.
    dataset::TComponentPtr<vantrel::TVantrelTable> titles_;
    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    QPointer<TFormWantList> window_;
};

TEST_F(WantListWindowTest, CurrentTitleListsItsIssuesThenItsAnnuals) {
    TFormWantList& window = Open(TWantMode::Current, "Alpha");
    EXPECT_EQ(window.windowTitle(), "Missing Issues");
    // Alpha runs from 1 to 6 and owns 1, 2 and 4, so the issue line is "3, 5-6". Its annuals have
    // no final issue, so owning annual 1 gives "2->".
    EXPECT_EQ(window.Lines(), (Lines{" ", "Alpha", " ", "3, 5-6", " ", "Annuals:", "------------", "2->"}));
    EXPECT_TRUE(window.CmdReport->isEnabled());
    EXPECT_TRUE(window.MemoList->isReadOnly());
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(WantListWindowTest, SpecialsOnlyTitleGetsTheMessageAndNoReport) {
    TFormWantList& window = Open(TWantMode::Current, "Specials");
    // Specials has only specials, so it gets the message line instead of ranges, and there is
    // nothing to report.
    EXPECT_EQ(window.Lines(), (Lines{" ", "Specials", " ", kSpecialsOnlyMessage}));
    EXPECT_FALSE(window.CmdReport->isEnabled());
}

// The main window may show Beta's special; the title still has an issue.
TEST_F(WantListWindowTest, TitleWithIssuesAndSpecialsGetsItsList) {
    TFormWantList& window = Open(TWantMode::Current, "Beta");
    // Beta starts at 1, owns 2 and has no final issue, which gives "1, 3->". It has no annuals, so
    // the annual line is "1->".
    EXPECT_EQ(window.Lines(), (Lines{" ", "Beta", " ", "1, 3->", " ", "Annuals:", "------------", "1->"}));
    EXPECT_TRUE(window.CmdReport->isEnabled());
}

TEST_F(WantListWindowTest, FinalIssueBelowTheHighestWarnsAndRunsOn) {
    titles_->Locate("Books", rtl::Variant(std::string("Alpha")), {});
    titles_->Edit();
    // A final issue of 3 sits below the owned issue 4. The warning is given once, and the list
    // runs open-ended as "3, 5->".
    titles_->FieldByName("FinalIssue").SetAsInteger(3);
    titles_->Post();
    TFormWantList& window = Open(TWantMode::Current, "Alpha");
    EXPECT_EQ(prompts_.Messages(), Lines{kFinalIssueWarning});
    EXPECT_EQ(window.Lines().at(3), "3, 5->");
}

TEST_F(WantListWindowTest, GlobalCoversTheListedTitlesOnceAndEndsOnTheFirst) {
    // With the filter on DC and the cursor on the last listed title, Global still starts at the
    // first title and ends on Alpha.
    titles_->SetFilter("Publisher = 'DC'");
    titles_->SetFiltered(true);
    titles_->Last();
    TFormWantList& window = Open(TWantMode::Global);
    // Only Alpha and Delta produce lines, eight each: Delta owns nothing up to its final issue 3,
    // so it gets "1-3" and "1->".
    EXPECT_EQ(window.Lines(), (Lines{" ", "Alpha", " ", "3, 5-6", " ", "Annuals:", "------------", "2->",
                                     " ", "Delta", " ", "1-3", " ", "Annuals:", "------------", "1->"}));
    EXPECT_EQ(titles_->FieldByName("Books").AsString(), "Alpha");
    EXPECT_EQ(FormWantProg(), nullptr) << "the progress window is closed";
    EXPECT_TRUE(window.CmdReport->isEnabled());
    // Switching away and back makes nothing more.
    window.FormActivate();
    window.FormActivate();
    // Two more activations change nothing: there are still 16 lines. The three entries are the
    // three DC titles, Specials among them.
    EXPECT_EQ(window.Lines().size(), 16u);
    EXPECT_EQ(window.Entries().size(), 3u);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(WantListWindowTest, ReportPreviewsTheRowsByTitle) {
    TFormWantList& window = Open(TWantMode::Global);
    window.CmdReport->click();
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    TFormPreview* preview = FormPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
}

TEST_F(WantListWindowTest, AFailingStatementKeepsTheWindowAndSaysWhy) {
    // Pointing the closed database at a directory that does not exist makes the global statement
    // fail.
    database_->Close();
    database_->SetDirectory(dir_.Path("missing"));
    TFormWantList& window = Open(TWantMode::Global, "", false);
    EXPECT_THROW(window.FormActivate(), rtl::Exception) << "the engine's error, which the handler shows";
    EXPECT_EQ(FormWantProg(), nullptr) << "the progress window is closed";
    EXPECT_TRUE(window.Lines().empty());
    // The second activation does not run the statement again, so it does not throw.
    EXPECT_NO_THROW(window.FormActivate()) << "not run again over what it made";
}

// The fixture's own table and database are dropped, and the main form opens its own copies over
// the same directory.
class WantListMainWindowTest : public WantListWindowTest {
protected:
    void SetUp() override {
        WantListWindowTest::SetUp();
        titles_.reset();
        database_.reset();
        form_ = std::make_unique<TMainForm>();
        form_->ComicData().SetDirectory(dir_.Dir());
        form_->OpenTables();
    }
    void TearDown() override {
        if (TFormWantList* window = FormWantList()) window->close();
        FlushDeletes();
        form_.reset();
        WantListWindowTest::TearDown();
    }
    // The caption is matched exactly, ampersand included. The result is nullptr when no action has
    // that caption.
    QAction* Command(QMenu* menu, const QString& caption) {
        for (QAction* action : menu->actions())
            if (action->text() == caption) return action;
        return nullptr;
    }
    std::unique_ptr<TMainForm> form_;
};

TEST_F(WantListMainWindowTest, CommandsWriteTheModeAndGlobalLeavesTheListQuietlyOnItsFirstTitle) {
    QAction* current = Command(form_->MenuReports, "&Missing Issues in Current Title...");
    QAction* global = Command(form_->MenuReports, "&Global Missing Issues List...");
    QAction* tool = form_->findChild<QAction*>("CmdWantList");
    for (QAction* action : {current, global, tool}) {
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }

    // The publisher filter is applied and the cursor is moved to the last title, so the Global
    // command has both a filter and a position to deal with.
    form_->SetPublishers({"DC", "Marvel"});
    form_->PubCombo->setCurrentIndex(1);
    form_->PubComboChange();
    form_->TableBooks().Last();
    int changes = 0;
    // Every data-change notice on the titles table is counted, so the test can check that the walk
    // does not notify the controls once per title.
    auto watch = dataset::MakeComponent<dataset::TDataSource>();
    watch->SetDataSet(&form_->TableBooks());
    watch->OnDataChange = [&changes](dataset::TDataSource&, dataset::TField*) { ++changes; };

    global->trigger();
    EXPECT_EQ(form_->Settings().ReadString("WantList", "Type", ""), "Global");
    TFormWantList* window = FormWantList();
    ASSERT_NE(window, nullptr);
    window->FormActivate();
    EXPECT_EQ(window->Entries().size(), 3u) << "Alpha, Delta and Specials: DC only";
    EXPECT_EQ(form_->TableBooks().FieldByName("Books").AsString(), "Alpha");
    EXPECT_LE(changes, 2) << "the titles are walked without telling the controls at each step";
    // The counter is detached before the window closes.
    watch->SetDataSet(nullptr);
    window->close();
    FlushDeletes();

    // The toolbar command writes Current and shows the title the Global run left the list on,
    // Alpha.
    tool->trigger();
    EXPECT_EQ(form_->Settings().ReadString("WantList", "Type", ""), "Current");
    window = FormWantList();
    ASSERT_NE(window, nullptr);
    window->FormActivate();
    EXPECT_EQ(window->Lines().at(1), "Alpha");
    window->close();
    FlushDeletes();

    // Global is stored first, so reading back Current proves the menu command wrote its mode
    // before opening the window.
    form_->Settings().WriteString("WantList", "Type", "Global");
    current->trigger();
    EXPECT_EQ(form_->Settings().ReadString("WantList", "Type", ""), "Current");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace panelvault
