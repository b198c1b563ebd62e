#include "platform/ui/data_views/db_tree_view.h"

#include <QByteArray>

#include "platform/dataset/data_set/controls_disabled.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/exception_handler.h"

namespace ui {
namespace {

constexpr int kBookmarkRole = Qt::UserRole;
constexpr int kLoadedRole = Qt::UserRole + 1;

QByteArray ToBytes(const dataset::TBookmark& bookmark) {
    return QByteArray(reinterpret_cast<const char*>(bookmark.data()), static_cast<qsizetype>(bookmark.size()));
}

dataset::TBookmark FromBytes(const QByteArray& bytes) {
    return dataset::TBookmark(bytes.begin(), bytes.end());
}

int LevelOf(const QTreeWidgetItem* item) { return item->parent() != nullptr ? 1 : 0; }

// Runs a block with the tree's reading flag set, restoring it after.
class TReading {
public:
    explicit TReading(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
    ~TReading() { flag_ = saved_; }

private:
    bool& flag_;
    bool saved_;
};

// Puts a data set back on a bookmark and turns its controls back on, also
// when the walk between raised.
class TWalk {
public:
    explicit TWalk(dataset::TDataSet& dataSet) : dataSet_(dataSet), saved_(dataSet.GetBookmark()) {
        dataSet_.DisableControls();
    }
    ~TWalk() {
        try {
            if (!saved_.empty()) dataSet_.GotoBookmark(saved_);
        } catch (...) {
            rtl::HandleException(nullptr);
        }
        dataSet_.EnableControls();
    }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

private:
    dataset::TDataSet& dataSet_;
    dataset::TBookmark saved_;
};

}  // namespace

void TTreeDataLink::ActiveChanged() { tree_.LinkActiveChanged(level_); }
void TTreeDataLink::DataSetChanged() { tree_.LinkChanged(level_, false); }
void TTreeDataLink::DataSetScrolled(int) { tree_.LinkChanged(level_, true); }

TDBTreeView::TDBTreeView(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    links_[0] = std::make_unique<TTreeDataLink>(*this, 0);
    links_[1] = std::make_unique<TTreeDataLink>(*this, 1);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!item->data(0, kLoadedRole).toBool()) LoadChildren(*item);
    });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!selecting_ && !reading_ && item != nullptr) UserSelected(item);
    });
}

TDBTreeView::~TDBTreeView() {
    links_[1]->SetDataSource(nullptr);
    links_[0]->SetDataSource(nullptr);
}

void TDBTreeView::SetLevel(int level, dataset::TDataSource* source, const std::string& fieldName) {
    fieldNames_[level] = fieldName;
    links_[level]->SetDataSource(source);
    Rebuild();
}

void TDBTreeView::SetStateImages(QList<QIcon> images) { stateImages_ = std::move(images); }

int TDBTreeView::SelectedLevel() const { return currentItem() != nullptr ? LevelOf(currentItem()) : -1; }

dataset::TDataSet* TDBTreeView::LevelDataSet(int level) const {
    return links_[level]->Active() ? links_[level]->DataSet() : nullptr;
}

bool TDBTreeView::CanRead() const {
    for (int level = 0; level < 2; ++level) {
        dataset::TDataSet* dataSet = LevelDataSet(level);
        if (dataSet != nullptr && dataSet->State() != dataset::dsBrowse) return false;
    }
    return true;
}

QTreeWidgetItem* TDBTreeView::MakeNode(int level, QTreeWidgetItem* parent) {
    dataset::TDataSet& dataSet = *LevelDataSet(level);
    TTreeNodeAttributes attributes;
    if (dataset::TField* field = dataSet.FindField(fieldNames_[level]))
        attributes.Text = QString::fromStdString(field->DisplayText());
    if (OnCalcNodeAttributes) OnCalcNodeAttributes(*this, level, attributes);
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, attributes.Text);
    QByteArray bookmark = ToBytes(dataSet.GetBookmark());
    if (parent == nullptr) masterNodes_.insert(bookmark, item);
    item->setData(0, kBookmarkRole, std::move(bookmark));
    if (attributes.StateIndex >= 0 && attributes.StateIndex < stateImages_.size())
        item->setIcon(0, stateImages_[attributes.StateIndex]);
    if (level == 0 && LevelDataSet(1) != nullptr) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void TDBTreeView::Rebuild() {
    if (reading_) return;
    dataset::TDataSet* master = LevelDataSet(0);
    if (master != nullptr && !CanRead()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    // Expanded nodes, by bookmark, to open again.
    QList<QByteArray> expanded;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isExpanded()) expanded << topLevelItem(i)->data(0, kBookmarkRole).toByteArray();
    TReading reading(reading_);
    masterNodes_.clear();
    clear();
    if (master == nullptr) return;
    try {
        {
            TWalk walk(*master);
            for (master->First(); !master->Eof(); master->Next()) MakeNode(0, nullptr);
        }
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = topLevelItem(i);
            if (expanded.contains(item->data(0, kBookmarkRole).toByteArray())) {
                LoadChildren(*item);
                item->setExpanded(true);
            }
        }
    } catch (...) {
        rtl::HandleException(nullptr);
    }
    SelectCurrent();
}

