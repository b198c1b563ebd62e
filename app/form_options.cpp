#include "app/form_options.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "app/form_lists.h"
#include "app/transitions.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/app_paths.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_conventions.h"
#include "platform/ui/windows/window_placement.h"

namespace panelvault {
namespace {

ui::TSingleWindow<TFormOptions>& Instance() {
    static ui::TSingleWindow<TFormOptions> instance;
    return instance;
}

QCheckBox* AddCheck(QLayout* layout, const QString& caption) {
    auto* check = new QCheckBox(caption);
    layout->addWidget(check);
    return check;
}

}  // namespace

TFormOptions& ShowFormOptions(TOptionsHost& host) {
    return Instance().Show([&host] { return new TFormOptions(host); });
}

TFormOptions* FormOptions() { return Instance().Get(); }

TFormOptions::TFormOptions(TOptionsHost& host)
    // No close button of its own; a window manager may still draw one (and
    // Alt+F4 closes it), which leaves without saving, as closeEvent does.
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), host_(host) {
    setWindowTitle("ZolvOptions...");
    setProperty("helpContext", 260);
    PageControl = new QTabWidget(this);

    auto* fonts = new QWidget;
    auto* fontGroup = new QGroupBox("Display Font");
    auto* fontGroupLayout = new QVBoxLayout(fontGroup);
    FontBox = new QListWidget;
    fontGroupLayout->addWidget(FontBox);
    auto* fontsLayout = new QHBoxLayout(fonts);
    fontsLayout->addWidget(fontGroup);
    auto* styleColumn = new QVBoxLayout;
    auto* sizeLabel = new QLabel("Size");
    EditSize = new QLineEdit;
    sizeLabel->setBuddy(EditSize);
    styleColumn->addWidget(sizeLabel);
    styleColumn->addWidget(EditSize);
    CheckBold = AddCheck(styleColumn, "Bold");
    CheckItalic = AddCheck(styleColumn, "Italic");
    CheckUnderline = AddCheck(styleColumn, "Underline");
    CheckStrike = AddCheck(styleColumn, "Strike");
    styleColumn->addStretch();
    fontsLayout->addLayout(styleColumn);
    PageControl->addTab(fonts, "Fonts");

    auto* backup = new QWidget;
    auto* directoryGroup = new QGroupBox("Backup Directory");
    auto* directoryLayout = new QHBoxLayout(directoryGroup);
    EditDirectory = new QLineEdit;
    EditDirectoryButton = new QToolButton;
    EditDirectoryButton->setText("...");
    directoryLayout->addWidget(EditDirectory);
    directoryLayout->addWidget(EditDirectoryButton);
    auto* backupLayout = new QVBoxLayout(backup);
    backupLayout->addWidget(directoryGroup);
    backupLayout->addStretch();
    PageControl->addTab(backup, "Backup Options");

    auto* display = new QWidget;
    auto* displayLayout = new QVBoxLayout(display);
    auto* thumbsGroup = new QGroupBox("Thumbnails");
    auto* thumbsLayout = new QVBoxLayout(thumbsGroup);
    CheckThumbs = AddCheck(thumbsLayout, "Thumbnails");
    displayLayout->addWidget(thumbsGroup);
    RadioGrid = new QGroupBox("Tree/Grid");
    auto* radioLayout = new QVBoxLayout(RadioGrid);
    RadioGridItems = new QButtonGroup(RadioGrid);
    int id = 0;
    for (const char* item : {"Grid", "Tree"}) {
        auto* radio = new QRadioButton(item);
        radioLayout->addWidget(radio);
        RadioGridItems->addButton(radio, id++);
    }
    displayLayout->addWidget(RadioGrid);
    displayLayout->addWidget(new QLabel("Image Transitions"));
    ComboTrans = new QComboBox;
    ComboTrans->setEditable(true);
    ComboTrans->setInsertPolicy(QComboBox::NoInsert);
    for (std::string_view name : TransitionNames())
        ComboTrans->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    displayLayout->addWidget(ComboTrans);
    displayLayout->addStretch();
    PageControl->addTab(display, "Display Options");

    BtnSave = new QPushButton("&Save Changes");
    CmdQuick = new QPushButton("Edit &Quicklists...");
    SetDialogKeys(*this, BtnSave, nullptr);
    CmdHelp = new QPushButton("&Help");
    CmdHelp->setCheckable(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CmdHelp);
    buttons->addStretch();
    buttons->addWidget(CmdQuick);
    buttons->addWidget(BtnSave);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a single, fixed border

    connect(BtnSave, &QPushButton::clicked, this, [this] { RunHandler([this] { BtnSaveClick(); }); });
    connect(CmdQuick, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdQuickClick(); }); });
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });
    connect(EditDirectoryButton, &QToolButton::clicked, this,
            [this] { RunHandler([this] { EditDirectoryButtonClick(); }); });

    ui::CentreOnOpener(*this);
    FormCreate();
}

