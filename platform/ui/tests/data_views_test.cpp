// The views over data sources: the grid keeps to its buffer window while
// scrolling a thousand records, the tree over a titles/issues pair, the
// navigator's buttons and the status line.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/data_views/db_navigator.h"
#include "platform/ui/data_views/db_status_bar.h"
#include "platform/ui/data_views/db_tree_view.h"
#include "ui_table_fixture.h"

namespace ui {
namespace {

class DataViews : public UiTableTest {};

TEST_F(DataViews, TheGridShowsOnlyItsWindowWhileScrollingAThousandRecords) {
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 1; i <= 1000; ++i) rows.emplace_back("Saga", i);
    auto& table = Issues(rows, true);
    auto& source = SourceOf(table);
    ShowWindow();
    auto* grid = Add(new TDBGrid);
    grid->setMinimumHeight(240);
    grid->SetColumns({{"Books", {}}, {"IssueNo", "No."}, {"Type", {}, false}});
    int clicked = -1;
    grid->OnCellClick = [&](TDBGrid&, int column) { clicked = column; };
    grid->SetDataSource(&source);
    QApplication::processEvents();  // the layout gives the grid its size

    const int visible = grid->VisibleRowCount();
    ASSERT_GT(visible, 4);
    EXPECT_GE(table.BufferCount(), visible) << "the data set keeps the grid's window";
    ASSERT_EQ(grid->View().model()->columnCount(), 2) << "the hidden column is not shown";
    EXPECT_EQ(grid->View().model()->headerData(1, Qt::Horizontal).toString(), "No.");
    EXPECT_EQ(grid->Fields()[0], &table.FieldByName("Books"));

    // After each step: a full window of consecutive records holding the
    // current one on the highlighted row, and the scroll bar on its number.
    const auto check = [&](int firstShown, const char* step) {
        SCOPED_TRACE(step);
        const int current = table.FieldByName("IssueNo").AsInteger();
        ASSERT_EQ(grid->RowCount(), visible);
        for (int row = 0; row < visible; ++row)
            EXPECT_EQ(grid->CellText(row, 1).toInt(), firstShown + row) << "row " << row;
        EXPECT_EQ(grid->CellText(grid->CurrentRow(), 1).toInt(), current);
        EXPECT_EQ(grid->View().selectionModel()->selectedRows().value(0).row(), grid->CurrentRow());
        EXPECT_EQ(grid->ScrollBar().maximum(), 999);
        EXPECT_EQ(grid->ScrollBar().value(), current - 1);
        EXPECT_EQ(table.FieldByName("IssueNo").AsInteger(), current) << "reading the cells leaves the record";
    };
    table.First();
    check(1, "first");
    QTableView& view = grid->View();
    for (int i = 1; i < visible; ++i) QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(grid->CurrentRow(), visible - 1);
    check(1, "down to the last row");
    QTest::keyClick(&view, Qt::Key_Down);
    check(2, "one further slides the window");
    QTest::keyClick(&view, Qt::Key_PageDown);
    check(2 + visible, "page down");
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    check(1001 - visible, "last");
    grid->ScrollBar().triggerAction(QAbstractSlider::SliderPageStepSub);
    check(1000 - visible, "scroll bar page up: the current record is the top row");
    table.MoveBy(-500);
    EXPECT_EQ(table.FieldByName("IssueNo").AsInteger(), 500 - visible);
    check(500 - visible, "moved by the program");
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    check(1, "first again");

