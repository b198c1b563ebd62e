// The report wizard on a small model: it opens a layout, edits a column,
// saves, and the file reads back with the change; a refused value is not
// saved; each Alt+letter does one thing; group bands head each run of rows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTabWidget>
#include <QTableWidget>

#include <map>

#include "platform/os/tests/temp_dir.h"
#include "platform/rtl/exception.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "platform/ui/reports/report_layout_engine.h"
#include "platform/ui/reports/report_wizard.h"

namespace ui::reports {
namespace {

const TReportModel& Model() {
    static const TReportModel model{"Small", "t", {{"Name", "t.Name", TColumnKind::Text},
                                                   {"Count", "t.Count", TColumnKind::Integer},
                                                   {"Price", "t.Price", TColumnKind::Float}},
                                    "#,#.00"};
    return model;
}

TReportDefinition Sample() {
    TReportDefinition definition;
    definition.Model = "Small";
    definition.Title = "Stock";
    definition.Columns = {{"Name", "Name", 2, ""}, {"Price", "Price", 1, "0.0"}};
    definition.Criteria = {{"Count", ">", "3"}};
    definition.Sort = {{"Price", true}};
    definition.Group = "Name";
    return definition;
}

TEST(ReportWizard, OpensEditsSavesAndReadsBack) {
    testing_support::TempDir dir;
    const std::string path = dir.Path("stock.pvr");
    SaveReportFile(Sample(), path);
    TScriptedPrompts prompts;
    TScopedPrompts scope(prompts);
    TReportWizard wizard(Model(), {}, dir.Dir());
    EXPECT_EQ(wizard.windowTitle(), "Panelvault Report Wizard");
    EXPECT_EQ(wizard.size(), QSize(740, 480));
    EXPECT_TRUE(wizard.isModal());
    prompts.Choose(path);
    wizard.OpenClick();
    EXPECT_EQ(wizard.Pages->currentIndex(), 0) << "opens on the query page";
    EXPECT_EQ(wizard.Definition(), Sample());

    wizard.ColumnsGrid->item(1, 2)->setText("Cost");
    wizard.ColumnsGrid->item(2, 0)->setCheckState(Qt::Checked);  // Count, the model's column not shown
    wizard.SaveClick();
    TReportDefinition expected = Sample();
    expected.Columns[1].Caption = "Cost";
    expected.Columns.push_back({"Count", "Count", 1, ""});
    EXPECT_EQ(LoadReportFile(path, Model()), expected);

    // A value its column cannot take is refused and nothing is written.
    qobject_cast<QTableWidget*>(wizard.CriteriaGrid)->item(0, 2)->setText("many");
    EXPECT_THROW(wizard.SaveClick(), rtl::Exception);
    EXPECT_EQ(LoadReportFile(path, Model()), expected);

    // Save As asks before replacing a file.
    prompts.Clear();
    qobject_cast<QTableWidget*>(wizard.CriteriaGrid)->item(0, 2)->setText("4");
    prompts.Choose(path);
    prompts.Answer(TModalResult::No);
    wizard.SaveAsClick();
    EXPECT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(LoadReportFile(path, Model()), expected);
}

// On every page each Alt+letter belongs to one control: the page tabs,
// the page's own buttons and the wizard's buttons share no letter.
TEST(ReportWizard, EachAltLetterDoesOneThing) {
    testing_support::TempDir dir;
    TReportWizard wizard(Model(), {}, dir.Dir());
    wizard.show();
    const auto letter = [](const QString& caption) -> QChar {
        for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != '&') continue;
            if (caption[i + 1] != '&') return caption[i + 1].toUpper();
            ++i;
        }
        return {};
    };
    for (int page = 0; page < wizard.Pages->count(); ++page) {
        wizard.Pages->setCurrentIndex(page);
        SCOPED_TRACE(wizard.Pages->tabText(page).toStdString());
        std::map<QChar, QString> owners;
        const auto claim = [&](const QString& caption) {
            const QChar key = letter(caption);
            EXPECT_FALSE(key.isNull()) << caption.toStdString() << " has no letter";
            if (key.isNull()) return;
            const auto [at, fresh] = owners.emplace(key, caption);
            EXPECT_TRUE(fresh) << "Alt+" << QString(key).toStdString() << ": " << at->second.toStdString() << " and "
                               << caption.toStdString();
        };
        for (int tab = 0; tab < wizard.Pages->count(); ++tab) claim(wizard.Pages->tabText(tab));
        for (const QAbstractButton* button : wizard.findChildren<QAbstractButton*>())
            if (button->isVisible() && !button->text().isEmpty()) claim(button->text());
    }
}

TEST(ReportGroups, EachRunOfRowsGetsItsBand) {
    TReportDefinition definition = Sample();
    TReportRows rows{{"Name", "Price"}, {{"A", "1"}, {"A", "2"}, {"B", "3"}, {"A", "4"}}};
    const TLaidOutReport report = LayOutReport(LayoutOf(definition), rows, {"d", "t"});
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Group), (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Footer), (std::vector<std::string>{"Page 1 of 1", "d t"}));
}

}  // namespace
}  // namespace ui::reports