void TDBTreeView::LoadChildren(QTreeWidgetItem& item) {
    dataset::TDataSet* master = LevelDataSet(0);
    dataset::TDataSet* detail = LevelDataSet(1);
    if (master == nullptr || detail == nullptr || !CanRead()) return;
    TReading reading(reading_);
    try {
        qDeleteAll(item.takeChildren());
        const dataset::TBookmark node = FromBytes(item.data(0, kBookmarkRole).toByteArray());
        const bool elsewhere = master->GetBookmark() != node;
        // The detail follows the master to another record and back: none of
        // the records it passes is the user's, so its windows do not follow.
        const dataset::TControlsDisabled quiet(*detail);
        // The detail record the user stands on survives a look at another
        // master record.
        const dataset::TBookmark detailSaved = elsewhere ? detail->GetBookmark() : dataset::TBookmark();
        const dataset::TBookmark masterSaved = elsewhere ? master->GetBookmark() : dataset::TBookmark();
        if (elsewhere) master->GotoBookmark(node);
        {
            TWalk walk(*detail);
            for (detail->First(); !detail->Eof(); detail->Next()) MakeNode(1, &item);
        }
        if (elsewhere) {
            master->GotoBookmark(masterSaved);
            if (!detailSaved.empty()) detail->GotoBookmark(detailSaved);
        }
        item.setData(0, kLoadedRole, true);
        if (item.childCount() == 0) item.setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    } catch (...) {
        rtl::HandleException(nullptr);
    }
}

QTreeWidgetItem* TDBTreeView::MasterNode() const {
    // Stepping through the records asks this at every step: a look-up, not
    // a walk over every title.
    return masterNodes_.value(ToBytes(LevelDataSet(0)->GetBookmark()), nullptr);
}

void TDBTreeView::SelectCurrent() {
    dataset::TDataSet* master = LevelDataSet(0);
    QTreeWidgetItem* target = nullptr;
    if (master != nullptr && !master->IsEmpty()) {
        target = MasterNode();
        dataset::TDataSet* detail = LevelDataSet(1);
        if (target != nullptr && target->isExpanded() && detail != nullptr && !detail->IsEmpty()) {
            const QByteArray child = ToBytes(detail->GetBookmark());
            for (int i = 0; i < target->childCount(); ++i)
                if (target->child(i)->data(0, kBookmarkRole).toByteArray() == child) {
                    target = target->child(i);
                    break;
                }
        }
    }
    selecting_ = true;
    setCurrentItem(target);
    selecting_ = false;
}

void TDBTreeView::LinkActiveChanged(int level) {
    // The detail opening or closing after the master (a program opens its
    // tables one by one) decides whether the title nodes can be opened:
    // they are made again with or without their expand arrow.
    if (level == 1) {
        Rebuild();
        return;
    }
    LinkChanged(level, false);
}

void TDBTreeView::LinkChanged(int level, bool scrolled) {
    if (reading_) return;
    if (stale_ && CanRead()) {
        Rebuild();
        return;
    }
    if (level == 0 && !scrolled) {
        Rebuild();
        return;
    }
    if (level == 1 && !scrolled && CanRead()) {
        // The detail records of the current master may have changed.
        dataset::TDataSet* master = LevelDataSet(0);
        QTreeWidgetItem* item = master != nullptr && !master->IsEmpty() ? MasterNode() : nullptr;
        if (item != nullptr && item->data(0, kLoadedRole).toBool()) LoadChildren(*item);
    }
    SelectCurrent();
}

void TDBTreeView::UserSelected(QTreeWidgetItem* item) {
    const int level = LevelOf(item);
    dataset::TDataSet* master = LevelDataSet(0);
    if (master == nullptr) return;
    try {
        // The tree's own moves must not reload the nodes it is using.
        TReading reading(reading_);
        const QTreeWidgetItem* masterItem = level == 0 ? item : item->parent();
        const dataset::TBookmark masterMark = FromBytes(masterItem->data(0, kBookmarkRole).toByteArray());
        if (master->GetBookmark() != masterMark) master->GotoBookmark(masterMark);
        if (level == 1) {
            if (dataset::TDataSet* detail = LevelDataSet(1))
                detail->GotoBookmark(FromBytes(item->data(0, kBookmarkRole).toByteArray()));
        }
        if (OnChange) OnChange(*this, level);
    } catch (...) {
        rtl::HandleException(nullptr);
    }
    SelectCurrent();
}

}  // namespace ui