    const QRect third = view.visualRect(view.model()->index(3, 1));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(table.FieldByName("IssueNo").AsInteger(), 4);
    EXPECT_EQ(clicked, 1);
    check(1, "clicked");
    EXPECT_EQ(table.State(), dataset::dsBrowse);
}

TEST_F(DataViews, TheTreeShowsTitlesAndTheirIssues) {
    auto titles = NewTable("books");
    titles->FieldDefs().Add("ID", dataset::ftAutoInc);
    titles->FieldDefs().Add("Books", dataset::ftString, 50);
    titles->FieldDefs().Add("Volume", dataset::ftInteger);
    titles->IndexDefs().Add("", "ID", dataset::ixPrimary | dataset::ixUnique);
    titles->IndexDefs().Add("Stats", "Books;Volume", dataset::ixCaseInsensitive);
    titles->CreateTable();
    titles->SetIndexName("Stats");
    titles->Open();
    for (const auto& [name, volume] : std::vector<std::pair<const char*, int>>{{"Akira", 1}, {"Maus", 2}, {"Saga", 1}}) {
        titles->Append();
        titles->FieldByName("Books").SetAsString(name);
        titles->FieldByName("Volume").SetAsInteger(volume);
        titles->Post();
    }
    auto& issues = Issues({{"Akira", 1}, {"Akira", 2}, {"Maus", 1}, {"Saga", 1}, {"Saga", 2}, {"Saga", 3}});
    issues.Last();
    issues.Edit();
    issues.FieldByName("Type").SetAsString("Annual");
    issues.Post();
    issues.Close();
    auto& titleSource = SourceOf(*titles);
    issues.SetMasterSource(&titleSource);
    issues.SetMasterFields("Books");
    issues.Open();
    auto& issueSource = SourceOf(issues);
    titles->First();
    issues.Next();  // Akira #2: the record the user stands on

    ShowWindow();
    auto* tree = Add(new TDBTreeView);
    std::vector<int> changes;
    tree->OnChange = [&](TDBTreeView&, int level) { changes.push_back(level); };
    tree->OnCalcNodeAttributes = [&](TDBTreeView&, int level, TTreeNodeAttributes& node) {
        if (level == 0) {
            EXPECT_EQ(node.Text.toStdString(), titles->FieldByName("Books").AsString()) << "standing on the node";
            if (titles->FieldByName("Volume").AsInteger() > 1)
                node.Text += " (V. " + QString::number(titles->FieldByName("Volume").AsInteger()) + ")";
        } else if (issues.FieldByName("Type").AsString() == "Annual") {
            node.Text = "Annual " + node.Text;
        }
        node.StateIndex = level == 0 ? 1 : 0;
    };
    tree->SetLevel(0, &titleSource, "Books");
    tree->SetLevel(1, &issueSource, "IssueNoV");

    const auto texts = [](QTreeWidgetItem* parent, QTreeWidget* widget) {
        QStringList list;
        const int count = parent != nullptr ? parent->childCount() : widget->topLevelItemCount();
        for (int i = 0; i < count; ++i) list << (parent != nullptr ? parent->child(i) : widget->topLevelItem(i))->text(0);
        return list;
    };
    EXPECT_EQ(texts(nullptr, tree), (QStringList{"Akira", "Maus (V. 2)", "Saga"}));
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));

    QTreeWidgetItem* saga = tree->topLevelItem(2);
    saga->setExpanded(true);
    EXPECT_EQ(texts(saga, tree), (QStringList{"1", "2", "Annual 3"}));
    EXPECT_EQ(titles->FieldByName("Books").AsString(), "Akira") << "reading Saga's issues moves nothing";
    EXPECT_EQ(issues.FieldByName("IssueNo").AsInteger(), 2);
    EXPECT_TRUE(changes.empty());

    tree->setCurrentItem(saga->child(1));  // the user picks Saga #2
    EXPECT_EQ(titles->FieldByName("Books").AsString(), "Saga");
    EXPECT_EQ(issues.FieldByName("IssueNo").AsInteger(), 2);
    EXPECT_EQ(changes, std::vector<int>{1});
    EXPECT_EQ(tree->SelectedLevel(), 1);

    titles->First();  // moved elsewhere: the selection follows
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    EXPECT_EQ(changes.size(), 1u);

    titles->Append();
    titles->FieldByName("Books").SetAsString("Blake");
    titles->Post();
    EXPECT_EQ(texts(nullptr, tree), (QStringList{"Akira", "Blake", "Maus (V. 2)", "Saga"}));
    EXPECT_TRUE(tree->topLevelItem(3)->isExpanded()) << "expanded nodes stay open";
    EXPECT_EQ(tree->currentItem()->text(0), "Blake");
    EXPECT_EQ(titles->FieldByName("Books").AsString(), "Blake") << "the post's record stays current";

    // A pending edit of an issue is never posted by the tree.
    titles->First();
    issues.Edit();
    issues.FieldByName("IssueNoV").SetAsString("1a");
    tree->topLevelItem(2)->setExpanded(true);
    EXPECT_EQ(issues.State(), dataset::dsEdit);
    issues.Cancel();
    issues.SetMasterSource(nullptr);
}

