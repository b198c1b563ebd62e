#include "app/title_fields.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>

#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/data_controls/db_check_box.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/windows/named_controls.h"

namespace panelvault {
namespace {

using ui::Bound;

}  // namespace

TTitleFields::TTitleFields(QWidget* parent) : QWidget(parent) {
    setObjectName("TitleFields");
    EditTitle = Bound(new ui::TDBEdit(this), "EditTitle", "Books");
    EditPublisher = Bound(new ui::TDBEdit(this), "EditPublisher", "Publisher");
    ComboType = Bound(new ui::TDBComboBox(ui::TComboStyle::DropDownList, this), "ComboType", "Description");
    for (const char* type : kSeriesTypes) ComboType->addItem(type);  // already sorted
    ComboType->setCurrentIndex(-1);
    EditYear = Bound(new ui::TDBEdit(this), "EditYear", "Year");
    EditVolume = Bound(new ui::TDBEdit(this), "EditVolume", "Volume");
    EditImprint = Bound(new ui::TDBEdit(this), "EditImprint", "Imprint");
    EditCategory = Bound(new ui::TDBEdit(this), "EditCategory", "Genre");
    EditStart = Bound(new ui::TDBEdit(this), "EditStart", "StartIssue");
    EditFinal = Bound(new ui::TDBEdit(this), "EditFinal", "FinalIssue");
    EditCover = Bound(new ui::TDBEdit(this), "EditCover", "CurrentCover");
    CheckCurrent = Bound(new ui::TDBCheckBox("Current", this), "CheckCurrent", "Current");
    CheckSubs = Bound(new ui::TDBCheckBox("Subscribed", this), "CheckSubs", "Subscribed");
    CheckAnthol = Bound(new ui::TDBCheckBox("Anthology", this), "CheckAnthol", "Anthology");
    MemoNotes = Bound(new ui::TDBMemo(this), "MemoNotes", "Comments");
    wwDBEdit1 = Bound(new ui::TDBEdit(this), "wwDBEdit1", "DefaultThumb");
    CmdThumb = new QPushButton("...", this);
    CmdThumb->setObjectName("CmdThumb");

    auto* form = new QFormLayout(this);
    form->addRow("Title", EditTitle);
    form->addRow("Publisher", EditPublisher);
    form->addRow("Type", ComboType);
    form->addRow("Year", EditYear);
    form->addRow("Volume", EditVolume);
    form->addRow("Imprint", EditImprint);
    form->addRow("Category", EditCategory);
    form->addRow("Start Issue", EditStart);
    form->addRow("Final Issue", EditFinal);
    form->addRow("Cover Price", EditCover);
    auto* checks = new QHBoxLayout;
    for (QWidget* check : {static_cast<QWidget*>(CheckCurrent), static_cast<QWidget*>(CheckSubs),
                           static_cast<QWidget*>(CheckAnthol)})
        checks->addWidget(check);
    form->addRow(checks);
    form->addRow("Notes", MemoNotes);
    auto* thumb = new QHBoxLayout;
    thumb->addWidget(wwDBEdit1);
    thumb->addWidget(CmdThumb);
    form->addRow("Default Thumbnail", thumb);

    EditVolume->OnChange = [this](QWidget&) { EditVolumeChange(); };
    connect(CmdThumb, &QPushButton::clicked, this, [this] { ui::TDataControl::Guarded([this] { CmdThumbClick(); }); });
}

void TTitleFields::SetDataSource(dataset::TDataSource* source) {
    source_ = source;
    for (QWidget* child : findChildren<QWidget*>())
        if (auto* control = dynamic_cast<ui::TDataControl*>(child)) control->SetDataSource(source);
}

ui::TControlClasses TTitleFields::EditorClasses() {
    return ui::ControlClasses<ui::TDBEdit, ui::TDBComboBox, ui::TDBMemo>();
}

dataset::TDataSet& TTitleFields::DataSet() const { return *source_->DataSet(); }

void TTitleFields::EditVolumeChange() {
    // The typed text, not the field: the field takes it only when the edit
    // is left, and a mark made of the previous volume would be wrong.
    std::int32_t typed = 0;
    const bool hasVolume = rtl::TryStrToInt(EditVolume->text().trimmed().toStdString(), typed);
    dataset::TField& books = DataSet().FieldByName("Books");
    const std::string title = books.AsString();
    std::string wanted = title;
    if (hasVolume && typed > 1) {
        wanted = TitleForVolume(title, typed);
        if (wanted != title) addedMark_ = VolumeMark(typed);
    } else if (!addedMark_.empty() && title.ends_with(addedMark_)) {
        wanted = title.substr(0, title.size() - addedMark_.size());
        addedMark_.clear();
    }
    if (wanted == title) return;
    if (!dataset::IsEditMode(DataSet().State())) DataSet().Edit();
    books.SetAsString(wanted);
}

void TTitleFields::CmdThumbClick() {
    ui::TFileDialogOptions options;
    options.Title = "Default Thumbnail";
    options.Filter = "Pictures|*.gif;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.pcx;*.tga;*.bmp;*.ico|All files|*";
    options.InitialDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    options.FileMustExist = true;
    const std::optional<std::string> path = ui::Prompts().OpenFile(options);
    if (!path) return;
    if (!dataset::IsEditMode(DataSet().State())) DataSet().Edit();
    DataSet().FieldByName("DefaultThumb").SetAsString(*path);
}

}  // namespace panelvault
