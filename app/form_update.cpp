/*
 * Looks up the current title at a price guide site over HTTP and lists the result lines in a
 * single, non-modal window. CmdUpdateCurrentClick resets the walk and posts a search; each
 * finished reply goes through RequestFinished to ParseResponse, which asks for the next page with
 * GetNextPage until the guide gives no next page or kMaxFurtherPages further pages were fetched.
 * Send builds every request and wires the reply's signals to the HTTPClient handlers, which only
 * write the status bar. The walk shares reply_, response_, page_, furtherPages_, cutPages_ and the
 * saved cursor, and each way out of it either ends in EndWalk, which enables the buttons, or in
 * ConnectionFailed.
 */
#include "app/form_update.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/busy_animation.h"
#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "app/neutral_icon.h"
#include "app/options.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/windows/single_window.h"

namespace panelvault {
namespace {

ui::TSingleWindow<TFormUpdate>& Instance() {
    static ui::TSingleWindow<TFormUpdate> instance;
    return instance;
}

// Used for both the logo label's fixed size and the size of the icon drawn for it.
constexpr int kLogoSize = 32;

}  // namespace

TFormUpdate& ShowFormUpdate(const TUpdateHost& host) {
    return Instance().Show([&host] { return new TFormUpdate(host); });
}

TFormUpdate* FormUpdate() { return Instance().Get(); }

TFormUpdate::TFormUpdate(TUpdateHost host) : QWidget(nullptr, Qt::Window), host_(std::move(host)) {
    setObjectName("FormUpdate");
    setWindowTitle("Update Data");

    auto* source = new QGroupBox("Source", this);
    auto* sourceLayout = new QHBoxLayout(source);
    ComboSrc = new QComboBox(source);
    ComboSrc->setObjectName("ComboSrc");
    ComboSrc->addItems({"The Long Box", price_guide::ReadSiteName(host_.Settings)});
    SourceLogo = new QLabel(source);
    SourceLogo->setFixedSize(kLogoSize, kLogoSize);
    sourceLayout->addWidget(ComboSrc, 1);
    sourceLayout->addWidget(SourceLogo);

    TitleList = new QListWidget(this);
    TitleList->setObjectName("TitleList");
    CmdUpdateCurrent = new QPushButton("&Update Current Title", this);
    CmdUpdateAll = new QPushButton("Update &All Titles", this);
    CmdCancel = new QPushButton("&Close", this);
    CmdHelp = new QPushButton("&Help", this);
    Animate1 = new TBusyAnimation(this);
    Animate1->hide();
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {CmdUpdateCurrent, CmdUpdateAll, CmdCancel, CmdHelp}) buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(Animate1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel = new QLabel(StatusBar1);
    StatusBar1->addWidget(StatusPanel, 1);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(source);
    left->addWidget(TitleList, 1);
    body->addLayout(left, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(StatusBar1);
    resize(520, 400);

    http_ = new QNetworkAccessManager(this);

    // activated fires only on a user's choice, not on setCurrentIndex, so ComboSrcChange is called
    // directly in FormCreate.
    connect(ComboSrc, &QComboBox::activated, this, [this] { RunHandler([this] { ComboSrcChange(); }); });
    connect(CmdUpdateCurrent, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdUpdateCurrentClick(); }); });
    connect(CmdCancel, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdCancelClick(); }); });
    SetDialogKeys(*this, nullptr, CmdCancel);
    FormCreate();
}

// A reply still running is aborted and detached from the window before it is destroyed.
TFormUpdate::~TFormUpdate() { AbortRequest(); }

void TFormUpdate::FormCreate() {
    ApplyOptions();
    Animate1->hide();
    ComboSrc->setCurrentIndex(kSourceGuide);
    ComboSrcChange();
}

void TFormUpdate::ApplyOptions() {
    // The results are a list box, which keeps the form's font.
    ApplyFontOptions(*this, host_.Settings, ui::ControlClasses<QComboBox>());
}

void TFormUpdate::ComboSrcChange() {
    // Only the price guide is served.
    if (ComboSrc->currentIndex() != kSourceGuide) ComboSrc->setCurrentIndex(kSourceGuide);
    SourceLogo->setPixmap(NeutralIcon(SourceText(), kLogoSize));
}

QString TFormUpdate::SourceText() const { return ComboSrc->currentText(); }

QString TFormUpdate::StatusText() const { return StatusPanel->text(); }

QStringList TFormUpdate::Results() const {
    QStringList lines;
    for (int row = 0; row < TitleList->count(); ++row) lines.append(TitleList->item(row)->text());
    return lines;
}