// A program opens its tables one by one after binding the tree: the titles
// first, then their issues. Every title must then be openable by the keys
// and the mouse, without anything else making the tree read again.
TEST_F(DataViews, TitlesOpenAfterTheTablesOpenOneByOne) {
    auto titles = NewTable("books");
    titles->FieldDefs().Add("ID", dataset::ftAutoInc);
    titles->FieldDefs().Add("Books", dataset::ftString, 50);
    titles->IndexDefs().Add("", "ID", dataset::ixPrimary | dataset::ixUnique);
    titles->IndexDefs().Add("Stats", "Books", dataset::ixCaseInsensitive);
    titles->CreateTable();
    titles->SetIndexName("Stats");
    titles->Open();
    for (const char* name : {"Akira", "Saga"}) {
        titles->Append();
        titles->FieldByName("Books").SetAsString(name);
        titles->Post();
    }
    titles->Close();
    auto& issues = Issues({{"Akira", 1}, {"Saga", 1}, {"Saga", 2}});
    issues.Close();
    auto& titleSource = SourceOf(*titles);
    issues.SetMasterSource(&titleSource);
    issues.SetMasterFields("Books");

    ShowWindow();
    auto* tree = Add(new TDBTreeView);
    tree->SetLevel(0, &titleSource, "Books");
    tree->SetLevel(1, &SourceOf(issues), "IssueNoV");
    titles->Open();
    issues.Open();

    ASSERT_EQ(tree->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(tree->topLevelItem(i)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator) << i;
    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(1));
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 2);
    const QRect akira = tree->visualItemRect(tree->topLevelItem(0));
    // A double click as the mouse gives it: a click, then the second press.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, akira.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, akira.center());
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);

    // The issues closing takes the arrows away again.
    issues.Close();
    EXPECT_EQ(tree->topLevelItem(0)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    issues.SetMasterSource(nullptr);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(DataViews, TheNavigatorEnablesWhatCanRunAndAsksBeforeDeleting) {
    auto& table = Issues({{"Akira", 1}, {"Maus", 2}, {"Saga", 3}});
    auto& source = SourceOf(table);
    auto* navigator = Add(new TDBNavigator);
    navigator->SetDataSource(&source);
    const auto enabled = [&] {
        std::string flags;
        for (int i = 0; i < kNavigateButtonCount; ++i)
            flags += navigator->Button(static_cast<TNavigateBtn>(i)).isEnabled() ? '1' : '0';
        return flags;
    };
    // first prior next last insert delete edit post cancel refresh
    EXPECT_EQ(enabled(), "0011111001");
    navigator->Button(nbNext).click();
    EXPECT_EQ(table.FieldByName("Books").AsString(), "Maus");
    EXPECT_EQ(enabled(), "1111111001");
    navigator->Button(nbLast).click();
    EXPECT_EQ(enabled(), "1100111001");
    navigator->Button(nbEdit).click();
    EXPECT_EQ(enabled(), "1100110110");
    navigator->Button(nbCancel).click();

    prompts_.Answer(TModalResult::No);
    navigator->Button(nbDelete).click();
    EXPECT_EQ(table.RecordCount(), 3);
    prompts_.Answer(TModalResult::Yes);
    navigator->Button(nbDelete).click();
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{"Delete record?", "Delete record?"}));
    table.Close();
    EXPECT_EQ(enabled(), "0000000000");
}

TEST_F(DataViews, TheStatusLineFollowsStatePositionAndField) {
    auto& table = Issues({{"Akira", 1}, {"Maus", 2}, {"Saga", 3}});
    auto& source = SourceOf(table);
    auto* bar = Add(new TDBStatusBar);
    bar->SetPanels({{TStatusPanelKind::State, {}}, {TStatusPanelKind::Position, {}}, {TStatusPanelKind::Field, "Books"}});
    bar->SetDataSource(&source);
    const auto panels = [&] { return bar->PanelText(0) + "|" + bar->PanelText(1) + "|" + bar->PanelText(2); };
    EXPECT_EQ(panels(), "Browse|1 of 3|Akira");
    table.Next();
    EXPECT_EQ(panels(), "Browse|2 of 3|Maus");
    table.Edit();
    table.FieldByName("Books").SetAsString("Maus II");
    EXPECT_EQ(panels(), "Edit|2 of 3|Maus II");
    table.Post();
    table.Last();
    EXPECT_EQ(panels(), "Browse|3 of 3|Saga");
    table.Close();
    EXPECT_EQ(panels(), "Inactive||");
}

}  // namespace
}  // namespace ui
