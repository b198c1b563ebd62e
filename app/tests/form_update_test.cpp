// The price-guide window against a loopback HTTP server: the search
// request as sent, the walk over the result pages and its bounds, the
// failures (no connection, an error status, a redirect loop), the page cut
// at its bound, closing during a request, and the source box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include "app/form_update.h"
#include "app/options.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "testing/http_fixture.h"

namespace panelvault {
namespace {

using testing_support::THttpFixture;
using testing_support::THttpRequest;
using testing_support::THttpResponse;

const char* const kFailure =
    "Connection failed! Unable to contact the Gamma Guide server.\n\rPlease ensure you have a working Internet "
    "connection, and that your proxy server settings are correct.";

// A result page: the title in a "b", a price in a "font", and, when `next`
// is given, the announcement and the link to that page.
QByteArray ResultPage(const QByteArray& title, const QByteArray& price, std::optional<int> next = std::nullopt,
                      const QByteArray& linkTitle = "mighty%20gamma") {
    QByteArray page = "<HTML><BODY><TABLE>\r\n<TR><TD><B>" + title + "</B></TD>\r\n<TD><FONT SIZE=2>" + price +
                      "</FONT></TD></TR>\r\n</TABLE>";
    if (next)
        page += "<FONT>Next Page ...</FONT><A HREF=\"pg_srch_db.cfm?pgtype=cb&amp;skip_count=100&amp;pagenum=" +
                QByteArray::number(*next) + "&amp;title=" + linkTitle + "&amp;records=100\">Next</A>";
    return page + "</BODY></HTML>";
}

class FormUpdateTest : public ::testing::Test {
public:
    FormUpdateTest() : ini_(store_, kSettingsRoot), install_(prompts_) {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        SetSite(server_.Origin());
        ini_.WriteString(options::kSection, price_guide::kNameIdent, "Gamma Guide");
    }

    void SetSite(const QString& site) { ini_.WriteString(options::kSection, price_guide::kSiteIdent, site); }
    TUpdateHost Host() {
        return TUpdateHost{ini_, [this] { return title_; }};
    }
    // Runs a lookup to its end. The bound is for a lookup that never ends: a
    // walk of fifty pages takes over 20 s on a heavily loaded machine.
    void Lookup(TFormUpdate& form) {
        form.CmdUpdateCurrent->click();
        ASSERT_TRUE(testing_support::WaitUntil([&] { return !form.Busy(); }, 180000)) << "the lookup did not end";
    }
    void ExpectIdle(TFormUpdate& form) {
        EXPECT_FALSE(form.Busy());
        EXPECT_TRUE(form.CmdUpdateCurrent->isEnabled());
        EXPECT_TRUE(form.CmdUpdateAll->isEnabled());
        EXPECT_EQ(ui::ScreenCursor(), ui::TCursor::Default);
    }

