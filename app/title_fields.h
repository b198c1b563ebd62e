#pragma once
// TTitleFields: the panel of a title's fields that the add-title and the
// title-editing dialogs share, every control bound to the dialog's own
// titles table, with the volume's mark in the title's name and the
// default-thumbnail chooser. The dialogs own the panel and its data source;
// the panel only edits the record it is shown.
#include <QWidget>

#include <optional>
#include <string>

#include "app/catalogue/captions.h"
#include "platform/ui/windows/control_classes.h"

class QPushButton;

namespace dataset {
class TDataSet;
class TDataSource;
}  // namespace dataset
namespace ui {
class TDBCheckBox;
class TDBComboBox;
class TDBEdit;
class TDBMemo;
}  // namespace ui

namespace panelvault {

// The kinds of series, the type box's items.
inline constexpr const char* kSeriesTypes[] = {"Annual", "Limited Series", "One-Shot", "Ongoing Series", "Special"};

class TTitleFields : public QWidget {
public:
    explicit TTitleFields(QWidget* parent = nullptr);

    void SetDataSource(dataset::TDataSource* source);
    // The classes that take the options' font and the focus colour: the
    // edits, the type box and the notes.
    static ui::TControlClasses EditorClasses();

    // The user changed the volume: the title's name follows it (see
    // TitleForVolume). A mark this panel added is taken away again when the
    // user takes the volume back to 0, 1 or none; a mark the title had
    // before stays then.
    void EditVolumeChange();
    // Chooses the default thumbnail and stores its path.
    void CmdThumbClick();

    ui::TDBEdit* EditTitle;
    ui::TDBEdit* EditPublisher;
    ui::TDBComboBox* ComboType;
    ui::TDBEdit* EditYear;
    ui::TDBEdit* EditVolume;
    ui::TDBEdit* EditImprint;
    ui::TDBEdit* EditCategory;
    ui::TDBEdit* EditStart;
    ui::TDBEdit* EditFinal;
    ui::TDBEdit* EditCover;
    ui::TDBCheckBox* CheckCurrent;
    ui::TDBCheckBox* CheckSubs;
    ui::TDBCheckBox* CheckAnthol;
    ui::TDBMemo* MemoNotes;
    ui::TDBEdit* wwDBEdit1;  // the default thumbnail's path
    QPushButton* CmdThumb;

private:
    dataset::TDataSet& DataSet() const;

    dataset::TDataSource* source_ = nullptr;  // the dialog's
    std::string addedMark_;  // the volume mark this panel put at the title's end
};

}  // namespace panelvault
