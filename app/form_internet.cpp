/*
 * Builds and runs the built-in browser window. ShowFormInternet calls BrowserRefusal only while no
 * window exists, then obtains the window from a process-wide single-window holder. The constructor
 * lays out a navigation row, a web view, a side bar of publisher buttons and a button row, fills
 * the bookmark tree and side bar from the links, and wires the controls to handlers. It ends with
 * FormCreate, which loads the home page. Typed addresses, bookmarks, Home and publisher buttons
 * all go through URLNavigate into the web view, whose progress and finish signals drive the busy
 * animation and the caption. FormResize places the panels by hand on every resize, and
 * MinimumClientSize keeps the window large enough for that arithmetic.
 */
#include "app/form_internet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QToolBox>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <algorithm>

#include <stdlib.h>
#include <unistd.h>

#include "app/busy_animation.h"
#include "app/event_guard.h"
#include "app/neutral_icon.h"
#include "app/options.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/tree_combo.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_conventions.h"

namespace panelvault {
namespace {

// A function-local static, so the holder is created on first use and shared by ShowFormInternet
// and FormInternet.
ui::TSingleWindow<TFormInternet>& Instance() {
    static ui::TSingleWindow<TFormInternet> instance;
    return instance;
}

// The item role under which each bookmark entry keeps its address, apart from the name it
// displays.
constexpr int kAddressRole = Qt::UserRole + 1;
constexpr int kHelpContext = 210;
constexpr int kNavPanelHeight = 33;
constexpr int kIconSize = 32;
// What FormResize leaves around the panels: the web panel is the window
// less these, the address edit its panel less the tree before it and "Go!"
// after it, the animation sits this far from the right edge.
constexpr int kWebPanelMargin = 95;
constexpr int kSideBarMargin = 53;
constexpr int kAddressLeft = 236;
constexpr int kAddressRightMargin = 93;
constexpr int kAnimationFromRight = 264;
// The least the address edit and the page keep.
constexpr int kMinAddressWidth = 120;
constexpr int kMinWebHeight = 120;
// The space on each side of the button panel in the bottom row, matching the x of 8 that
// FormResize gives it.
constexpr int kGap = 8;

QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

// Refuses only when both hold: running as root and the variable unset. Any value of the variable
// counts as set, even an empty one, because only null is tested.
std::optional<std::string> BrowserRefusal(bool root, const char* disableSandbox) {
    if (!root || disableSandbox != nullptr) return std::nullopt;
    return "The Internet browser cannot start: Panelvault is running as root, and the web engine's sandbox "
           "does not run as root. Run Panelvault as an ordinary user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run "
           "the browser without its sandbox.";
}

// The root check runs only when no window exists yet, so an already open window is shown again
// without being checked.
TFormInternet* ShowFormInternet(settings::TRegIniFile& settings, const TBrowserLinks& links) {
    if (Instance().Get() == nullptr) {
        if (const std::optional<std::string> refusal =
                BrowserRefusal(geteuid() == 0, getenv("QTWEBENGINE_DISABLE_SANDBOX"))) {
            ui::Prompts().Error(*refusal);
            return nullptr;
        }
    }
    // The factory lambda captures by reference, which is fine because it is only used inside this
    // call.
    return &Instance().Show([&] { return new TFormInternet(settings, links); });
}

TFormInternet* FormInternet() { return Instance().Get(); }

// The widgets are created and wired here, the panels' sizes are left to FormResize, and FormCreate
// runs last so the first page loads into a complete window.
TFormInternet::TFormInternet(settings::TRegIniFile& settings, const TBrowserLinks& links)
    : QWidget(nullptr, Qt::Window), settings_(settings), links_(links) {
    setObjectName("FormInternet");
    setWindowTitle(kBrowserCaption);
    setProperty("helpContext", kHelpContext);

    // Inside the navigation row, controls sit at fixed coordinates. CmdGo's x of 0 and EditNav's
    // width are temporary until FormResize sets them from the row's width.
    NavPanel = new QWidget(this);
    NavPanel->setObjectName("NavPanel");
    AddressCombo = new ui::TTreeCombo(NavPanel);
    AddressCombo->setObjectName("AddressCombo");
    AddressCombo->SetText("Select a destination...");
    AddressCombo->setToolTip("Use this drop-down tree to pick a destination for the ZolvBrowser.");
    AddressCombo->setGeometry(8, 6, 220, 21);
    EditNav = new QLineEdit(NavPanel);
    EditNav->setObjectName("EditNav");
    EditNav->setToolTip("Type a URL and press Go to navigate to that location.");
    EditNav->move(kAddressLeft, 6);
    CmdGo = Button("Go!", "CmdGo", NavPanel);
    CmdGo->setGeometry(0, 5, 81, 23);

    // A zero-margin layout makes the web view fill its panel whenever FormResize resizes the
    // panel.
    WebPanel = new QWidget(this);
    WebPanel->setObjectName("WebPanel");
    PanvoltWeb = new QWebEngineView(WebPanel);
    PanvoltWeb->setObjectName("PanvoltWeb");
    auto* webLayout = new QVBoxLayout(WebPanel);
    webLayout->setContentsMargins(0, 0, 0, 0);
    webLayout->addWidget(PanvoltWeb);

    OutlookMenu = new QToolBox(this);
    OutlookMenu->setObjectName("OutlookMenu");
    OutlookMenu->setToolTip("Use the arrows at the top and bottom of the bar to move up and down the list. Clicking "
                            "on an icon will take you to that company's website.");

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName("ButtonPanel");
    auto* buttons = new QHBoxLayout(ButtonPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    CmdHelp = Button("&Help", "CmdHelp", ButtonPanel);
    CmdHelp->setCheckable(true);
    CmdHome = Button("H&ome", "CmdHome", ButtonPanel);
    CmdHome->setToolTip("Click here to go to your home page (the setting Options\\HomePage).");
    CmdBack = Button("<<", "CmdBack", ButtonPanel);
    CmdFwd = Button(">>", "CmdFwd", ButtonPanel);
    CmdRefresh = Button("&Refresh", "CmdRefresh", ButtonPanel);
    CmdStop = Button("&Stop", "CmdStop", ButtonPanel);
    CmdClose = Button("&Close", "CmdClose", ButtonPanel);
    // The buttons all get the same fixed width so the panel's size hint, and with it the panel,
    // stays the same from run to run.
    for (QPushButton* button : {CmdHelp, CmdHome, CmdBack, CmdFwd, CmdRefresh, CmdStop, CmdClose}) {
        button->setFixedWidth(68);
        buttons->addWidget(button);
    }
    // Fixing the panel at its hint gives MinimumClientSize a known width to add up.
    ButtonPanel->setFixedSize(ButtonPanel->sizeHint());

    // The animation is a child of the window rather than of a panel, so FormResize positions it
    // against the window's own edges.
    Animate1 = new TBusyAnimation(this);
    Animate1->setObjectName("Animate1");

    BuildBookmarks();
    BuildOutlookMenu();

    connect(CmdGo, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdGoClick(); }); });
    // Enter in the address edit is routed through EditNavKeyPress as a carriage return, the key
    // that handler acts on.
    connect(EditNav, &QLineEdit::returnPressed, this, [this] {
        RunHandler([this] {
            QChar key('\r');
            EditNavKeyPress(key);
        });
    });
    connect(CmdBack, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdBackClick(); }); });
    connect(CmdFwd, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdFwdClick(); }); });
    connect(CmdRefresh, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdRefreshClick(); }); });
    connect(CmdStop, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdStopClick(); }); });
    connect(CmdHome, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdHomeClick(); }); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdCloseClick(); }); });
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });
    // The view reports progress as a percentage, so 100 is passed as the maximum.
    connect(PanvoltWeb, &QWebEngineView::loadProgress, this,
            [this](int progress) { RunHandler([&] { PanvoltWebProgressChange(progress, 100); }); });
    // The load result is ignored, so the caption and animation are updated whether the page loaded
    // or failed.
    connect(PanvoltWeb, &QWebEngineView::loadFinished, this,
            [this] { RunHandler([this] { PanvoltWebNavigateComplete2(); }); });
    AddressCombo->OnCloseUp = [this](ui::TTreeCombo&, bool changed) {
        RunHandler([&] { AddressComboCloseUp(changed); });
    };
    AddressCombo->OnKeyDown = [this](ui::TTreeCombo&, QKeyEvent& key) { RunHandler([&] { AddressComboKeyDown(key); }); };
    AddressCombo->OnCalcNodeAttributes = [this](const QModelIndex& node, QStyleOptionViewItem& option) {
        AddressComboCalcNodeAttributes(node, option);
    };

    // Called only after the button panel is fixed and the side bar is built, because the minimum
    // reads both of their sizes.
    setMinimumSize(MinimumClientSize());
    resize(800, 600);
    // Centres the 800 by 600 window on the available screen area. This is skipped if the widget
    // has no screen yet.
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