    THttpFixture server_;
    settings::TSettingsStore store_;
    settings::TRegIniFile ini_;
    ui::TScriptedPrompts prompts_;
    ui::TScopedPrompts install_;
    std::string title_ = "Mighty Gamma, The";
};

TEST_F(FormUpdateTest, TheSearchIsPostedWithTheFixedHeaders) {
    server_.Serve("/pg_srch_db.cfm", ResultPage("Nothing", "none"));
    TFormUpdate form(Host());
    EXPECT_EQ(form.windowTitle(), "Update Data");
    Lookup(form);
    ASSERT_EQ(server_.Requests().size(), 1);
    const THttpRequest& request = server_.Requests().front();
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Target, "/pg_srch_db.cfm?pgtype=cb&skip_count=0&portfolioID=");
    EXPECT_EQ(request.Body,
              "title=Mighty+Gamma%2C+The&issue=&records=100&thumbnails=N&forsale=No"
              "&company=&artist=&writer=&character=&Submit=Begin+Search");
    const QByteArray menu = server_.Origin().toUtf8() + "/pg_srch_menu.cfm?pgtype=cb&comm=comics";
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/3.0 (compatible)");
    EXPECT_EQ(request.Header("Accept"), "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("From"), menu);
    EXPECT_EQ(request.Header("Referer"), menu);
    EXPECT_FALSE(request.HasHeader("Pragma"));
    EXPECT_EQ(form.StatusText(), "Request complete...");
    EXPECT_TRUE(form.Results().isEmpty());
    EXPECT_TRUE(prompts_.Messages().empty());
    ExpectIdle(form);
}

TEST_F(FormUpdateTest, TheWalkFollowsTheAnnouncedPageOnceAndStops) {
    server_.SetResponder([](const THttpRequest& request) -> std::optional<THttpResponse> {
        if (request.Method == "POST") return THttpResponse{200, "text/html", ResultPage("Mighty Gamma", "$1,200.00 (NM)", 2)};
        return THttpResponse{200, "text/html", ResultPage("Mighty Gamma Annual", "$15.00 (VF)")};
    });
    TFormUpdate form(Host());
    Lookup(form);
    ASSERT_EQ(server_.Requests().size(), 2);
    const THttpRequest& page2 = server_.Requests()[1];
    EXPECT_EQ(page2.Method, "GET");
    EXPECT_EQ(page2.Target,
              "/pg_srch_db.cfm?pgtype=cb&skip_count=100&pagenum=2&title=mighty%20gamma&records=100&thumbnails=N");
    EXPECT_EQ(page2.Header("User-Agent"), "Mozilla/3.0 (compatible)");
    EXPECT_EQ(form.Results(), QStringList({"mighty gamma", "$1200.00nm", "mighty gamma annual", "$15.00vf"}));
    EXPECT_EQ(form.Page(), 2);
    ExpectIdle(form);

    // The same title again lists its results once, not twice.
    server_.ClearRequests();
    Lookup(form);
    EXPECT_EQ(server_.Requests().size(), 2);
    EXPECT_EQ(form.Results(), QStringList({"mighty gamma", "$1200.00nm", "mighty gamma annual", "$15.00vf"}));
}

TEST_F(FormUpdateTest, ASiteThatAlwaysAnnouncesMoreIsReadUpToTheBound) {
    server_.SetResponder([](const THttpRequest& request) -> std::optional<THttpResponse> {
        const QUrlQuery query(QUrl::fromEncoded("http://x" + request.Target));
        const int page = request.Method == "POST" ? 1 : query.queryItemValue("pagenum").toInt();
        return THttpResponse{200, "text/html", ResultPage("Mighty Gamma", "$1", page + 1)};
    });
    TFormUpdate form(Host());
    Lookup(form);
    EXPECT_EQ(server_.Requests().size(), 1 + price_guide::kMaxFurtherPages);
    EXPECT_EQ(form.Page(), 1 + price_guide::kMaxFurtherPages);
    EXPECT_EQ(server_.Requests().back().Target.contains("&pagenum=51&"), true);
    ExpectIdle(form);
}

TEST_F(FormUpdateTest, ALinkWhoseTitleHoldsALineBreakEndsTheWalk) {
    server_.Serve("/pg_srch_db.cfm", ResultPage("Mighty Gamma", "$1", 2, "gamma%0D%0AX-Injected:%201"));
    TFormUpdate form(Host());
    Lookup(form);
    EXPECT_EQ(server_.Requests().size(), 1);
    EXPECT_EQ(form.Results(), QStringList({"mighty gamma", "$1"}));
    ExpectIdle(form);
}

TEST_F(FormUpdateTest, AFailedConnectionShowsTheMessageAndEndsTheLookup) {
    struct TCase {
        const char* Name;
        std::function<void(FormUpdateTest&)> Arrange;
        int Requests;
    };
    const TCase cases[] = {
        {"a closed port",
         [](FormUpdateTest& t) { t.SetSite(QStringLiteral("http://127.0.0.1:%1").arg(THttpFixture::ClosedPort())); },
         0},
        {"a silent server", [](FormUpdateTest& t) { t.server_.SetResponder([](const THttpRequest&) { return std::nullopt; }); }, 1},
        {"no address set", [](FormUpdateTest& t) { t.SetSite(""); }, 0},
        {"an address that is not scheme and host", [](FormUpdateTest& t) { t.SetSite(t.server_.Url("/x")); }, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetSite(server_.Origin());
        server_.SetResponder([](const THttpRequest&) { return THttpResponse{200, "text/html", "<b>gamma</b>"}; });
        server_.ClearRequests();
        prompts_.Clear();
        c.Arrange(*this);
        TFormUpdate form(Host());
        form.SetTransferTimeout(300);
        Lookup(form);
        EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kFailure});
        EXPECT_EQ(form.StatusText(), "Connection failed...");
        EXPECT_TRUE(form.Results().isEmpty());
        EXPECT_EQ(server_.Requests().size(), c.Requests);
        ExpectIdle(form);
    }
}

// A server that answers, but with an error status, is not a connection
// failure: the message says what the server answered.
TEST_F(FormUpdateTest, AnErrorStatusSaysTheServerAnsweredWithAnError) {
    for (const int status : {500, 404, 503}) {
        SCOPED_TRACE(status);
        server_.SetResponder([status](const THttpRequest&) { return THttpResponse{status, "text/html", "<b>gamma</b>"}; });
        server_.ClearRequests();
        prompts_.Clear();
        TFormUpdate form(Host());
        Lookup(form);
        ASSERT_EQ(prompts_.Messages(),
                  std::vector<std::string>{"The Gamma Guide server answered with an error (HTTP " + std::to_string(status) +
                                           " Error).\nThe lookup stopped: try again later, or check the guide's address "
                                           "(Options\\PriceGuideSite)."});
        EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Error);
        EXPECT_EQ(form.StatusText(), QStringLiteral("Server error %1...").arg(status));
        EXPECT_TRUE(form.Results().isEmpty());
        EXPECT_EQ(server_.Requests().size(), 1);
        ExpectIdle(form);
    }
}

