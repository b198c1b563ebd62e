#include "app/form_add_range.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/catalogue/issue_ranges.h"
#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "app/options.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/app_paths.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_conventions.h"
#include "platform/ui/windows/named_controls.h"

namespace panelvault {
namespace {

using ui::Named;

ui::TSingleWindow<TFormAddRange>& Instance() {
    static ui::TSingleWindow<TFormAddRange> instance;
    return instance;
}

// Edits and combo boxes take the user's font and the focus colour.
const ui::TControlClasses& EditorClasses() {
    static const ui::TControlClasses kClasses = ui::ControlClasses<QLineEdit, QComboBox>();
    return kClasses;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// A non-empty text as an integer (raising the conversion error), else none.
std::optional<int> OptionalInt(const QLineEdit* edit) {
    if (edit->text().isEmpty()) return std::nullopt;
    return rtl::StrToInt(Text(edit));
}

}  // namespace

TFormAddRange& ShowFormAddRange(const TAddRangeHost& host) {
    return Instance().Show([&host] { return new TFormAddRange(host); });
}

TFormAddRange* FormAddRange() { return Instance().Get(); }

TFormAddRange::TFormAddRange(const TAddRangeHost& host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      host_(host),
      TableComics_(dataset::MakeComponent<vantrel::TVantrelTable>()) {
    setObjectName("FormAddRange");
    setWindowTitle("Add Range of Issues...");
    setProperty("helpContext", 123);
    TableComics_->SetDatabaseName(host_.Main.TableComics.DatabaseName());
    TableComics_->SetTableName("comic.DAT");

    auto* series = new QGroupBox("Series");
    auto* seriesLayout = new QVBoxLayout(series);
    lblSeriesName = Named(new QLabel, "lblSeriesName");
    lblPublisher = Named(new QLabel, "lblPublisher");
    lblYear = Named(new QLabel, "lblYear");
    for (QLabel* label : {lblSeriesName, lblPublisher, lblYear}) seriesLayout->addWidget(label);

    auto* range = new QGroupBox("Range");
    auto* rangeLayout = new QFormLayout(range);
    EditStart = Named(new QLineEdit, "EditStart");
    EditEnd = Named(new QLineEdit, "EditEnd");
    ComboType = Named(new QComboBox, "ComboType");
    ComboType->addItems({"Issue", "Annual", "Special"});
    ComboType->setCurrentIndex(-1);
    rangeLayout->addRow("Start Issue", EditStart);
    rangeLayout->addRow("End Issue", EditEnd);
    rangeLayout->addRow("Type", ComboType);

    auto* pages = Named(new QTabWidget, "PageControl");
    auto* page1 = new QWidget;
    auto* form1 = new QFormLayout(page1);
    const auto creator = [form1](const char* name, const char* label) {
        auto* combo = Named(new QComboBox, name);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        form1->addRow(label, combo);
        return combo;
    };
    ComboWriters = creator("ComboWriters", "Writer/s");
    ComboPencils = creator("ComboPencils", "Pencils");
    ComboInks = creator("ComboInks", "Inks");
    ComboCrossover = creator("ComboCrossover", "Arc");
    ComboCoverArt = creator("ComboCoverArt", "Cover Art");
    ComboColors = creator("ComboColors", "Colors");
    ComboLetters = creator("ComboLetters", "Letters");
    ComboAsstEditor = creator("ComboAsstEditor", "Assistant Editor");
    ComboEditor = creator("ComboEditor", "Editor");
    EditStartPart = Named(new QLineEdit, "EditStartPart");
    EditEndPart = Named(new QLineEdit, "EditEndPart");
    EditTotalPart = Named(new QLineEdit, "EditTotalPart");
    form1->addRow("Start Part", EditStartPart);
    form1->addRow("End Part", EditEndPart);
    form1->addRow("Total Parts", EditTotalPart);
    for (QLineEdit* part : {EditStartPart, EditEndPart, EditTotalPart}) part->installEventFilter(this);
    pages->addTab(page1, "Parameters (I)");

    auto* page2 = new QWidget;
    auto* page2Layout = new QVBoxLayout(page2);
    auto* pricing = new QGroupBox("Pricing");
    auto* pricingLayout = new QFormLayout(pricing);
    EditCoverPrice = Named(new ui::TCurrencyEdit, "EditCoverPrice");
    EditPurchasePrice = Named(new ui::TCurrencyEdit, "EditPurchasePrice");
    EditGuideValue = Named(new ui::TCurrencyEdit, "EditGuideValue");
    ComboGuide = Named(new QComboBox, "ComboGuide");
    ComboGuide->addItems({"Overstreet Annual", "Overstreet Fan", "Wizard"});
    ComboGuide->setCurrentIndex(-1);
    ComboCond = Named(new QComboBox, "ComboCond");
    ComboCond->addItems({"Mint (MT)", "Near Mint (NM)", "Very Fine (VF)", "Fine (FN)", "Very Good (VG)", "Good (GD)",
                         "Fair (FR)", "Poor (PR)"});
    ComboCond->setCurrentIndex(-1);
    pricingLayout->addRow("Cover Price", EditCoverPrice);
    pricingLayout->addRow("Purchase Price", EditPurchasePrice);
    pricingLayout->addRow("Guide Value", EditGuideValue);
    pricingLayout->addRow("Guide", ComboGuide);
    pricingLayout->addRow("Condition", ComboCond);
    page2Layout->addWidget(pricing);
    auto* covers = new QFormLayout;
    DirectoryEdit = Named(new QLineEdit, "DirectoryEdit");
    DirectoryButton = Named(new QToolButton, "DirectoryButton");
    DirectoryButton->setText("...");
    auto* directoryRow = new QHBoxLayout;
    directoryRow->addWidget(DirectoryEdit);
    directoryRow->addWidget(DirectoryButton);
    EditFileMask = Named(new QLineEdit, "EditFileMask");
    covers->addRow("Directory", directoryRow);
    covers->addRow("File Mask", EditFileMask);
    page2Layout->addLayout(covers);
    auto* misc = new QGroupBox("Misc");
    auto* miscLayout = new QFormLayout(misc);
    EditPrinting = Named(new QLineEdit, "EditPrinting");
    EditPages = Named(new QLineEdit, "EditPages");
    miscLayout->addRow("Printing", EditPrinting);
    miscLayout->addRow("No. of Pages", EditPages);
    page2Layout->addWidget(misc);
    pages->addTab(page2, "Parameters (II)");

    CmdAdd = Named(new QPushButton("&Add..."), "CmdAdd");
    CmdCancel = Named(new QPushButton("&Cancel"), "CmdCancel");
    CmdHelp = Named(new QPushButton("&Help"), "CmdHelp");
    CmdHelp->setCheckable(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CmdHelp);
    buttons->addStretch();
    buttons->addWidget(CmdAdd);
    buttons->addWidget(CmdCancel);
    SetDialogKeys(*this, CmdAdd, CmdCancel);

    auto* top = new QHBoxLayout;
    top->addWidget(series, 1);
    top->addWidget(range, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pages);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a single, fixed border

    connect(CmdAdd, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdAddClick(); }); });
    connect(CmdCancel, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdCancelClick(); }); });
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });
    connect(DirectoryButton, &QToolButton::clicked, this, [this] { RunHandler([this] { DirectoryButtonClick(); }); });
    ui::InstallFocusColour(*this, EditorClasses());

    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TFormAddRange::~TFormAddRange() { TableComics_->Close(); }