// Widest of the two rows, tallest of the page and the side bar. For example, the address row needs
// 95 + 236 + 120 + 93 = 544 and the page 95 + 120 = 215.
QSize TFormInternet::MinimumClientSize() const {
    // Bottom row: the buttons, then the animation clear of them.
    const int buttonsRow = kGap + ButtonPanel->width() + kGap + kAnimationFromRight;
    const int addressRow = kWebPanelMargin + kAddressLeft + kMinAddressWidth + kAddressRightMargin;
    // The page, and the side bar from its top to above the buttons.
    const int page = kWebPanelMargin + kMinWebHeight;
    const int sideBar = kSideBarMargin + OutlookMenu->minimumSizeHint().height();
    return {std::max(buttonsRow, addressRow), std::max(page, sideBar)};
}

TFormInternet::~TFormInternet() = default;

// Builds a two-level tree: one row per bookmark group, with the group's entries as children in the
// order the links give them.
void TFormInternet::BuildBookmarks() {
    QStandardItemModel* model = AddressCombo->TreeModel();
    for (const TBookmarkGroup& group : links_.Bookmarks) {
        auto* groupItem = new QStandardItem(group.Name);
        // Groups are enabled but not selectable, so only entries can be chosen as destinations.
        groupItem->setFlags(Qt::ItemIsEnabled);
        for (const TBrowserLink& entry : group.Entries) {
            auto* item = new QStandardItem(entry.Name);
            item->setData(entry.Address, kAddressRole);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            groupItem->appendRow(item);
        }
        model->appendRow(groupItem);
    }
}