TFormOptions::~TFormOptions() = default;

void TFormOptions::FormCreate() {
    using namespace options;
    ApplyOptions();
    savedCursor_ = ui::ScreenCursor();
    ui::LeaveHelpMode(savedCursor_);
    const settings::TRegIniFile& ini = host_.Settings;
    EditDirectory->setText(ReadBackDir(ini, host_.ProgramDir));
    const ui::TFontSettings font = ReadFontSettings(ini);
    SelectFont(QString::fromStdString(font.Name));
    EditSize->setText(QString::number(font.Size));
    CheckBold->setChecked(font.Bold);
    CheckItalic->setChecked(font.Italic);
    CheckUnderline->setChecked(font.Underline);
    CheckStrike->setChecked(font.Strikeout);
    CheckThumbs->setChecked(ini.ReadBool(kSection, kThumbs, kDefaultThumbs));
    RadioGridItems->button(ini.ReadBool(kSection, kGrid, kDefaultGrid) ? 0 : 1)->setChecked(true);
    // An index outside the list shows no transition.
    const int transition = ini.ReadInteger(kSection, kTransition, kDefaultTransition);
    ComboTrans->setCurrentIndex(TransitionName(transition) ? transition : -1);
}

void TFormOptions::SelectFont(const QString& name) {
    FontBox->clear();
    QStringList families = QFontDatabase::families();
    // A face this machine lacks (the default among them) is still offered,
    // so that saving unchanged keeps it rather than writing no face at all.
    if (!families.contains(name, Qt::CaseInsensitive)) families.append(name);
    families.sort(Qt::CaseInsensitive);
    FontBox->addItems(families);
    const QList<QListWidgetItem*> found = FontBox->findItems(name, Qt::MatchFixedString);
    if (!found.isEmpty()) FontBox->setCurrentItem(found.first());
}

void TFormOptions::ApplyOptions() {
    ApplyFontOptions(*this, host_.Settings, ui::ControlClasses<QLineEdit, QComboBox, QListWidget>());
}

int TFormOptions::RadioGridIndex() const { return RadioGridItems->checkedId(); }

void TFormOptions::BtnSaveClick() {
    using namespace options;
    // Refused before anything is written: a bad size saves nothing, and
    // the dialog stays with the keyboard in the size.
    const std::int32_t size =
        ui::ReadControl(*EditSize, [this] { return rtl::StrToInt(EditSize->text().toStdString()); });
    const bool grid = RadioGridIndex() == 0;
    const QListWidgetItem* face = FontBox->currentItem();
    const int transition = ComboTrans->findText(ComboTrans->currentText(), Qt::MatchFixedString);

    settings::TRegIniFile& ini = host_.Settings;
    settings::TSettingsBatch batch(ini.Store());
    ini.WriteString(kSection, kBackDir, EditDirectory->text());
    ini.WriteString(kSection, kFontName, face ? face->text() : QString());
    ini.WriteInteger(kSection, kFontSize, size);
    ini.WriteBool(kSection, kFontBold, CheckBold->isChecked());
    ini.WriteBool(kSection, kFontItalic, CheckItalic->isChecked());
    ini.WriteBool(kSection, kFontUnderline, CheckUnderline->isChecked());
    ini.WriteBool(kSection, kFontStrikeout, CheckStrike->isChecked());
    ini.WriteBool(kSection, kThumbs, CheckThumbs->isChecked());
    ini.WriteBool(kSection, kGrid, grid);
    ini.WriteBool(kSection, kToolbar, false);
    ini.WriteInteger(kSection, kTransition, transition);
    batch.Commit();

    ApplyOptions();
    if (host_.MainApplyOptions) host_.MainApplyOptions();
    close();
}

void TFormOptions::CmdQuickClick() { ShowFormLists(host_); }

void TFormOptions::CmdHelpClick(bool down) {
    if (down) {
        ui::EnterHelpMode();
    } else {
        ui::LeaveHelpMode(savedCursor_);
    }
}

void TFormOptions::EditDirectoryButtonClick() {
    const std::optional<std::string> chosen =
        ui::Prompts().ChooseFolder("Choose a directory for backups...", EditDirectory->text().toStdString());
    if (chosen) EditDirectory->setText(QString::fromStdString(ui::DirectoryText(*chosen)));
}

void TFormOptions::closeEvent(QCloseEvent* event) {
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