std::array<QComboBox*, 9> TFormAddRange::CreatorCombos() const {
    return {ComboWriters, ComboPencils, ComboInks,      ComboCrossover, ComboCoverArt,
            ComboColors,  ComboLetters, ComboAsstEditor, ComboEditor};
}

void TFormAddRange::FormCreate() {
    rtl::FormatSettings().CurrencyString = "$";
    ApplyOptions();
    savedCursor_ = ui::ScreenCursor();
    vantrel::TVantrelTable& titles = host_.Main.TableBooks;
    lblSeriesName->setText(QString::fromStdString(titles.FieldByName("Books").AsString()));
    lblPublisher->setText(QString::fromStdString(titles.FieldByName("Publisher").AsString()));
    lblYear->setText(QString::fromStdString(titles.FieldByName("Year").AsString()));
    const std::array<QComboBox*, 9> combos = CreatorCombos();
    for (std::size_t i = 0; i < combos.size(); ++i) {
        combos[i]->addItems(host_.CreatorLists[i]);
        combos[i]->setCurrentIndex(-1);
        combos[i]->setEditText({});
    }
    const dataset::TField& cover = titles.FieldByName("CurrentCover");
    EditCoverPrice->SetValue(cover.IsNull() ? 0 : cover.AsFloat());
    ui::LeaveHelpMode(savedCursor_);
}

void TFormAddRange::ApplyOptions() { ApplyFontOptions(*this, host_.Main.Settings, EditorClasses()); }

