/*
 * Builds a read-only grid whose rows are the link's buffer window. TGridDataLink turns data-set
 * notifications into Rebuild (columns) or UpdateRows (rows and scroll bar). TGridModel reads each
 * cell through TDBGrid::CellText, and TGridView hands keys, wheel turns, clicks and resizes back
 * to the grid. Every user move goes through Move, which runs it on the data set and reports any
 * failure. The view's height sets the link's buffer count, so resizing changes how many records
 * are buffered, and the grid's own scroll bar stands for the whole data set.
 */
#include "platform/ui/data_views/db_grid.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>

#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/exception_handler.h"

namespace ui {

// The rows of the link's window.
class TGridModel : public QAbstractTableModel {
public:
    TGridModel(TDBGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {}

    // Only the root has rows, so the model is flat; its rows are the records the link holds, not
    // the whole data set.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : grid_.RowCount(); }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(grid_.fields_.size());
    }
    // Only display text is given, read live through the grid each time the view asks, so nothing
    // is cached in the model.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return grid_.CellText(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
        if (section < 0 || section >= static_cast<int>(grid_.titles_.size())) return {};
        return grid_.titles_[static_cast<std::size_t>(section)];
    }
    // The model stores nothing, so an empty reset is enough to make the view ask again for every
    // row, cell and header.
    void Reset() {
        beginResetModel();
        endResetModel();
    }

private:
    TDBGrid& grid_;
};

// The table view: it shows the window's rows and hands moves to the grid.
class TGridView : public QTableView {
public:
    // Whole rows are selected and nothing is edited in place. The view's own vertical scroll bar
    // is hidden because it could only scroll the buffered window; the grid's scroll bar stands for
    // the data set instead. Fixed row heights let RowsThatFit divide by one size.
    TGridView(TDBGrid& grid) : QTableView(&grid), grid_(grid) {
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalHeader()->hide();
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        setFocusPolicy(Qt::StrongFocus);
    }

    // Whole rows that fit the viewport, at least one: a 205-pixel viewport with 20-pixel rows
    // gives 10. The max guards against a zero row height and a tiny viewport.
    int RowsThatFit() const {
        const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
        return std::max(1, viewport()->height() / rowHeight);
    }

protected:
    // Up, Down, Page Up/Down and Ctrl+Home/End move the data set instead of the view; plain
    // Home/End and every other key keep the table's own handling, such as moving between columns.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                grid_.KeyMove(event->key(), event->modifiers());
                return;
            case Qt::Key_Home:
            case Qt::Key_End:
                if (event->modifiers() & Qt::ControlModifier) {
                    grid_.KeyMove(event->key(), event->modifiers());
                    return;
                }
                break;
            default: break;
        }
        QTableView::keyPressEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override {
        // One wheel notch is 120 units and turning down gives a negative y, so two notches down
        // (-240) move two records forward.
        const int steps = -event->angleDelta().y() / 120;
        if (steps != 0) grid_.WheelMove(steps);
        event->accept();
    }
    // The base handler is not called: the row becomes selected only once the data set has moved
    // there and UpdateRows selects CurrentRow.
    void mousePressEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        setFocus(Qt::MouseFocusReason);
        if (index.isValid()) grid_.RowClicked(index.row(), index.column());
    }
    // Dragging does nothing, so the selection cannot leave the data set's record.
    void mouseMoveEvent(QMouseEvent*) override {}
    // A new height can change how many rows fit, and so the link's buffer count.
    void resizeEvent(QResizeEvent* event) override {
        QTableView::resizeEvent(event);
        grid_.UpdateBufferCount();
    }

private:
    TDBGrid& grid_;
};

// Activation and layout changes can change the fields, so they rebuild the columns; the other
// notifications only redraw the rows and the scroll bar.
void TGridDataLink::ActiveChanged() { grid_.Rebuild(); }
void TGridDataLink::DataSetChanged() { grid_.UpdateRows(); }
void TGridDataLink::DataSetScrolled(int) { grid_.UpdateRows(); }
void TGridDataLink::EditingChanged() { grid_.UpdateRows(); }
void TGridDataLink::LayoutChanged() { grid_.Rebuild(); }
void TGridDataLink::RecordChanged(dataset::TField*) { grid_.UpdateRows(); }

