#pragma once
// TFormUpdate ("Update Data"): looks the main window's current title up in
// the online price guide and lists the titles and prices found. It posts
// the guide's search form, then follows the "next page" links of the
// result pages (price_guide.h reads them). Nothing is written anywhere:
// the results are only shown.
//
// HTTP runs asynchronously on the event loop; the update buttons are
// disabled while a request runs, and closing the window aborts it. A
// failed request (no address set, no route, refused, no data for the
// transfer timeout) shows the connection message and ends the walk; an
// error status says the server answered with an error, and more redirects
// than kMaxRedirects say so. A page cut at its size bound is named in the
// status line at the end of the walk.
#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/price_guide.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/screen_cursor.h"

class QComboBox;
class QLabel;
class QListWidget;
class QNetworkAccessManager;
class QNetworkRequest;
class QPushButton;
class QStatusBar;

namespace panelvault {

class TBusyAnimation;

// What the window needs of the running program: its settings and the
// title selected in the main window (UTF-8). Must outlive the window.
struct TUpdateHost {
    settings::TRegIniFile& Settings;
    std::function<std::string()> CurrentTitle;
};

class TFormUpdate : public QWidget {
public:
    static constexpr int kTransferTimeoutMs = 30000;
    static constexpr int kSourceLongBox = 0;
    static constexpr int kSourceGuide = 1;

    explicit TFormUpdate(TUpdateHost host);
    ~TFormUpdate() override;

    QComboBox* ComboSrc = nullptr;
    QLabel* SourceLogo = nullptr;
    QListWidget* TitleList = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel = nullptr;  // the status bar's one panel
    QPushButton* CmdUpdateCurrent = nullptr;
    QPushButton* CmdUpdateAll = nullptr;  // no action of its own
    QPushButton* CmdCancel = nullptr;
    QPushButton* CmdHelp = nullptr;       // no action of its own
    TBusyAnimation* Animate1 = nullptr;  // hidden

    void ApplyOptions();
    void ComboSrcChange();
    void CmdUpdateCurrentClick();
    void CmdCancelClick();

    // No data for this long fails a request (tests shorten it).
    void SetTransferTimeout(int ms) { transferTimeoutMs_ = ms; }
    // True while a request runs.
    bool Busy() const { return reply_ != nullptr; }
    // The page number of the walk and the status text shown.
    int Page() const { return page_; }
    QString StatusText() const;
    QStringList Results() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class TRequestKind { Search, Page };

    void FormCreate();
    void GetNextPage(int page, const QByteArray& title);
    void Send(TRequestKind kind, const QNetworkRequest& request, const QByteArray* body);
    void RequestFinished();
    void ConnectionFailed();
    // The request ended without a page: `message` in an error box, `status`
    // in the status line, and the walk ends.
    void RequestFailed(const std::string& message, const QString& status);
    void ParseResponse(const QByteArray& response);
    void EndWalk();
    void SetButtons(bool enabled);
    void SetStatus(const QString& text);
    QString SourceText() const;
    void AbortRequest();

    // The HTTP client's progress, as status texts.
    void HTTPClientSendBegin();
    void HTTPClientSendData(qint64 sent);
    void HTTPClientSendEnd();
    void HTTPClientDocBegin();
    void HTTPClientDocData(qint64 received);
    void HTTPClientDocEnd();

    TUpdateHost host_;
    QNetworkAccessManager* http_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray response_;
    bool truncated_ = false;  // the response passed its size bound and was cut there
    QList<int> cutPages_;     // the walk's pages cut at the bound
    bool docBegun_ = false;
    std::optional<price_guide::TSite> site_;
    QString title_;  // the title of this lookup
    int page_ = 1;
    int furtherPages_ = 0;
    qint64 bytesSent_ = 0;
    qint64 bytesReceived_ = 0;
    int transferTimeoutMs_ = kTransferTimeoutMs;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

// The window's single instance: opens it, or raises the open one.
TFormUpdate& ShowFormUpdate(const TUpdateHost& host);
TFormUpdate* FormUpdate();

}  // namespace panelvault
