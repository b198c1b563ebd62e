// The main window's two Internet commands: the price-guide lookup of the
// current title (its menu stays hidden) and the browser, which as root
// without the user's sandbox switch says why it cannot open.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QNetworkProxy>
#include <QPushButton>

#include <stdlib.h>
#include <unistd.h>

#include "app/form_internet.h"
#include "app/form_update.h"
#include "app/main_form.h"
#include "app/options.h"
#include "collection_fixture.h"
#include "testing/http_fixture.h"

namespace panelvault {
namespace {

class MainFormInternetTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        {
            auto titles = OpenTable("books.dat", "Stats");
            AddRecord(*titles, {{"Books", "Mighty Gamma, The"}, {"Volume", "1"}, {"Publisher", "DC"}});
        }
        form_ = std::make_unique<TMainForm>();
        form_->ComicData().SetDirectory(dir_.Dir());
        form_->OpenTables();
    }
    void TearDown() override {
        form_.reset();
        CollectionTest::TearDown();
    }

    QAction* Command(QMenu* menu, const QString& caption) {
        for (QAction* action : menu->actions())
            if (QString(action->text()).remove('&') == caption) return action;
        return nullptr;
    }

    std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormInternetTest, TheHiddenMenuLooksUpTheCurrentTitle) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    testing_support::THttpFixture server;
    server.Serve("/pg_srch_db.cfm", "<b>Mighty Gamma</b><font>$3.00</font>");
    form_->Settings().WriteString(options::kSection, price_guide::kSiteIdent, server.Origin());

    EXPECT_FALSE(form_->MenuInternet->menuAction()->isVisible());
    QAction* update = Command(form_->MenuInternet, "Update Price Data...");
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(update->isEnabled());
    update->trigger();
    TFormUpdate* window = FormUpdate();
    ASSERT_NE(window, nullptr);
    window->CmdUpdateCurrent->click();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !window->Busy(); }, 20000));
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_TRUE(server.Requests().front().Body.startsWith("title=Mighty+Gamma%2C+The&"));
    EXPECT_EQ(window->Results(), QStringList({"mighty gamma", "$3.00"}));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainFormInternetTest, AsRootTheBrowserSaysWhyItDoesNotOpen) {
    QAction* browser = Command(form_->MenuView, "Internet Browser...");
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isEnabled());
    EXPECT_TRUE(form_->LockedTools[2]->isEnabled());
    EXPECT_EQ(form_->LockedTools[2]->objectName(), "CmdInternet");
    if (geteuid() != 0 || getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr)
        GTEST_SKIP() << "the browser would start here; its own test program covers it";
    browser->trigger();
    form_->LockedTools[2]->trigger();
    EXPECT_EQ(FormInternet(), nullptr);
    ASSERT_EQ(prompts_.Messages().size(), 2u);
    EXPECT_EQ(prompts_.Messages()[0], *BrowserRefusal(true, nullptr));
}

}  // namespace
}  // namespace panelvault