TDBGrid::TDBGrid(QWidget* parent) : QWidget(parent) {
    view_ = new TGridView(*this);
    model_ = new TGridModel(*this, this);
    view_->setModel(model_);
    // Starts empty; UpdateScrollBar sets the range once a data set is active. Only user actions,
    // through actionTriggered, reach ScrollAction.
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setRange(0, 0);
    connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) { ScrollAction(action); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    layout->addWidget(scrollBar_);
    // Focus given to the grid goes to the view, which receives the keys.
    setFocusProxy(view_);
}

TDBGrid::~TDBGrid() {
    // The link goes before the view and model it reports to.
    link_.SetDataSource(nullptr);
}

QTableView& TDBGrid::View() { return *view_; }

void TDBGrid::SetColumns(std::vector<TGridColumn> columns) {
    columns_ = std::move(columns);
    Rebuild();
}

// Columns come from the data set's visible fields when none are set, else from the visible set
// columns, looked up by name. Any failure empties both lists together before it is reported, so
// fields_ and titles_ keep the same length.
void TDBGrid::Rebuild() {
    fields_.clear();
    titles_.clear();
    dataset::TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
    if (dataSet != nullptr) {
        try {
            if (columns_.empty()) {
                for (int i = 0; i < dataSet->FieldCount(); ++i) {
                    dataset::TField* field = dataSet->Fields(i);
                    if (!field->Visible()) continue;
                    fields_.push_back(field);
                    titles_.push_back(QString::fromStdString(field->DisplayLabel()));
                }
            } else {
                for (const TGridColumn& column : columns_) {
                    if (!column.Visible) continue;
                    dataset::TField& field = dataSet->FieldByName(column.FieldName);
                    fields_.push_back(&field);
                    titles_.push_back(column.Title.isEmpty() ? QString::fromStdString(field.DisplayLabel()) : column.Title);
                }
            }
        } catch (...) {
            fields_.clear();
            titles_.clear();
            rtl::HandleException(nullptr);
        }
    }
    // The buffer count is set before the rows are redrawn, so the window matches the rows that
    // fit.
    UpdateBufferCount();
    UpdateRows();
}

// The link exposes one buffered record at a time, so the cell's row is made active, its field
// read, and the previous active record restored; without the restore, drawing would move the
// highlighted row. Rows or columns out of range give an empty string.
QString TDBGrid::CellText(int row, int column) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= static_cast<int>(fields_.size())) return {};
    const int saved = link_.ActiveRecord();
    link_.SetActiveRecord(row);
    QString text;
    try {
        text = QString::fromStdString(fields_[static_cast<std::size_t>(column)]->DisplayText());
    } catch (...) {
        text.clear();  // a value that cannot be shown leaves its cell empty
    }
    link_.SetActiveRecord(saved);
    return text;
}

void TDBGrid::UpdateRows() {
    model_->Reset();
    // Selecting the active row keeps the highlight on the data set's current record; an empty
    // window selects nothing.
    if (RowCount() > 0) view_->selectRow(CurrentRow());
    UpdateScrollBar();
}

// With a known record number the slider covers every record: 10 records at record 4 give the range
// 0..9 at position 3. While inserting, or with no record number, it has three positions: 0 at the
// start, 2 at the end, 1 between. An error shows the middle.
void TDBGrid::UpdateScrollBar() {
    int maximum = 0;
    int position = 0;
    dataset::TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
    if (dataSet != nullptr && !dataSet->IsEmpty()) {
        try {
            const int count = dataSet->RecordCount();
            const int recNo = dataSet->RecNo();
            if (count > 0 && recNo > 0 && dataSet->State() != dataset::dsInsert) {
                maximum = count - 1;
                position = recNo - 1;
            } else {
                maximum = 2;
                position = dataSet->Bof() ? 0 : dataSet->Eof() ? 2 : 1;
            }
        } catch (...) {
            maximum = 2;
            position = 1;
        }
    }
    // The flag marks the grid's own changes, so ScrollAction ignores any action raised during
    // them.
    settingScrollBar_ = true;
    scrollBar_->setRange(0, maximum);
    scrollBar_->setPageStep(std::max(1, VisibleRowCount()));
    scrollBar_->setValue(position);
    scrollBar_->setSliderPosition(position);
    settingScrollBar_ = false;
}

