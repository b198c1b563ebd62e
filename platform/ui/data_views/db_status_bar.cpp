/*
 * Shows one sunken label per panel, each filled by UpdatePanels with the data source's state, the
 * record position or a field's display text. The data link calls UpdatePanels on activation,
 * editing and record changes. SetPanels replaces every label and fills them at once.
 */
#include "platform/ui/data_views/db_status_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include <cstdio>

#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/dataset/fields/field.h"

namespace ui {
namespace {

// States not listed show as Browse.
QString StateText(dataset::TDataSetState state) {
    switch (state) {
        case dataset::dsInactive: return "Inactive";
        case dataset::dsBrowse: return "Browse";
        case dataset::dsEdit: return "Edit";
        case dataset::dsInsert: return "Insert";
        case dataset::dsSetKey: return "SetKey";
        default: return "Browse";
    }
}

}  // namespace

void TStatusDataLink::ActiveChanged() { bar_.UpdatePanels(); }
void TStatusDataLink::EditingChanged() { bar_.UpdatePanels(); }
void TStatusDataLink::RecordChanged(dataset::TField*) { bar_.UpdatePanels(); }

TDBStatusBar::TDBStatusBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    // A new bar starts with one default panel, so it has one label.
    SetPanels({TStatusPanel{}});
}

TDBStatusBar::~TDBStatusBar() { link_.SetDataSource(nullptr); }

void TDBStatusBar::SetPanels(std::vector<TStatusPanel> panels) {
    // Old labels are deleted and new ones added in panel order, so labels_[i] belongs to
    // panels_[i].
    for (QLabel* label : labels_) delete label;
    labels_.clear();
    panels_ = std::move(panels);
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        auto* label = new QLabel(this);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        layout()->addWidget(label);
        labels_.push_back(label);
    }
    UpdatePanels();
}

QString TDBStatusBar::PanelText(int index) const { return labels_.at(static_cast<std::size_t>(index))->text(); }

void TDBStatusBar::UpdatePanels() {
    dataset::TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        QString text;
        try {
            switch (panels_[i].Kind) {
                case TStatusPanelKind::State:
                    // The state comes from the data source, so it shows even while the link is
                    // inactive; no data source shows Inactive.
                    text = StateText(link_.DataSource() != nullptr ? link_.DataSource()->State() : dataset::dsInactive);
                    break;
                case TStatusPanelKind::Position:
                    if (dataSet != nullptr) {
                        const int recNo = dataSet->RecNo();
                        const int count = dataSet->RecordCount();
                        // No record number (0 or less) leaves the panel empty; record 4 of 10
                        // shows "4 of 10". Two ints and " of " need at most 26 characters, well
                        // within the 48-byte buffer.
                        if (recNo > 0 && count >= 0) {
                            char buffer[48];
                            std::snprintf(buffer, sizeof buffer, "%d of %d", recNo, count);
                            text = buffer;
                        }
                    }
                    break;
                case TStatusPanelKind::Field:
                    // An unknown field name leaves the panel empty instead of failing.
                    if (dataSet != nullptr)
                        if (dataset::TField* field = dataSet->FindField(panels_[i].FieldName))
                            text = QString::fromStdString(field->DisplayText());
                    break;
            }
        } catch (...) {
            text.clear();  // a status line shows what it can
        }
        labels_[i]->setText(text);
    }
}

}  // namespace ui
