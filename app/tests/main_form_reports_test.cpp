// The main window's export and report commands, run through their menu
// items with scripted prompts: what they ask, write, show and leave behind.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <map>

#include "app/catalogue/report_data.h"
#include "app/form_preview.h"
#include "app/form_progress.h"
#include "app/main_form.h"
#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "platform/os/file_system.h"
#include "platform/ui/reports/report_definition.h"
#include "platform/ui/reports/report_layout_engine.h"

namespace panelvault {
namespace {

constexpr const char* kQuoted = "O'Neil's Run";

class MainFormReportsTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        {
            auto titles = OpenTable("books.dat", "Stats");
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "1"}, {"Publisher", "DC"}});
            AddRecord(*titles, {{"Books", kQuoted}, {"Volume", "1"}, {"Publisher", "DC"}});
            titles->Close();
            auto issues = OpenTable("comic.dat", "BookIndex");
            AddRecord(*issues, {{"Books", "Alpha"}, {"IssueNoV", "1"}, {"IssueNo", "1"}, {"Type", "Issue"}, {"TypeL", "A"}});
            AddRecord(*issues, {{"Books", kQuoted}, {"IssueNoV", "7"}, {"IssueNo", "7"}, {"Type", "Issue"}, {"TypeL", "A"}});
            issues->Close();
        }
        form_ = std::make_unique<TMainForm>();
        form_->ComicData().SetDirectory(dir_.Dir());
        form_->SetReportFolder(QString::fromStdString(dir_.Path("reports")));
        form_->OpenTables();
    }
    void TearDown() override {
        os::SetFaultHook(nullptr);
        if (TFormPreview* preview = FormPreview()) preview->close();
        form_.reset();
        CollectionTest::TearDown();
    }

    void Run(QMenu* menu, const QString& caption) {
        for (QAction* action : menu->actions())
            if (action->text() == caption) {
                ASSERT_TRUE(action->isEnabled()) << caption.toStdString();
                action->trigger();
                return;
            }
        FAIL() << "no " << caption.toStdString();
    }
    void Export() { Run(form_->MenuDatabase, "E&xport Data..."); }

    std::unique_ptr<TMainForm> form_;
};

constexpr const char* kComplete = "Export complete!";

TEST_F(MainFormReportsTest, ExportAsksForAFileWritesItAndSaysSo) {
    prompts_.Choose(std::nullopt);
    Export();
    EXPECT_TRUE(prompts_.Messages().empty()) << "a cancelled dialog writes nothing";
    const auto& asked = prompts_.Asked().at(0);
    EXPECT_EQ(asked.Text, "Export data...");
    EXPECT_EQ(asked.Options.DefaultExt, ".csv");
    EXPECT_TRUE(asked.Options.ConfirmOverwrite) << "a file chosen is replaced: the dialog asks first";

    prompts_.Clear();
    prompts_.Choose(dir_.Path("out.csv"));
    Export();
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kComplete});
    const std::string text = dir_.ReadFile("out.csv");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_FALSE(form_->TableCSV().Active());
    EXPECT_EQ(FormProgress(), nullptr) << "the progress window is closed";
    EXPECT_TRUE(errors_.empty());

    // The same file again (the user said Yes to replacing it): the rows once.
    prompts_.Clear();
    prompts_.Choose(dir_.Path("out.csv"));
    Export();
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kComplete});
    EXPECT_EQ(dir_.ReadFile("out.csv"), text);
}

int FailRows(const char* operation, const std::string& path) {
    static int writes = 0;
    if (std::string(operation) != "write" || path.find("broken.csv") == std::string::npos) return 0;
    return ++writes >= 2 ? EIO : 0;
}

TEST_F(MainFormReportsTest, FailedExportShowsTheErrorNotSuccess) {
    dir_.WriteFile("broken.csv", "an earlier export\r\n");
    os::SetFaultHook(&FailRows);
    prompts_.Choose(dir_.Path("broken.csv"));
    Export();
    os::SetFaultHook(nullptr);
    EXPECT_TRUE(prompts_.Messages().empty());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(dir_.ReadFile("broken.csv"), "an earlier export\r\n") << "the earlier file stays as it was";
    EXPECT_FALSE(form_->TableCSV().Active());

    errors_.clear();
    form_->TableCSV().SetTableName("missing.dat");
    prompts_.Choose(dir_.Path("none.csv"));
    Export();
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_FALSE(form_->TableCSV().Active());
    EXPECT_EQ(FormProgress(), nullptr);
}

TEST_F(MainFormReportsTest, CurrentTitleReportShowsThePreviewAndLeavesTheFilterOff) {
    ASSERT_TRUE(form_->TableBooks().Locate("Books", rtl::Variant(std::string(kQuoted)), {}));
    Run(form_->MenuReports, "&Current Title...");
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.front());
    ASSERT_NE(FormPreview(), nullptr);
    EXPECT_TRUE(static_cast<bool>(FormPreview()->OnOpenReport)) << "the preview can open a layout file";
    EXPECT_FALSE(form_->ReportQuery().Filtered());
    EXPECT_TRUE(form_->ReportQuery().Filter().empty());
}