void TFormUpdate::SetStatus(const QString& text) { StatusPanel->setText(text); }

void TFormUpdate::SetButtons(bool enabled) {
    CmdUpdateCurrent->setEnabled(enabled);
    CmdUpdateAll->setEnabled(enabled);
}

void TFormUpdate::CmdUpdateCurrentClick() {
    // A second click while a request is running does nothing.
    if (ComboSrc->currentIndex() != kSourceGuide || Busy()) return;
    TitleList->clear();
    page_ = 1;
    furtherPages_ = 0;
    cutPages_.clear();
    // The byte counts are per request and are reset again for every page.
    bytesSent_ = bytesReceived_ = 0;
    savedCursor_ = ui::ScreenCursor();
    ui::SetScreenCursor(ui::TCursor::HourGlass);

    const std::string title = host_.CurrentTitle();
    title_ = QString::fromStdString(title);
    site_ = price_guide::ReadSite(host_.Settings);
    SetButtons(false);
    SetStatus("Sending query...");
    // Without a guide site nothing is sent and the walk ends as if the site could not be reached.
    if (!site_) {
        // No guide set: nothing is sent, as when it cannot be reached.
        ConnectionFailed();
        EndWalk();
        return;
    }
    // The search is a form post; the later pages are plain gets.
    QNetworkRequest request(site_->SearchUrl());
    request.setHeader(QNetworkRequest::ContentTypeHeader, price_guide::kFormContentType);
    const QByteArray body = price_guide::SearchFormBody(title);
    Send(TRequestKind::Search, request, &body);
}

void TFormUpdate::GetNextPage(int page, const QByteArray& title) {
    bytesSent_ = bytesReceived_ = 0;
    ui::SetScreenCursor(ui::TCursor::HourGlass);
    SetStatus("Fetching page " + QString::number(page) + "...");
    SetButtons(false);
    // site_ is the one read when the walk began, so every page comes from the same guide.
    Send(TRequestKind::Page, QNetworkRequest(site_->PageUrl(page, title)), nullptr);
}

void TFormUpdate::Send(TRequestKind kind, const QNetworkRequest& base, const QByteArray* body) {
    QNetworkRequest request(base);
    request.setHeader(QNetworkRequest::UserAgentHeader, price_guide::kUserAgent);
    request.setRawHeader("Accept", price_guide::kAccept);
    request.setRawHeader("From", site_->MenuAddress());
    request.setRawHeader("Referer", site_->MenuAddress());
    request.setTransferTimeout(transferTimeoutMs_);
    request.setMaximumRedirectsAllowed(price_guide::kMaxRedirects);
    // Each request starts with an empty buffer and cleared flags, so one page's state never
    // reaches the next.
    response_.clear();
    truncated_ = docBegun_ = false;
    // body must be non-null for a search; pages pass none.
    reply_ = kind == TRequestKind::Search ? http_->post(request, *body) : http_->get(request);
    QNetworkReply* reply = reply_;
    HTTPClientSendBegin();
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0) HTTPClientSendData(sent);
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] { HTTPClientSendEnd(); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { HTTPClientDocBegin(); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > 0) HTTPClientDocData(received);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Reads at most the room left under the bound; for example with room for 100 bytes and 150
        // available, 100 are read, 50 remain, and the reply is aborted.
        const qint64 room = price_guide::kMaxResponseBytes - response_.size();
        response_ += reply->read(room);
        if (reply->bytesAvailable() > 0) {
            // Past the bound: the page is read up to it, the rest is not fetched.
            truncated_ = true;
            // The abort ends the reply with an error, which RequestFinished lets through because
            // truncated_ is set.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this] { RunHandler([this] { RequestFinished(); }); });
}

void TFormUpdate::RequestFinished() {
    QNetworkReply* reply = reply_;
    // Cleared first so AbortRequest and the destructor see no running reply; deleteLater keeps the
    // reply usable until this handler returns.
    reply_ = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    const QString guide = ComboSrc->itemText(kSourceGuide);
    // A reply without an HTTP status gives 0 here and falls through to the error checks below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        const QString answer = "HTTP " + QString::number(status) + (reason.isEmpty() ? "" : " " + reason);
        RequestFailed(("The " + guide + " server answered with an error (" + answer +
                       ").\nThe lookup stopped: try again later, or check the guide's address (Options\\PriceGuideSite).")
                          .toStdString(),
                      "Server error " + QString::number(status) + "...");
        return;
    }
    if (reply->error() == QNetworkReply::TooManyRedirectsError) {
        RequestFailed(("The " + guide + " server sent the request on more than " +
                       QString::number(price_guide::kMaxRedirects) +
                       " times.\nThe lookup stopped: check the guide's address (Options\\PriceGuideSite).")
                          .toStdString(),
                      "Too many redirects...");
        return;
    }
    // Only errors not caused by the cut count as a lost connection.
    if (reply->error() != QNetworkReply::NoError && !truncated_) {
        ConnectionFailed();
        EndWalk();
        return;
    }
    // A cut page is recorded for the final status; otherwise the bytes not yet taken by readyRead
    // are added, still under the bound.
    if (truncated_)
        cutPages_.append(page_);
    else
        response_ += reply->read(price_guide::kMaxResponseBytes - response_.size());
    HTTPClientDocEnd();
    ui::SetScreenCursor(savedCursor_);
    ParseResponse(response_);
}

