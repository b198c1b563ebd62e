#include "platform/ui/help_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/windows/dialog_keys.h"
#include "platform/ui/windows/named_controls.h"
#include "platform/ui/windows/single_window.h"

namespace ui {
namespace {

TSingleWindow<THelpWindow> gHelpWindow;

QToolButton* Button(QWidget* parent, const char* name, const QString& caption, QStyle::StandardPixmap icon) {
    auto* button = Named(new QToolButton(parent), name);
    button->setText(caption);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

}  // namespace

THelpWindow::THelpWindow(QUrl contents, QWidget* parent) : QWidget(parent, Qt::Window), contents_(std::move(contents)) {
    setObjectName("HelpWindow");
    setWindowTitle("Panelvault Help");
    resize(640, 520);
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    CmdContents = Button(this, "CmdContents", "&Contents", QStyle::SP_FileDialogContentsView);
    CmdBack = Button(this, "CmdBack", "&Back", QStyle::SP_ArrowBack);
    CmdForward = Button(this, "CmdForward", "&Forward", QStyle::SP_ArrowForward);
    Browser = Named(new QTextBrowser(this), "Browser");
    // Links to the web open in the user's browser, not in here.
    Browser->setOpenExternalLinks(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CmdContents);
    buttons->addWidget(CmdBack);
    buttons->addWidget(CmdForward);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Browser, 1);

    CmdBack->setEnabled(false);
    CmdForward->setEnabled(false);
    connect(CmdContents, &QToolButton::clicked, this, [this] { ShowPage(contents_); });
    connect(CmdBack, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    connect(CmdForward, &QToolButton::clicked, Browser, &QTextBrowser::forward);
    connect(Browser, &QTextBrowser::backwardAvailable, CmdBack, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, CmdForward, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle("Panelvault Help - " + Browser->documentTitle()); });
    SetEscapeCloses(*this);
}

void THelpWindow::ShowPage(const QUrl& page) {
    // The same page again adds no step to go back through.
    if (Browser->source() != page) Browser->setSource(page);
}

QUrl THelpWindow::Page() const { return Browser->source(); }

THelpWindow& ShowHelpWindow(const QUrl& contents, const QUrl& page) {
    // Over a modal dialog the help is a window of the dialog's: shown above
    // it and usable while the dialog runs (and closed with it). Otherwise it
    // is a window of its own. One of another owner gives way.
    QWidget* modal = QApplication::activeModalWidget();
    if (THelpWindow* open = gHelpWindow.Get(); open != nullptr && open != modal && open->parentWidget() != modal)
        open->close();
    THelpWindow& window = gHelpWindow.Show([&] { return new THelpWindow(contents, modal); });
    window.ShowPage(page);
    return window;
}

THelpWindow* HelpWindow() { return gHelpWindow.Get(); }

}  // namespace ui