// Returns early when the count is unchanged, so a resize that keeps the row count redraws nothing.
// The rows are redrawn even if setting the new count fails.
void TDBGrid::UpdateBufferCount() {
    const int rows = view_->RowsThatFit();
    if (rows == link_.BufferCount()) return;
    try {
        link_.SetBufferCount(rows);
    } catch (...) {
        rtl::HandleException(nullptr);
    }
    UpdateRows();
}

// Nothing happens without an active data set, and an error is reported here instead of being
// thrown back into Qt's event handling.
void TDBGrid::Move(const std::function<void(dataset::TDataSet&)>& move) {
    dataset::TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
    if (dataSet == nullptr) return;
    try {
        move(*dataSet);
    } catch (...) {
        rtl::HandleException(nullptr);
    }
}

// A page is the number of visible rows, at least one.
void TDBGrid::KeyMove(int key, Qt::KeyboardModifiers) {
    const int page = std::max(1, VisibleRowCount());
    Move([&](dataset::TDataSet& dataSet) {
        switch (key) {
            case Qt::Key_Up: dataSet.Prior(); break;
            case Qt::Key_Down: dataSet.Next(); break;
            case Qt::Key_PageUp: dataSet.MoveBy(-page); break;
            case Qt::Key_PageDown: dataSet.MoveBy(page); break;
            case Qt::Key_Home: dataSet.First(); break;
            case Qt::Key_End: dataSet.Last(); break;
            default: break;
        }
    });
}

void TDBGrid::WheelMove(int steps) {
    Move([&](dataset::TDataSet& dataSet) { dataSet.MoveBy(steps); });
}

// The link's active record is the data set's current record, so moving by the difference reaches
// the clicked row: from row 2 to row 5 is MoveBy(3). moved stays false when the move throws, and
// OnCellClick is then skipped.
void TDBGrid::RowClicked(int row, int column) {
    bool moved = false;
    Move([&](dataset::TDataSet& dataSet) {
        dataSet.MoveBy(row - link_.ActiveRecord());
        moved = true;
    });
    if (moved && OnCellClick) {
        try {
            OnCellClick(*this, column);
        } catch (...) {
            rtl::HandleException(nullptr);
        }
    }
}

// The slider position is read before the move, because a notification during the move can reach
// UpdateScrollBar through UpdateRows and reset it.
void TDBGrid::ScrollAction(int action) {
    if (settingScrollBar_) return;
    const int target = scrollBar_->sliderPosition();
    Move([&](dataset::TDataSet& dataSet) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: dataSet.Next(); break;
            case QAbstractSlider::SliderSingleStepSub: dataSet.Prior(); break;
            case QAbstractSlider::SliderPageStepAdd: dataSet.MoveBy(VisibleRowCount()); break;
            case QAbstractSlider::SliderPageStepSub: dataSet.MoveBy(-VisibleRowCount()); break;
            case QAbstractSlider::SliderToMinimum: dataSet.First(); break;
            case QAbstractSlider::SliderToMaximum: dataSet.Last(); break;
            case QAbstractSlider::SliderMove:
                // In three-position mode (range 0..2 with no record number), dragging to either
                // end goes to the first or last record and the middle does nothing; otherwise
                // slider position 3 means record 4.
                if (scrollBar_->maximum() == 2 && dataSet.RecNo() <= 0) {
                    if (target == 0) dataSet.First();
                    else if (target == 2) dataSet.Last();
                } else {
                    dataSet.SetRecNo(target + 1);
                }
                break;
            default: break;
        }
    });
    // The slider shows where the data set went, not where the action aimed.
    UpdateScrollBar();
}

// Showing or resizing the grid can change the view's height, so the buffer count is checked again.
void TDBGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateBufferCount();
}

void TDBGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateBufferCount();
}

}  // namespace ui
