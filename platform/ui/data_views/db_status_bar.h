#pragma once
// TDBStatusBar: a status line over a data source, made of panels: the data
// set's state ("Browse", "Edit", ...), its position as "%d of %d" (record
// number of record count; empty where the data set does not know them),
// and fields' display texts. It follows every move and change.
#include <QWidget>

#include <string>
#include <vector>

#include "platform/dataset/data_set/data_link.h"

class QLabel;

namespace ui {

enum class TStatusPanelKind { State, Position, Field };

struct TStatusPanel {
    TStatusPanelKind Kind = TStatusPanelKind::Position;
    std::string FieldName;  // for Field panels
};

class TDBStatusBar;

class TStatusDataLink : public dataset::TDataLink {
public:
    explicit TStatusDataLink(TDBStatusBar& bar) : bar_(bar) {}

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void RecordChanged(dataset::TField* field) override;

private:
    TDBStatusBar& bar_;
};

class TDBStatusBar : public QWidget {
public:
    explicit TDBStatusBar(QWidget* parent = nullptr);
    ~TDBStatusBar() override;

    dataset::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(dataset::TDataSource* source) { link_.SetDataSource(source); }
    void SetPanels(std::vector<TStatusPanel> panels);
    QString PanelText(int index) const;
    QLabel& Panel(int index) { return *labels_.at(static_cast<std::size_t>(index)); }
    void UpdatePanels();

private:
    TStatusDataLink link_{*this};
    std::vector<TStatusPanel> panels_;
    std::vector<QLabel*> labels_;  // child widgets
};

}  // namespace ui