void TFormUpdate::ConnectionFailed() {
    ui::Prompts().Error("Connection failed! Unable to contact the " + ComboSrc->itemText(kSourceGuide).toStdString() +
                        " server.\n\rPlease ensure you have a working Internet connection, and that your proxy server "
                        "settings are correct.");
    SetStatus("Connection failed...");
    SetButtons(true);
    ui::SetScreenCursor(savedCursor_);
}

void TFormUpdate::RequestFailed(const std::string& message, const QString& status) {
    ui::Prompts().Error(message);
    SetStatus(status);
    ui::SetScreenCursor(savedCursor_);
    EndWalk();
}

void TFormUpdate::ParseResponse(const QByteArray& response) {
    const price_guide::TPageResult result =
        price_guide::ParseData(price_guide::PageText(response), title_, page_);
    TitleList->addItems(result.Lines);
    // The first page plus at most kMaxFurtherPages further ones are fetched; page_ becomes the
    // page the guide named.
    if (result.NextPage && furtherPages_ < price_guide::kMaxFurtherPages) {
        ++furtherPages_;
        page_ = *result.NextPage;
        GetNextPage(page_, result.NextTitle);
        return;
    }
    if (!cutPages_.isEmpty()) {
        QStringList pages;
        for (const int page : cutPages_) pages.append(QString::number(page));
        // For cut pages 2 and 5 the status reads "pages 2, 5 were cut at" the bound in whole MiB;
        // without cut pages it stays "Request complete...".
        SetStatus("Request complete... " + QString(cutPages_.size() == 1 ? "page " : "pages ") + pages.join(", ") +
                  (cutPages_.size() == 1 ? " was" : " were") + " cut at " +
                  QString::number(price_guide::kMaxResponseBytes / (1024 * 1024)) + " MiB");
    }
    EndWalk();
}

// Re-enables the buttons only; the cursor is restored by the paths that end the request.
void TFormUpdate::EndWalk() { SetButtons(true); }

void TFormUpdate::CmdCancelClick() { close(); }

void TFormUpdate::closeEvent(QCloseEvent* event) {
    AbortRequest();
    event->accept();
}

void TFormUpdate::AbortRequest() {
    // Nothing to do when no request is running.
    if (reply_ == nullptr) return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    // Its handlers must not run on a window that is going.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    // The cursor set for the walk is put back, as on a normal end.
    ui::SetScreenCursor(savedCursor_);
}

void TFormUpdate::HTTPClientSendBegin() { SetStatus("Sending request to " + SourceText() + "..."); }

// The count is the running total of bytes sent, not the size of one chunk.
void TFormUpdate::HTTPClientSendData(qint64 sent) {
    bytesSent_ = sent;
    SetStatus("Sending request to " + SourceText() + "... " + QString::number(bytesSent_) + " bytes");
}

void TFormUpdate::HTTPClientSendEnd() { SetStatus("Request sent..."); }

void TFormUpdate::HTTPClientDocBegin() {
    // metaDataChanged may come more than once for a reply; this message is written once per
    // request.
    if (docBegun_) return;
    docBegun_ = true;
    SetStatus("Receiving data from " + SourceText() + "... ");
}

// The running total of bytes received for this request.
void TFormUpdate::HTTPClientDocData(qint64 received) {
    bytesReceived_ = received;
    SetStatus("Receiving data from " + SourceText() + "... " + QString::number(bytesReceived_) + " bytes");
}

void TFormUpdate::HTTPClientDocEnd() { SetStatus("Request complete..."); }

}  // namespace panelvault
