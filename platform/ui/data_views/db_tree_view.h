#pragma once
// TDBTreeView: a master/detail pair as a tree. Level 0 has one node per
// record of the master data source; level 1, under each master node, one
// node per record of the detail data set (which follows the master through
// its master link), read when the node is first expanded. Selecting a node
// moves the data sets to its record; the data sets moving elsewhere moves
// the selection. OnCalcNodeAttributes gives each node's text and state
// image while the data sets stand on its record.
//
// The tree reads the data sets only while both are browsing: a pending
// edit is never posted by the tree; it catches up with the change that
// ends the edit (a state change alone comes before the data set has
// settled on its record, so the tree does not read then).
#include <QByteArray>
#include <QHash>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/dataset/data_set/data_link.h"

namespace dataset {
class TDataSource;
}

namespace ui {

struct TTreeNodeAttributes {
    QString Text;
    int StateIndex = -1;  // index into the state images; -1 none
};

class TDBTreeView;

class TTreeDataLink : public dataset::TDataLink {
public:
    TTreeDataLink(TDBTreeView& tree, int level) : tree_(tree), level_(level) {}

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;

private:
    TDBTreeView& tree_;
    int level_;
};

class TDBTreeView : public QTreeWidget {
public:
    explicit TDBTreeView(QWidget* parent = nullptr);
    ~TDBTreeView() override;

    // Level 0 (the master) or 1 (the detail): its source and the field
    // whose display text names its nodes.
    void SetLevel(int level, dataset::TDataSource* source, const std::string& fieldName);
    void SetStateImages(QList<QIcon> images);
    // The level of the selected node; -1 when none.
    int SelectedLevel() const;
    // Reads the master level again (expanded nodes stay expanded).
    void Rebuild();

    std::function<void(TDBTreeView& sender, int level, TTreeNodeAttributes& attributes)> OnCalcNodeAttributes;
    // The user selected a node.
    std::function<void(TDBTreeView& sender, int level)> OnChange;

    // --- what the links report
    void LinkActiveChanged(int level);
    void LinkChanged(int level, bool scrolled);

private:
    dataset::TDataSet* LevelDataSet(int level) const;
    bool CanRead() const;
    void LoadChildren(QTreeWidgetItem& item);
    QTreeWidgetItem* MakeNode(int level, QTreeWidgetItem* parent);
    void SelectCurrent();
    // The node of the master's current record; null when it has none.
    QTreeWidgetItem* MasterNode() const;
    void UserSelected(QTreeWidgetItem* item);

    std::unique_ptr<TTreeDataLink> links_[2];
    std::string fieldNames_[2];
    QList<QIcon> stateImages_;
    QHash<QByteArray, QTreeWidgetItem*> masterNodes_;  // level-0 nodes by bookmark
    bool reading_ = false;    // the tree moves the data sets itself
    bool selecting_ = false;  // the tree sets its own selection
    bool stale_ = false;      // a change waited for an edit to end
};

}  // namespace ui