TIssueRange TFormAddRange::ReadRange() const {
    const auto integer = [](QLineEdit* edit) {
        return ui::ReadControl(*edit, [edit] { return rtl::StrToInt(Text(edit)); });
    };
    const auto optionalInteger = [](QLineEdit* edit) {
        return ui::ReadControl(*edit, [edit] { return OptionalInt(edit); });
    };
    const auto money = [](ui::TCurrencyEdit* edit) { return ui::ReadControl(*edit, [edit] { return edit->Value(); }); };
    TIssueRange range;
    range.Start = integer(EditStart);
    range.End = integer(EditEnd);
    range.Type = ComboType->currentText().toStdString();
    if (!EditStartPart->text().isEmpty() && !EditEndPart->text().isEmpty()) {
        range.StartPart = integer(EditStartPart);
        range.EndPart = integer(EditEndPart);
    }
    range.TotalParts = optionalInteger(EditTotalPart);
    const std::array<QComboBox*, 9> combos = CreatorCombos();
    for (std::size_t i = 0; i < combos.size(); ++i) range.Texts[i] = combos[i]->currentText().toStdString();
    range.CoverPrice = money(EditCoverPrice);
    range.PurchasePrice = money(EditPurchasePrice);
    range.Worth = money(EditGuideValue);
    if (ComboGuide->currentIndex() >= 0) range.PriceGuide = ComboGuide->currentText().toStdString();
    if (ComboCond->currentIndex() >= 0) range.Condition = ComboCond->currentText().toStdString();
    range.Printing = optionalInteger(EditPrinting);
    range.Pages = optionalInteger(EditPages);
    range.CoverDirectory = Text(DirectoryEdit);
    range.CoverMask = Text(EditFileMask);
    return range;
}

void TFormAddRange::CmdAddClick() {
    if (ComboType->currentIndex() < 0) {
        ui::Prompts().Error("You haven't specified an issue type!");
        return;
    }
    // Every number is read before anything is done: one that is refused
    // leaves the window as it was, nothing added, the keyboard in its edit.
    const TIssueRange range = ReadRange();

    vantrel::TVantrelTable& titles = host_.Main.TableBooks;
    TRangeTitle title;
    title.Books = titles.FieldByName("Books").AsString();
    title.Publisher = titles.FieldByName("Publisher").AsString();
    if (const dataset::TField& volume = titles.FieldByName("Volume"); !volume.IsNull())
        title.Volume = volume.AsInteger();
    if (const dataset::TField& imprint = titles.FieldByName("Imprint"); !imprint.IsNull())
        title.Imprint = imprint.AsString();
    // A typo in the range's end would add them all: a large range is asked
    // about, No being the default, and the window stays open on No.
    if (const std::optional<std::string> question = LargeRangeQuestion(range, title.Books))
        if (!ui::Prompts().ConfirmDeletion(*question)) return;

    {
        ui::TCursorScope hourglass(ui::TCursor::HourGlass);
        host_.Main.TableComics.Close();
        // Whatever happens, the main window gets its issues back and this
        // window closes; a failure (of the table, not of a value typed) is
        // reported afterwards.
        struct Cleanup {
            TFormAddRange& Form;
            ~Cleanup() {
                try {
                    Form.TableComics_->Close();
                    Form.host_.Main.TableComics.Open();
                    if (Form.host_.Main.RedrawTitles) Form.host_.Main.RedrawTitles();
                } catch (...) {
                    rtl::HandleException(nullptr);
                }
            }
        };
        try {
            Cleanup cleanup{*this};
            TableComics_->Open();
            ui::TBusyScope busy("Adding issues...");
            AddIssueRange(*TableComics_, title, range, [&busy](int percent) { busy.SetProgress(percent); });
        } catch (...) {
            close();
            throw;
        }
    }
    close();
}

void TFormAddRange::CmdCancelClick() { close(); }

void TFormAddRange::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

void TFormAddRange::DirectoryButtonClick() {
    // The chooser starts in the user's documents until a directory is given.
    const std::string start = DirectoryEdit->text().isEmpty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()
                                  : Text(DirectoryEdit);
    const std::optional<std::string> chosen = ui::Prompts().ChooseFolder("Choose a directory for thumbnails...", start);
    if (chosen) DirectoryEdit->setText(QString::fromStdString(*chosen));
}

void TFormAddRange::EditStartPartKeyPress(QChar& key) {
    if (key < '0' || key > '9') key = QChar();
}

bool TFormAddRange::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        // Typed characters only (Backspace is one); moving keys pass.
        const bool typed = !press->text().isEmpty() && press->text().front().isPrint();
        if (typed || press->key() == Qt::Key_Backspace) {
            QChar key = press->key() == Qt::Key_Backspace ? QChar('\b') : press->text().front();
            EditStartPartKeyPress(key);
            if (key.isNull()) return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormAddRange::closeEvent(QCloseEvent* event) {
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