// Each publisher gets a tool button in a column inside a scroll area whose bars are hidden. The
// two arrow buttons move the hidden vertical bar's value to scroll the column.
void TFormInternet::BuildOutlookMenu() {
    // An outlook bar: the buttons scroll under two arrows, as the bar is
    // narrow and has no scroll bar of its own.
    auto* group = new QWidget;
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    auto* scroll = new QScrollArea(group);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Auto-repeat keeps scrolling while an arrow is held. An ignored horizontal size policy lets
    // the arrow buttons span the bar's width.
    auto arrow = [group](Qt::ArrowType type) {
        auto* button = new QToolButton(group);
        button->setArrowType(type);
        button->setAutoRepeat(true);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        return button;
    };
    QToolButton* up = arrow(Qt::UpArrow);
    QToolButton* down = arrow(Qt::DownArrow);
    groupLayout->addWidget(up);
    groupLayout->addWidget(scroll, 1);
    groupLayout->addWidget(down);

    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    QFont small = list->font();
    // The publisher names use 80 percent of the list's font size to fit the narrow bar.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    for (std::size_t i = 0; i < links_.Publishers.size(); ++i) {
        const TBrowserLink& publisher = links_.Publishers[i];
        auto* button = new QToolButton(list);
        button->setObjectName(QStringLiteral("OutlookListItems%1").arg(i));
        // Doubling each ampersand shows it literally instead of turning the next letter into a
        // mnemonic. The tooltip keeps the raw name.
        button->setText(QString(publisher.Name).replace('&', "&&"));
        button->setToolTip(publisher.Name);
        button->setFont(small);
        button->setIcon(NeutralIcon(publisher.Name, kIconSize));
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        // Ignoring the horizontal hint lets long names shrink to the bar's width instead of
        // widening it.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The index is captured by value, so each button passes its own position in Publishers.
        const int index = static_cast<int>(i);
        connect(button, &QToolButton::clicked, this, [this, index] { RunHandler([&] { OutlookListItemsClick(index); }); });
        column->addWidget(button);
        OutlookListItems.append(button);
    }
    // The stretch keeps the buttons packed at the top when they don't fill the column.
    column->addStretch();
    scroll->setWidget(list);
    QScrollBar* bar = scroll->verticalScrollBar();
    // One click scrolls by one button's height, or by 20 when there are no buttons to measure.
    const int step = OutlookListItems.isEmpty() ? 20 : OutlookListItems.front()->sizeHint().height();
    connect(up, &QToolButton::clicked, bar, [bar, step] { bar->setValue(bar->value() - step); });
    connect(down, &QToolButton::clicked, bar, [bar, step] { bar->setValue(bar->value() + step); });
    OutlookMenu->addItem(group, "Companies");
}

