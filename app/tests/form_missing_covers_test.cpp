// The missing-covers window over a temporary collection: the list is made
// once per opening (activations count the query's runs), its rows and
// status bar; an empty list says nothing; tables that cannot open give
// "Unable to access database!" once and an empty grid.
#include "app/form_missing_covers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>

#include <filesystem>

#include "app/options.h"
#include "collection_fixture.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/data_views/db_status_bar.h"
#include "platform/ui/screen_cursor.h"

namespace panelvault {
namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// ComicDataTest supplies the database and the temporary collection; this class adds an in-memory
// settings store and counts the covers query's runs.
class MissingCoversWindowTest : public ComicDataTest {
protected:
    void TearDown() override {
        if (TFormMissingCovers* window = FormMissingCovers()) window->close();
        FlushDeletes();
        ComicDataTest::TearDown();
    }

    // Each pair gives an issue number, written to both IssueNo and IssueNoV, and a cover path; an
    // empty path marks the issue as missing its cover.
    void AddIssues(std::initializer_list<std::pair<int, const char*>> issues) {
        auto table = OpenTable("comic.dat", "");
        for (const auto& [number, cover] : issues)
            AddRecord(*table, {{"Books", "Alpha"},
                               {"Type", "Issue"},
                               {"IssueNo", std::to_string(number)},
                               {"IssueNoV", std::to_string(number)},
                               {"CoverImage", cover}});
        // Closed before returning, so no table on comic.dat stays open while the window's query
        // runs.
        table->Close();
    }

    // Opens the window and activates it twice, as the desktop may; counts
    // the list's runs.
    TFormMissingCovers& OpenAndActivate() {
        TFormMissingCovers& window = ShowFormMissingCovers(TMissingCoversHost{ini_, *database_});
        // Installed before the first activation, so runs_ counts every open either activation
        // causes.
        window.QueryCovers().AfterOpen = [this](dataset::TDataSet&) { ++runs_; };
        window.FormActivate();
        window.FormActivate();
        return window;
    }

    // Joins the first three columns of each grid row with spaces, for example "Alpha Issue 1".
    static std::vector<std::string> Rows(TFormMissingCovers& window) {
        std::vector<std::string> rows;
        for (int row = 0; row < window.ExDBGrid1->RowCount(); ++row)
            rows.push_back(window.ExDBGrid1->CellText(row, 0).toStdString() + " " +
                           window.ExDBGrid1->CellText(row, 1).toStdString() + " " +
                           window.ExDBGrid1->CellText(row, 2).toStdString());
        return rows;
    }

    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    int runs_ = 0;
};

TEST_F(MissingCoversWindowTest, ListIsMadeOncePerOpening) {
    // Issues 3 and 1 lack covers and issue 2 has one, so the grid lists issues 1 and 3 in that
    // order.
    AddIssues({{3, ""}, {1, ""}, {2, "/covers/2.jpg"}});
    TFormMissingCovers& window = OpenAndActivate();
    EXPECT_EQ(window.windowTitle(), "Missing Thumbnails");
    EXPECT_EQ(runs_, 1) << "a second activation runs nothing";
    EXPECT_EQ(Rows(window), (std::vector<std::string>{"Alpha Issue 1", "Alpha Issue 3"}));
    // Panel 1 gives the current row of the total, and panel 2 the current row's series.
    EXPECT_EQ(window.StatusBar->PanelText(1), "1 of 2");
    EXPECT_EQ(window.StatusBar->PanelText(2), "Alpha");
    EXPECT_EQ(window.StatusBar->font().family(), "Tahoma");
    EXPECT_TRUE(prompts_.Messages().empty());
    // After the run, the busy indicator is gone and the screen cursor is back to default.
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr);
    EXPECT_EQ(ui::ScreenCursor(), ui::TCursor::Default);

    window.CmdClose->click();
    FlushDeletes();
    EXPECT_EQ(FormMissingCovers(), nullptr);
    // The reopened window's hook counts into the same field, so it starts again from zero.
    runs_ = 0;
    TFormMissingCovers& again = OpenAndActivate();
    EXPECT_EQ(runs_, 1) << "reopening runs it again";
    EXPECT_EQ(Rows(again).size(), 2u);
}

TEST_F(MissingCoversWindowTest, EveryIssueCoveredShowsAnEmptyGridAndNoMessage) {
    AddIssues({{1, "/c/1.jpg"}, {2, "/c/2.jpg"}});
    TFormMissingCovers& window = OpenAndActivate();
    EXPECT_EQ(runs_, 1);
    EXPECT_TRUE(Rows(window).empty());
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(MissingCoversWindowTest, TablesThatCannotOpenSayUnableToAccessTheDatabaseOnce) {
    // Removes every file with the stem "comic", whatever its extension, so the issues table cannot
    // be opened.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir()))
        if (entry.path().stem() == "comic") std::filesystem::remove(entry.path());
    TFormMissingCovers& window = OpenAndActivate();
    // The box's closing activates the window again: it must not ask again.
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"Unable to access database!"});
    // The message is shown as an error box.
    EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Error);
    // The query stays closed after the failure, so the grid has no rows.
    EXPECT_FALSE(window.QueryCovers().Active());
    EXPECT_TRUE(Rows(window).empty());
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr);
    EXPECT_EQ(ui::ScreenCursor(), ui::TCursor::Default);
}

}  // namespace
}  // namespace panelvault