// Redirects are followed a few times: a chain that ends reaches its page,
// a loop stops and says so. The HTTP client may send one hop twice, on two
// connections at once (more often on a loaded machine), so each hop is
// answered from its own address, not from how many requests came before,
// and the hops asked for are counted rather than the requests. Each case
// has a server of its own: a late copy of the last case's hop cannot reach
// the next.
TEST_F(FormUpdateTest, RedirectsStopAfterAFew) {
    struct TCase {
        const char* Name;
        int Redirects;  // before the result page; -1 for ever
        int Hops;       // the search and every address it was sent on to
        QStringList Results;
        std::vector<std::string> Messages;
    };
    const TCase cases[] = {
        {"two to the page", 2, 3, {"mighty gamma", "$3"}, {}},
        {"as many as allowed", price_guide::kMaxRedirects, price_guide::kMaxRedirects + 1, {"mighty gamma", "$3"}, {}},
        {"a loop", -1, price_guide::kMaxRedirects + 1, {},
         {"The Gamma Guide server sent the request on more than 5 times.\nThe lookup stopped: check the guide's "
          "address (Options\\PriceGuideSite)."}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpFixture server;
        SetSite(server.Origin());
        server.SetResponder([&c](const THttpRequest& request) {
            // The search is hop 0; hop N sends the request on to hop N + 1.
            const int hop = QUrlQuery(QUrl::fromEncoded("http://x" + request.Target)).queryItemValue("hop").toInt();
            if (c.Redirects >= 0 && hop >= c.Redirects) return THttpResponse{200, "text/html", ResultPage("Mighty Gamma", "$3")};
            return THttpResponse{302, "text/html", "", {"Location: /pg_srch_db.cfm?hop=" + QByteArray::number(hop + 1)}};
        });
        prompts_.Clear();
        TFormUpdate form(Host());
        Lookup(form);
        QList<QByteArray> hops;
        for (const THttpRequest& request : server.Requests())
            if (!hops.contains(request.Target)) hops.append(request.Target);
        EXPECT_EQ(hops.size(), c.Hops) << hops.join(' ').toStdString();
        EXPECT_EQ(form.Results(), c.Results);
        EXPECT_EQ(prompts_.Messages(), c.Messages);
        EXPECT_EQ(form.StatusText(), c.Messages.empty() ? "Request complete..." : "Too many redirects...");
        ExpectIdle(form);
    }
}

TEST_F(FormUpdateTest, ALargeResponseIsReadUpToItsBoundAndTheStatusLineSaysSo) {
    QByteArray page = ResultPage("Mighty Gamma", "$2");
    page += QByteArray(price_guide::kMaxResponseBytes, ' ') + "<b>mighty gamma beyond</b>";
    server_.Serve("/pg_srch_db.cfm", page);
    TFormUpdate form(Host());
    Lookup(form);
    EXPECT_EQ(form.Results(), QStringList({"mighty gamma", "$2"}));
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_EQ(form.StatusText(), "Request complete... page 1 was cut at 8 MiB");
    ExpectIdle(form);

    server_.Serve("/pg_srch_db.cfm", ResultPage("Mighty Gamma", "$2"));
    Lookup(form);
    EXPECT_EQ(form.StatusText(), "Request complete...") << "the next lookup starts afresh";
}

TEST_F(FormUpdateTest, CloseDuringARequestAbortsIt) {
    server_.SetResponder([](const THttpRequest&) { return std::nullopt; });
    TFormUpdate& form = ShowFormUpdate(Host());
    QPointer<TFormUpdate> watch(&form);
    form.CmdUpdateCurrent->click();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return server_.Requests().size() == 1; }, 10000));
    EXPECT_TRUE(form.Busy());
    EXPECT_FALSE(form.CmdUpdateCurrent->isEnabled());
    EXPECT_FALSE(form.CmdUpdateAll->isEnabled());
    form.CmdCancel->click();
    EXPECT_EQ(FormUpdate(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull()) << "closing frees the window";
    EXPECT_TRUE(testing_support::WaitUntil([&] { return server_.OpenConnections() == 0; }, 10000)) << "the connection is dropped";
    QTest::qWait(50);
    EXPECT_TRUE(prompts_.Messages().empty()) << "an abort is no failure";
    EXPECT_EQ(ui::ScreenCursor(), ui::TCursor::Default);
}

TEST_F(FormUpdateTest, TheLongBoxSnapsBackToTheGuide) {
    TFormUpdate form(Host());
    EXPECT_EQ(form.ComboSrc->count(), 2);
    EXPECT_EQ(form.ComboSrc->itemText(0), "The Long Box");
    EXPECT_EQ(form.ComboSrc->itemText(1), "Gamma Guide");
    EXPECT_EQ(form.ComboSrc->currentIndex(), 1);
    form.ComboSrc->setCurrentIndex(0);
    form.ComboSrcChange();
    EXPECT_EQ(form.ComboSrc->currentIndex(), 1);
    // Were it left on the other source, nothing would be sent.
    form.ComboSrc->setCurrentIndex(0);
    form.CmdUpdateCurrentClick();
    EXPECT_FALSE(form.Busy());
    EXPECT_TRUE(server_.Requests().isEmpty());
}

}  // namespace
}  // namespace panelvault
