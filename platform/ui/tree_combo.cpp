#include "platform/ui/tree_combo.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace ui {
namespace {

class TNodeDelegate : public QStyledItemDelegate {
public:
    TNodeDelegate(TTreeCombo& combo) : QStyledItemDelegate(&combo), combo_(combo) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (combo_.OnCalcNodeAttributes) combo_.OnCalcNodeAttributes(index, *option);
    }

private:
    TTreeCombo& combo_;
};

}  // namespace

TTreeCombo::TTreeCombo(QWidget* parent)
    : QComboBox(parent), tree_model_(new QStandardItemModel(this)), tree_(new QTreeView(this)) {
    tree_->setWindowFlags(Qt::Popup);
    tree_->setModel(tree_model_);
    tree_->header()->hide();
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setMouseTracking(true);
    tree_->setItemDelegate(new TNodeDelegate(*this));
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) { Chosen(index); });
    connect(tree_, &QTreeView::activated, this, [this](const QModelIndex& index) { Chosen(index); });
}

TTreeCombo::~TTreeCombo() { tree_->removeEventFilter(this); }

void TTreeCombo::SetText(const QString& text) {
    clear();
    addItem(text);
    setCurrentIndex(0);
}

bool TTreeCombo::PoppedUp() const { return tree_->isVisible(); }

void TTreeCombo::showPopup() {
    pick_ = QPersistentModelIndex();
    const QPoint below = mapToGlobal(QPoint(0, height()));
    tree_->setGeometry(below.x(), below.y(), std::max(width(), 300), 320);
    if (selected_.isValid()) {
        tree_->setCurrentIndex(selected_);
        tree_->scrollTo(selected_);
    }
    tree_->show();
    tree_->setFocus();
}

void TTreeCombo::hidePopup() {
    if (tree_->isVisible()) tree_->hide();  // the hide event reports the close-up
}

void TTreeCombo::Pick(const QModelIndex& entry) {
    if (!PoppedUp()) {
        pick_ = entry;
        ClosedUp();
        return;
    }
    Chosen(entry);
}

void TTreeCombo::Chosen(const QModelIndex& index) {
    if (!index.isValid()) return;
    if (tree_model_->hasChildren(index)) {
        tree_->setExpanded(index, !tree_->isExpanded(index));
        return;
    }
    pick_ = index;
    hidePopup();
}

void TTreeCombo::ClosedUp() {
    const bool changed = pick_.isValid() && pick_ != selected_;
    if (pick_.isValid()) {
        selected_ = pick_;
        SetText(selected_.data().toString());
    }
    pick_ = QPersistentModelIndex();
    if (OnCloseUp) OnCloseUp(*this, changed);
}

bool TTreeCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::Hide) {
        ClosedUp();
    } else if (watched == tree_ && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        pick_ = QPersistentModelIndex();
        hidePopup();
        return true;
    } else if (watched == tree_->viewport() && event->type() == QEvent::MouseMove && OnTreeMouseMove) {
        OnTreeMouseMove(*this, static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    return QComboBox::eventFilter(watched, event);
}

void TTreeCombo::keyPressEvent(QKeyEvent* event) {
    if (OnKeyDown) OnKeyDown(*this, *event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QComboBox::keyPressEvent(event);
}

}  // namespace ui
