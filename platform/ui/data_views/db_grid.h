#pragma once
// TDBGrid: a read-only grid over a data source that shows exactly the
// records of its link's buffer window: the link asks the data set for as
// many buffers as the grid has visible rows, so a long table is never read
// beyond the rows on screen. Moving in the grid (keys, wheel, clicks, the
// scroll bar) moves the data set; the data set moving elsewhere moves the
// grid's highlighted row. The scroll bar follows the record number where
// the data set knows it, else it shows only the first, middle and last
// positions.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_set/data_link.h"

class QScrollBar;
class QTableView;

namespace dataset {
class TDataSource;
class TField;
}  // namespace dataset

namespace ui {

struct TGridColumn {
    std::string FieldName;
    QString Title;  // empty: the field's display label
    bool Visible = true;
};

class TDBGrid;
class TGridModel;
class TGridView;

class TGridDataLink : public dataset::TDataLink {
public:
    explicit TGridDataLink(TDBGrid& grid) : grid_(grid) {}

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(dataset::TField* field) override;

private:
    TDBGrid& grid_;
};

class TDBGrid : public QWidget {
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    dataset::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(dataset::TDataSource* source) { link_.SetDataSource(source); }
    TGridDataLink& Link() { return link_; }

    // No columns: every visible field of the data set.
    void SetColumns(std::vector<TGridColumn> columns);
    // The fields of the shown columns, in order.
    const std::vector<dataset::TField*>& Fields() const { return fields_; }
    // Rows that fit; the link's buffer count.
    int VisibleRowCount() const { return link_.BufferCount(); }
    // Rows holding records, and the highlighted one.
    int RowCount() const { return link_.RecordCount(); }
    int CurrentRow() const { return link_.ActiveRecord(); }
    QString CellText(int row, int column);
    QTableView& View();
    QScrollBar& ScrollBar() { return *scrollBar_; }

    // A click on a cell, after the data set moved to its record.
    std::function<void(TDBGrid& sender, int column)> OnCellClick;

    // --- what the link and the view report
    void Rebuild();
    void UpdateRows();
    void KeyMove(int key, Qt::KeyboardModifiers modifiers);
    void WheelMove(int steps);
    void RowClicked(int row, int column);
    void UpdateBufferCount();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class TGridModel;
    void UpdateScrollBar();
    void ScrollAction(int action);
    void Move(const std::function<void(dataset::TDataSet&)>& move);

    TGridDataLink link_{*this};
    std::vector<TGridColumn> columns_;
    std::vector<dataset::TField*> fields_;  // the data set's, not owned
    std::vector<QString> titles_;
    TGridView* view_ = nullptr;          // child widget
    TGridModel* model_ = nullptr;        // owned by this widget (QObject child)
    QScrollBar* scrollBar_ = nullptr;    // child widget
    bool settingScrollBar_ = false;
};

}  // namespace ui
