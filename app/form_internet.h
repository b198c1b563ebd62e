#pragma once
// TFormInternet: the built-in web browser (Qt WebEngine): an address edit
// with "Go!", a drop-down tree of bookmarked comics sites, a side bar of
// publisher buttons, Home/Back/Forward/Refresh/Stop, and a busy animation
// while a page loads. The caption follows the page's title.
//
// The home page is the setting Options\HomePage (empty: a blank page).
// The web engine's sandbox cannot run as root: there the window does not
// open unless QTWEBENGINE_DISABLE_SANDBOX is set by the user (the program
// never turns the sandbox off itself).
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

#include "app/browser_links.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/screen_cursor.h"

class QLineEdit;
class QPushButton;
class QStyleOptionViewItem;
class QToolBox;
class QToolButton;
class QWebEngineView;

namespace ui {
class TTreeCombo;
}

namespace panelvault {

class TBusyAnimation;

inline const QString kHomePageIdent = QStringLiteral("HomePage");
inline constexpr const char* kBrowserCaption = "ZolvBrowser: Comics on the Internet";

// Why the browser cannot start for this user, or nothing when it can:
// `root` whether the process runs as root, `disableSandbox` the value of
// QTWEBENGINE_DISABLE_SANDBOX (null: not set).
std::optional<std::string> BrowserRefusal(bool root, const char* disableSandbox);

class TFormInternet : public QWidget {
public:
    // `settings` and `links` must outlive the window.
    TFormInternet(settings::TRegIniFile& settings, const TBrowserLinks& links);
    ~TFormInternet() override;

    QWidget* WebPanel = nullptr;
    QWebEngineView* PanvoltWeb = nullptr;
    QWidget* NavPanel = nullptr;
    QLineEdit* EditNav = nullptr;
    QPushButton* CmdGo = nullptr;
    ui::TTreeCombo* AddressCombo = nullptr;
    QToolBox* OutlookMenu = nullptr;
    QList<QToolButton*> OutlookListItems;  // the "Companies" group's buttons
    QWidget* ButtonPanel = nullptr;
    QPushButton* CmdHelp = nullptr;
    QPushButton* CmdHome = nullptr;
    QPushButton* CmdBack = nullptr;
    QPushButton* CmdFwd = nullptr;
    QPushButton* CmdRefresh = nullptr;
    QPushButton* CmdStop = nullptr;
    QPushButton* CmdClose = nullptr;
    TBusyAnimation* Animate1 = nullptr;

    void ApplyOptions();
    void URLNavigate(const QString& address);
    void AddressTreeMouseMove(const QPoint& viewportPos);
    void AddressComboCalcNodeAttributes(const QModelIndex& node, QStyleOptionViewItem& option);
    void AddressComboCloseUp(bool changed);
    void AddressComboKeyDown(QKeyEvent& key);
    void CmdGoClick();
    // Enter navigates as "Go!" does and is then used up.
    void EditNavKeyPress(QChar& key);
    void CmdBackClick();
    void CmdFwdClick();
    void CmdRefreshClick();
    void CmdStopClick();
    void CmdHomeClick();
    void CmdCloseClick();
    void CmdHelpClick(bool down);
    // The publisher button `index` (0..14) of the side bar: its site.
    void OutlookListItemsClick(int index);
    void PanvoltWebProgressChange(int progress, int maximum);
    void PanvoltWebNavigateComplete2();
    void FormResize();

    QString HomePage() const;
    // "Panelvault: " and the page's location name.
    QString LocationCaption() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    // The least size at which FormResize shows every control whole.
    QSize MinimumClientSize() const;
    void BuildBookmarks();
    void BuildOutlookMenu();
    void Navigate(const QString& address);

    settings::TRegIniFile& settings_;
    const TBrowserLinks& links_;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

// The window's single instance: opens it (unless BrowserRefusal says why
// not, which is shown instead: then null), or raises the open one.
TFormInternet* ShowFormInternet(settings::TRegIniFile& settings, const TBrowserLinks& links = DefaultBrowserLinks());
TFormInternet* FormInternet();

}  // namespace panelvault