// Runs once, at the end of the constructor.
void TFormInternet::FormCreate() {
    // The cursor in use at creation is what the help-mode exits here, in CmdHelpClick and in
    // closeEvent go back to.
    savedCursor_ = ui::ScreenCursor();
    Animate1->hide();
    ApplyOptions();
    ui::LeaveHelpMode(savedCursor_);
    // Hover over the bookmark tree is wired only now, after help mode has been left.
    AddressCombo->OnTreeMouseMove = [this](ui::TTreeCombo&, const QPoint& pos) { AddressTreeMouseMove(pos); };
    ui::InstallFocusColour(*EditNav);
    // The hourglass covers the start of the home page load until this method returns.
    ui::TCursorScope hourGlass(ui::TCursor::HourGlass);
    EditNav->setText(HomePage());
    Navigate(HomePage());
    // The title may not exist yet at this point. PanvoltWebNavigateComplete2 sets the caption
    // again when the load finishes.
    setWindowTitle(LocationCaption());
}

void TFormInternet::ApplyOptions() {
    ApplyFontOptions(*this, settings_, ui::ControlClasses<ui::TTreeCombo, QLineEdit>());
}

// An unset setting reads as an empty string, which Navigate turns into a blank page.
QString TFormInternet::HomePage() const { return settings_.ReadString(options::kSection, kHomePageIdent, QString()); }

QString TFormInternet::LocationCaption() const { return "Panelvault: " + PanvoltWeb->title(); }

// Surrounding spaces are dropped. Blank text loads about:blank; other text goes through
// QUrl::fromUserInput, which turns a bare host name into a full URL.
void TFormInternet::Navigate(const QString& address) {
    const QString text = address.trimmed();
    PanvoltWeb->load(text.isEmpty() ? QUrl("about:blank") : QUrl::fromUserInput(text));
}

// Shows the address in the edit, starts loading it and marks the caption as loading until the
// finish handler replaces it.
void TFormInternet::URLNavigate(const QString& address) {
    {
        ui::TCursorScope hourGlass(ui::TCursor::HourGlass);
        EditNav->setText(address);
        Navigate(address);
        setWindowTitle("Panelvault: Loading...");
    }
    ui::SetScreenCursor(ui::TCursor::Default);
}

// Only child rows, the bookmark entries, get their address as the tree's tooltip and a
// pointing-hand cursor. Group rows and empty space get the arrow.
void TFormInternet::AddressTreeMouseMove(const QPoint& viewportPos) {
    QTreeView* tree = AddressCombo->Tree();
    const QModelIndex node = tree->indexAt(viewportPos);
    if (node.isValid() && node.parent().isValid()) {
        // The tooltip being shown is hidden first, so the old address is not left up while the new
        // one is set.
        QToolTip::hideText();
        tree->setToolTip(node.data(kAddressRole).toString());
        tree->viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        tree->viewport()->setCursor(Qt::ArrowCursor);
    }
}

// Only entries (rows with a parent) are drawn like links: underlined, and when selected shown as
// blue text on the base colour instead of a highlight bar.
void TFormInternet::AddressComboCalcNodeAttributes(const QModelIndex& node, QStyleOptionViewItem& option) {
    if (!node.parent().isValid()) return;
    option.font.setUnderline(true);
    if (option.state & QStyle::State_Selected) {
        option.palette.setColor(QPalette::Highlight, option.palette.color(QPalette::Base));
        option.palette.setColor(QPalette::HighlightedText, Qt::blue);
    } else {
        option.palette.setColor(QPalette::Text, Qt::black);
    }
}

