#pragma once
// TTreeCombo: a drop-down whose list is a tree (groups and their entries),
// the stand-in for the control pack's tree combo. The closed box shows one
// text: at first the caller's, after a pick the picked entry's name. Only
// entries (nodes without children) can be picked; a click on a group opens
// or closes it.
//
// Events, as the windows bind them: OnCloseUp when the drop-down closes
// (with whether the pick changed), OnKeyDown for keys while it is closed,
// OnTreeMouseMove for mouse moves over the open tree, OnCalcNodeAttributes
// before each node is drawn.
#include <QComboBox>
#include <QPersistentModelIndex>
#include <QStyleOptionViewItem>

#include <functional>

class QStandardItemModel;
class QTreeView;

namespace ui {

class TTreeCombo : public QComboBox {
public:
    explicit TTreeCombo(QWidget* parent = nullptr);
    ~TTreeCombo() override;

    QStandardItemModel* TreeModel() const { return tree_model_; }
    QTreeView* Tree() const { return tree_; }

    // The text of the closed box.
    void SetText(const QString& text);
    QString Text() const { return currentText(); }
    // The entry picked last (invalid before the first pick).
    QModelIndex Selected() const { return selected_; }
    // Picks `entry` as a click on it in the open tree would, closing the
    // drop-down (with its close-up event) when it is open.
    void Pick(const QModelIndex& entry);
    bool PoppedUp() const;

    std::function<void(TTreeCombo&, bool changed)> OnCloseUp;
    std::function<void(TTreeCombo&, QKeyEvent& key)> OnKeyDown;
    std::function<void(TTreeCombo&, const QPoint& viewportPos)> OnTreeMouseMove;
    std::function<void(const QModelIndex& node, QStyleOptionViewItem& option)> OnCalcNodeAttributes;

    void showPopup() override;
    void hidePopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Chosen(const QModelIndex& index);
    void ClosedUp();

    QStandardItemModel* tree_model_;
    QTreeView* tree_;
    QPersistentModelIndex selected_;
    QPersistentModelIndex pick_;
};

}  // namespace ui
