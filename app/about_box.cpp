#include "app/about_box.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>

#include "app/event_guard.h"
#include "app/program_icon.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_placement.h"

namespace panelvault {
namespace {

ui::TSingleWindow<TAboutBox> gAboutBox;

constexpr const char* kCredits =
    "Welcome to Panelvault 4.0!\n\n"
    "Panelvault keeps your comic collection: titles, issues, trade paperbacks and graphic novels, "
    "with their values, reviews, covers and want lists.\n\n"
    "Thanks to everyone who tried the earlier versions, sent in their collections' oddities and "
    "asked for the features that made this version.\n\n"
    "Thanks also to the people behind the libraries Panelvault is built on: Qt, ICU, zlib and "
    "libxml2.\n\n"
    "Happy collecting!";

}  // namespace

QString AboutVersionText() {
#ifdef NDEBUG
    const char* build = "release build";
#else
    const char* build = "debug build";
#endif
    return QStringLiteral("Version 4.0 (%1, %2)").arg(build, QStringLiteral(__DATE__));
}

TAboutBox::TAboutBox(std::function<void()> showMainWindow, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      showMainWindow_(std::move(showMainWindow)) {
    setObjectName("AboutBox");
    setWindowTitle("About Panelvault 4.0...");
    setFixedSize(418, 408);
    setProperty("helpContext", 100);

    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setGeometry(16, 16, 48, 48);
    ProgramIcon->setPixmap(panelvault::ProgramIcon().pixmap(48, 48));

    Version = new QLabel(AboutVersionText(), this);
    Version->setObjectName("Version");
    Version->setGeometry(80, 16, 322, 48);

    Credits = new QTextBrowser(this);
    Credits->setObjectName("Credits");
    Credits->setGeometry(16, 80, 386, 272);
    Credits->setPlainText(kCredits);
    Credits->setAlignment(Qt::AlignCenter);

    ButtonOK = new QPushButton("&Close", this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setGeometry(164, 366, 90, 28);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { RunHandler([this] { ButtonOKClick(); }); });

    scroll_ = new QTimer(this);
    connect(scroll_, &QTimer::timeout, this, [this] { ScrollCredits(); });
    scroll_->start(60);

    ui::CentreOnOpener(*this);
}

void TAboutBox::ButtonOKClick() {
    if (showMainWindow_) showMainWindow_();
    close();
}

void TAboutBox::ScrollCredits() {
    QScrollBar* bar = Credits->verticalScrollBar();
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 1);
}

TAboutBox& ShowAboutBox(std::function<void()> showMainWindow) {
    return gAboutBox.Show([&] { return new TAboutBox(std::move(showMainWindow)); });
}

TAboutBox* AboutBox() { return gAboutBox.Get(); }

}  // namespace panelvault