TEST_F(MainFormReportsTest, RestoreDefaultAsksBeforeReplacingAndSaysWhatItDid) {
    const std::string restored = "The default report layout was written to '" + dir_.Path("reports/default.pvr") + "'.";
    const std::string overwrite = "Overwrite the existing 'default.pvr'?";
    Run(form_->MenuReports, "&Restore Default Report...");
    ASSERT_EQ(prompts_.Messages(), std::vector<std::string>{restored}) << "missing: written without a question";
    EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Information);
    EXPECT_TRUE(os::PathExists(dir_.Path("reports/default.pvr")));
    const std::string stored = dir_.ReadFile("reports/default.pvr");
    dir_.WriteFile("reports/default.pvr", "mine");
    prompts_.Clear();
    prompts_.Answer(ui::TModalResult::No);
    Run(form_->MenuReports, "&Restore Default Report...");
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{overwrite}) << "kept: nothing to tell";
    EXPECT_EQ(dir_.ReadFile("reports/default.pvr"), "mine");
    prompts_.Clear();
    prompts_.Answer(ui::TModalResult::Yes);
    Run(form_->MenuReports, "&Restore Default Report...");
    EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{overwrite, restored}));
    EXPECT_EQ(dir_.ReadFile("reports/default.pvr"), stored);
}

// The default layout gives each column room for every word of its heading:
// a heading wraps only between words, and none of its words is wider than
// its column ("Estimated Worth" reads whole, not as "Estimat / ed Worth").
TEST_F(MainFormReportsTest, DefaultLayoutHeadingsFitTheirColumnsWordByWord) {
    using namespace ui::reports;
    Run(form_->MenuReports, "&Restore Default Report...");
    const TReportDefinition definition = LoadReportFile(dir_.Path("reports/default.pvr"), ComicDataModel());
    const TReportLayout layout = LayoutOf(definition);
    const TLaidOutReport report = LayOutReport(layout, {}, {});
    struct THead {
        double Width = 0;
        std::string Text;
    };
    std::map<double, THead> heads;  // by the column's left
    for (const TPlacedText& text : report.Pages.at(0).Texts)
        if (text.Style == TTextStyle::ColumnHead) {
            THead& head = heads[text.Box.Left];
            head.Width = text.Box.Width;
            head.Text += (head.Text.empty() ? "" : " ") + text.Text;
        }
    ASSERT_EQ(heads.size(), definition.Columns.size());
    std::size_t column = 0;
    for (const auto& [left, head] : heads) {
        const std::string& caption = definition.Columns[column++].Caption;
        EXPECT_EQ(head.Text, caption);
        for (const QString& word : QString::fromStdString(caption).split(' '))
            EXPECT_EQ(WrapText(word.toStdString(), layout, TTextStyle::ColumnHead, head.Width),
                      std::vector<std::string>{word.toStdString()})
                << caption << " in " << head.Width << " points";
    }
}

// The designer's preview is shown over the modal designer and can be used
// there; once the designer closes it no longer blocks the main window.
TEST_F(MainFormReportsTest, DesignerPreviewIsUsableOverTheDesigner) {
    Run(form_->MenuReports, "&Restore Default Report...");
    prompts_.Choose(dir_.Path("reports/default.pvr"));
    bool previewOnTop = false;
    QTimer::singleShot(0, [&] {
        QWidget* wizard = QApplication::activeModalWidget();
        ASSERT_NE(wizard, nullptr);
        for (QPushButton* button : wizard->findChildren<QPushButton*>())
            if (button->text() == "&Preview") button->click();
        previewOnTop = FormPreview() != nullptr && QApplication::activeModalWidget() == FormPreview();
        static_cast<QDialog*>(wizard)->reject();
    });
    Run(form_->MenuReports, "Report &Designer...");
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.front());
    EXPECT_TRUE(previewOnTop);
    ASSERT_NE(FormPreview(), nullptr);
    EXPECT_EQ(FormPreview()->windowModality(), Qt::NonModal);
}

TEST_F(MainFormReportsTest, DesignerRefusesAFileThatIsNoLayout) {
    dir_.WriteFile("bad.pvr", "no layout, only a line of text");
    prompts_.Choose(dir_.Path("bad.pvr"));
    Run(form_->MenuReports, "Report &Designer...");
    EXPECT_EQ(prompts_.Asked().at(0).Text, "Load Panelvault Report...");
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "'" + dir_.Path("bad.pvr") + "' is not a Panelvault report layout.");
}

}  // namespace
}  // namespace panelvault