// The combo reports whether the selection changed. Closing without a change navigates nowhere.
void TFormInternet::AddressComboCloseUp(bool changed) {
    if (changed) URLNavigate(AddressCombo->Selected().data(kAddressRole).toString());
}

// Enter acts only when the drop-down is closed and something is selected. While the tree is open
// the key is left to the combo.
void TFormInternet::AddressComboKeyDown(QKeyEvent& key) {
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    if (enter && !AddressCombo->PoppedUp() && AddressCombo->Selected().isValid())
        URLNavigate(AddressCombo->Selected().data(kAddressRole).toString());
}

// This hourglass scope wraps the one URLNavigate opens itself.
void TFormInternet::CmdGoClick() {
    ui::TCursorScope hourGlass(ui::TCursor::HourGlass);
    URLNavigate(EditNav->text());
}

void TFormInternet::EditNavKeyPress(QChar& key) {
    if (key != '\r') return;
    key = QChar();
    CmdGoClick();
}

// Moves through the view's own history. This is a no-op when there is nothing to go back or
// forward to.
void TFormInternet::CmdBackClick() {
    ui::TCursorScope hourGlass(ui::TCursor::HourGlass);
    PanvoltWeb->back();
}

void TFormInternet::CmdFwdClick() {
    ui::TCursorScope hourGlass(ui::TCursor::HourGlass);
    PanvoltWeb->forward();
}

void TFormInternet::CmdRefreshClick() { PanvoltWeb->reload(); }

void TFormInternet::CmdStopClick() { PanvoltWeb->stop(); }

void TFormInternet::CmdHomeClick() { URLNavigate(HomePage()); }

void TFormInternet::CmdCloseClick() { close(); }

// Follows the Help button's checked state: down enters help mode, up leaves it.
void TFormInternet::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

// Indexes outside Publishers are ignored.
void TFormInternet::OutlookListItemsClick(int index) {
    if (index >= 0 && index < static_cast<int>(links_.Publishers.size()))
        URLNavigate(links_.Publishers[static_cast<std::size_t>(index)].Address);
}

// A progress of 0 or -1 stops and hides the animation. Any other value starts it only if it is
// hidden or not already playing, so repeated progress signals don't restart it.
void TFormInternet::PanvoltWebProgressChange(int progress, int) {
    if (progress == 0 || progress == -1) {
        Animate1->Stop();
        Animate1->hide();
    } else if (!Animate1->isVisible() || !Animate1->Playing()) {
        Animate1->Play();
    }
}

// Called when a load finishes. It takes the new page's title and ends the busy animation.
void TFormInternet::PanvoltWebNavigateComplete2() {
    setWindowTitle(LocationCaption());
    Animate1->Stop();
    Animate1->hide();
}

// Order matters, because each panel is sized from the one before it. At 800 by 600: the web panel
// is 705 by 505 at (8, 49), the side bar 71 by 547 at (721, 8), Go! at x 616, the address edit 376
// wide, the buttons at y 563 and the animation at (536, 560).
void TFormInternet::FormResize() {
    const int w = width();
    const int h = height();
    // The row's height is set first because the web panel's y is computed from it.
    NavPanel->resize(NavPanel->width(), kNavPanelHeight);
    WebPanel->setGeometry(8, NavPanel->height() + 16, w - kWebPanelMargin, h - kWebPanelMargin);
    // The side bar takes whatever width the web panel leaves, less 16 before it and 8 after it.
    OutlookMenu->setGeometry(WebPanel->width() + 16, 8, w - WebPanel->width() - 24, h - kSideBarMargin);
    NavPanel->setGeometry(8, 8, WebPanel->width(), kNavPanelHeight);
    CmdGo->move(NavPanel->width() - 89, CmdGo->y());
    EditNav->resize(NavPanel->width() - EditNav->x() - kAddressRightMargin, 21);
    ButtonPanel->move(8, h - 37);
    Animate1->move(w - kAnimationFromRight, h - 40);
}

// Runs after the base handler so the window's new size is in place when the panels are laid out.
void TFormInternet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

// Help mode is left with the saved cursor even if Help is still down when the window closes.
void TFormInternet::closeEvent(QCloseEvent* event) {
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
