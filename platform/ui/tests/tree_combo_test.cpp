// The tree drop-down: only entries can be picked, a group click opens the
// group and keeps the drop-down open, and the close-up event says whether
// the pick changed.
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <vector>

#include "platform/ui/tree_combo.h"

namespace ui {
namespace {

class TreeComboTest : public ::testing::Test {
protected:
    TreeComboTest() {
        for (const char* name : {"Publishers", "Conventions"}) {
            auto* group = new QStandardItem(name);
            group->setFlags(Qt::ItemIsEnabled);
            for (int i = 0; i < 3; ++i) group->appendRow(new QStandardItem(QStringLiteral("%1 %2").arg(name).arg(i)));
            combo_.TreeModel()->appendRow(group);
        }
        combo_.SetText("Select a destination...");
        combo_.OnCloseUp = [this](TTreeCombo&, bool changed) { closeUps_.push_back(changed); };
        combo_.resize(200, 24);
        combo_.show();
    }
    QModelIndex Entry(int group, int row) const {
        return combo_.TreeModel()->index(row, 0, combo_.TreeModel()->index(group, 0));
    }
    void Click(const QModelIndex& index) {
        QTreeView* tree = combo_.Tree();
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    }

    TTreeCombo combo_;
    std::vector<bool> closeUps_;
};

TEST_F(TreeComboTest, AGroupOpensAndAnEntryIsPicked) {
    EXPECT_EQ(combo_.Text(), "Select a destination...");
    combo_.showPopup();
    ASSERT_TRUE(combo_.PoppedUp());
    const QModelIndex group = combo_.TreeModel()->index(1, 0);
    Click(group);
    EXPECT_TRUE(combo_.PoppedUp()) << "a group is not a destination";
    EXPECT_TRUE(combo_.Tree()->isExpanded(group));
    EXPECT_TRUE(closeUps_.empty());

    Click(Entry(1, 2));
    EXPECT_FALSE(combo_.PoppedUp());
    EXPECT_EQ(closeUps_, std::vector<bool>{true});
    EXPECT_EQ(combo_.Selected(), Entry(1, 2));
    EXPECT_EQ(combo_.Text(), "Conventions 2");

    // The same entry again is no change; closing without a pick neither.
    combo_.showPopup();
    Click(Entry(1, 2));
    combo_.showPopup();
    QTest::keyClick(combo_.Tree(), Qt::Key_Escape);
    EXPECT_FALSE(combo_.PoppedUp());
    EXPECT_EQ(closeUps_, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(combo_.Text(), "Conventions 2");

    combo_.Pick(Entry(0, 0));
    EXPECT_EQ(closeUps_.back(), true);
    EXPECT_EQ(combo_.Text(), "Publishers 0");
}

TEST_F(TreeComboTest, KeysOfTheClosedBoxReachTheWindow) {
    std::vector<int> keys;
    combo_.OnKeyDown = [&](TTreeCombo&, QKeyEvent& key) { keys.push_back(key.key()); };
    QTest::keyClick(&combo_, Qt::Key_Return);
    EXPECT_EQ(keys, std::vector<int>{Qt::Key_Return});
    EXPECT_FALSE(combo_.PoppedUp());
}

}  // namespace
}  // namespace ui
