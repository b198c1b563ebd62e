// The built-in browser on two pages of a loopback server. Every case uses
// the one window (each start of the web engine costs seconds), so the
// cases run in order and each leaves the window on a page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include <memory>

#include "app/busy_animation.h"
#include "app/form_internet.h"
#include "app/options.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "platform/ui/tree_combo.h"
#include "testing/http_fixture.h"
#include "testing/test_outcome.h"

namespace panelvault {
namespace {

using testing_support::THttpFixture;

constexpr int kLoadMs = 30000;

// State that every case shares and that outlives each test: it is built once in SetUpTestSuite and
// deleted in TearDownTestSuite. Store is declared before Ini, so it is constructed first and
// destroyed last, because Ini is built on top of it.
struct TShared {
    THttpFixture Server;
    settings::TSettingsStore Store;
    settings::TRegIniFile Ini{Store, kSettingsRoot};
    TBrowserLinks Links;
    // Created lazily by Form() and reset to null by the last case once the window has freed
    // itself.
    TFormInternet* Form = nullptr;
};
// A raw global rather than a fixture member, because gtest builds a new fixture object for each
// case while the server, settings and window must survive between cases.
TShared* gShared = nullptr;

// Every bookmark and button leads to one of the server's pages, named
// after the entry.
TBrowserLinks LoopbackLinks(THttpFixture& server) {
    // Builds a link set with the same group names and counts as the program's own set, but every
    // address points at this server.
    TBrowserLinks links;
    const std::pair<const char*, int> groups[] = {
        {"Comic Publishers", 18}, {"Creators", 5}, {"Resources", 31}, {"Conventions", 20}};
    for (const auto& [name, count] : groups) {
        TBookmarkGroup group{name, {}};
        for (int i = 0; i < count; ++i) {
            const QString entry = QStringLiteral("%1 %2").arg(name).arg(i);
            // Spaces in a group name become underscores in the path, so entry 2 of "Creators" is
            // served at /bookmark/Creators/2 with the caption "Creators 2".
            const QByteArray path = "/bookmark/" + QByteArray(name).replace(' ', '_') + "/" + QByteArray::number(i);
            server.Serve(path, testing_support::TitledPage(entry));
            group.Entries.push_back({entry, server.Url(QString::fromUtf8(path))});
        }
        links.Bookmarks.push_back(group);
    }
    // Fifteen publisher buttons, where "Publisher 7" is served at /publisher/7.
    for (int i = 0; i < 15; ++i) {
        const QString name = QStringLiteral("Publisher %1").arg(i);
        const QByteArray path = "/publisher/" + QByteArray::number(i);
        server.Serve(path, testing_support::TitledPage(name));
        links.Publishers.push_back({name, server.Url(QString::fromUtf8(path))});
    }
    return links;
}

class FormInternetTest : public ::testing::Test {
protected:
    // Registers every page before the form exists, so the first navigation never reaches an
    // unserved path.
    static void SetUpTestSuite() {
        gShared = new TShared;
        gShared->Server.Serve("/home", testing_support::TitledPage("Home Page"));
        gShared->Server.Serve("/one", testing_support::TitledPage("Page One", "<p>one</p>"));
        gShared->Server.Serve("/two", testing_support::TitledPage("Page Two", "<p>two</p>"));
        gShared->Links = LoopbackLinks(gShared->Server);
        // Writes the home address into the settings before the window is first shown, so the
        // window opens on /home.
        gShared->Ini.WriteString(options::kSection, kHomePageIdent, gShared->Server.Url("/home"));
    }
    // Frees the window if a case left it alive, then flushes deferred deletions so that objects
    // queued with deleteLater go while the server and settings still exist.
    static void TearDownTestSuite() {
        if (gShared->Form != nullptr) {
            delete gShared->Form;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        delete gShared;
        gShared = nullptr;
    }

    TFormInternet& Form() {
        // Creates and shows the window on first use. After CloseFreesTheWindow has cleared Form,
        // the next call would open a fresh one.
        if (gShared->Form == nullptr) gShared->Form = ShowFormInternet(gShared->Ini, gShared->Links);
        return *gShared->Form;
    }
    THttpFixture& Server() { return gShared->Server; }
    ::testing::AssertionResult CaptionBecomes(const QString& caption) {
        // Polls the caption for up to kLoadMs. On a timeout, the failure message shows the caption
        // actually reached.
        if (testing_support::WaitUntil([&] { return Form().windowTitle() == caption; }, kLoadMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "caption \"" << Form().windowTitle().toStdString() << "\", not \""
                                             << caption.toStdString() << "\"";
    }
};

// The first argument marks the root case and the second is the sandbox variable's value. Only the
// root case with the variable unset (null) yields a refusal, and the refusal's text names the
// variable.
TEST(BrowserRefusalTest, RootNeedsTheSandboxSwitchedOffByTheUser) {
    EXPECT_FALSE(BrowserRefusal(false, nullptr));
    EXPECT_FALSE(BrowserRefusal(false, "1"));
    EXPECT_FALSE(BrowserRefusal(true, "1"));
    EXPECT_FALSE(BrowserRefusal(true, ""));
    const std::optional<std::string> refusal = BrowserRefusal(true, nullptr);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("QTWEBENGINE_DISABLE_SANDBOX"), std::string::npos);
}

// Checks the program's built-in links, not the loopback ones. Every bookmark address must parse in
// strict mode and use https.
TEST(BrowserLinksTest, TheProgramCarriesFourBookmarkGroupsAndFifteenPublishers) {
    const TBrowserLinks& links = DefaultBrowserLinks();
    ASSERT_EQ(links.Bookmarks.size(), 4u);
    const std::pair<const char*, std::size_t> expected[] = {
        {"Comic Publishers", 18}, {"Creators", 5}, {"Resources", 31}, {"Conventions", 20}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(links.Bookmarks[i].Name, expected[i].first);
        EXPECT_EQ(links.Bookmarks[i].Entries.size(), expected[i].second) << expected[i].first;
        for (const TBrowserLink& entry : links.Bookmarks[i].Entries)
            EXPECT_TRUE(QUrl(entry.Address, QUrl::StrictMode).isValid() && entry.Address.startsWith("https://"))
                << entry.Address.toStdString();
    }
    EXPECT_EQ(links.Publishers.size(), 15u);
}

// The first case to call Form(), so it pays for starting the web engine.
TEST_F(FormInternetTest, TheHomePageLoadsAndNamesTheWindow) {
    TFormInternet& form = Form();
    EXPECT_EQ(FormInternet(), &form);
    EXPECT_EQ(form.property("helpContext").toInt(), 210);
    EXPECT_TRUE(CaptionBecomes("Panelvault: Home Page"));
    EXPECT_EQ(form.EditNav->text(), Server().Url("/home"));
    EXPECT_FALSE(form.Animate1->isVisible()) << "hidden once the page is complete";
    // A second show call returns the existing window instead of building another.
    EXPECT_EQ(ShowFormInternet(gShared->Ini, gShared->Links), &form) << "one instance";
}

TEST_F(FormInternetTest, EnterInTheAddressEditNavigatesAsGoDoes) {
    TFormInternet& form = Form();
    form.EditNav->setText(Server().Url("/one"));
    QTest::keyClick(form.EditNav, Qt::Key_Return);
    // The caption switches to "Loading..." at once, before any page arrives.
    EXPECT_EQ(form.windowTitle(), "Panelvault: Loading...");
    EXPECT_TRUE(CaptionBecomes("Panelvault: Page One"));
    EXPECT_EQ(form.EditNav->text(), Server().Url("/one"));

    form.EditNav->setText(Server().Url("/two"));
    form.CmdGo->click();
    EXPECT_EQ(form.windowTitle(), "Panelvault: Loading...");
    EXPECT_TRUE(CaptionBecomes("Panelvault: Page Two"));
    EXPECT_FALSE(form.Animate1->isVisible());
}

TEST_F(FormInternetTest, BackAndForwardWalkTheHistory) {
    TFormInternet& form = Form();
    // Relies on the previous case having left the window on Page Two, so that Back has a page to
    // return to.
    ASSERT_TRUE(CaptionBecomes("Panelvault: Page Two"));
    form.CmdBack->click();
    EXPECT_TRUE(CaptionBecomes("Panelvault: Page One"));
    form.CmdFwd->click();
    EXPECT_TRUE(CaptionBecomes("Panelvault: Page Two"));
    form.CmdHome->click();
    EXPECT_EQ(form.windowTitle(), "Panelvault: Loading...");
    EXPECT_TRUE(CaptionBecomes("Panelvault: Home Page"));
}

// Calls the progress handler directly instead of waiting for a real load, so each state is checked
// without timing.
TEST_F(FormInternetTest, TheAnimationFollowsTheLoadProgress) {
    TFormInternet& form = Form();
    // The window must be shown for isVisible on the animation to report true.
    form.show();
    form.PanvoltWebProgressChange(50, 100);
    EXPECT_TRUE(form.Animate1->isVisible());
    EXPECT_TRUE(form.Animate1->Playing());
    EXPECT_EQ(form.Animate1->Frame(), 0) << "from the first frame";
    // A progress of 0, like the -1 below, hides the animation.
    form.PanvoltWebProgressChange(0, 100);
    EXPECT_FALSE(form.Animate1->isVisible());
    form.PanvoltWebProgressChange(70, 100);
    form.PanvoltWebProgressChange(-1, 100);
    EXPECT_FALSE(form.Animate1->isVisible());
    form.PanvoltWebProgressChange(90, 100);
    // Completion hides and stops the animation even though the last progress was 90.
    form.PanvoltWebNavigateComplete2();
    EXPECT_FALSE(form.Animate1->isVisible());
    EXPECT_FALSE(form.Animate1->Playing());
}

TEST_F(FormInternetTest, TheBookmarkTreeHoldsTheGroupsAndEachEntryLoadsItsAddress) {
    TFormInternet& form = Form();
    QStandardItemModel* tree = form.AddressCombo->TreeModel();
    // The tree model mirrors LoopbackLinks: four top-level rows with 18, 5, 31 and 20 children.
    ASSERT_EQ(tree->rowCount(), 4);
    const std::pair<const char*, int> groups[] = {
        {"Comic Publishers", 18}, {"Creators", 5}, {"Resources", 31}, {"Conventions", 20}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tree->item(i)->text(), groups[i].first);
        EXPECT_EQ(tree->item(i)->rowCount(), groups[i].second);
    }
    // The closed box shows this prompt until an entry is picked.
    EXPECT_EQ(form.AddressCombo->Text(), "Select a destination...");

    const QModelIndex entry = tree->index(2, 0, tree->index(1, 0));  // "Creators 2"
    form.AddressCombo->Pick(entry);
    EXPECT_EQ(form.windowTitle(), "Panelvault: Loading...");
    EXPECT_TRUE(CaptionBecomes("Panelvault: Creators 2"));
    EXPECT_EQ(form.AddressCombo->Text(), "Creators 2");
    EXPECT_EQ(form.EditNav->text(), Server().Url("/bookmark/Creators/2"));

    // The same entry again is no change; Enter on the closed box goes there.
    form.URLNavigate(Server().Url("/one"));
    ASSERT_TRUE(CaptionBecomes("Panelvault: Page One"));
    // Picking the entry that is already selected does not navigate, so the caption stays on Page
    // One.
    form.AddressCombo->Pick(entry);
    EXPECT_EQ(form.windowTitle(), "Panelvault: Page One");
    // Enter on the closed box goes to the selected entry's address.
    QTest::keyClick(form.AddressCombo, Qt::Key_Return);
    EXPECT_TRUE(CaptionBecomes("Panelvault: Creators 2"));

    // An entry's address is the tree's hint when the mouse is over it.
    form.AddressCombo->showPopup();
    QTreeView* view = form.AddressCombo->Tree();
    view->expandAll();
    // The first child of group 3, "Conventions 0".
    const QModelIndex hovered = tree->index(0, 0, tree->index(3, 0));
    // Feeds the hover point straight to the move handler, so no real mouse is needed.
    form.AddressTreeMouseMove(view->visualRect(hovered).center());
    EXPECT_EQ(view->toolTip(), Server().Url("/bookmark/Conventions/0"));
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // A group row has no address, so the cursor returns to the arrow.
    form.AddressTreeMouseMove(view->visualRect(tree->index(3, 0)).center());
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ArrowCursor);
    form.AddressCombo->hidePopup();
    EXPECT_EQ(form.windowTitle(), "Panelvault: Creators 2") << "closing without a pick goes nowhere";
}

TEST_F(FormInternetTest, EachPublisherButtonLoadsItsSite) {
    TFormInternet& form = Form();
    // The side bar holds one page, "Companies", with a button for each of the 15 publishers. Each
    // button's tooltip is the publisher's name.
    ASSERT_EQ(form.OutlookListItems.size(), 15);
    EXPECT_EQ(form.OutlookMenu->count(), 1);
    EXPECT_EQ(form.OutlookMenu->itemText(0), "Companies");
    EXPECT_EQ(form.OutlookListItems[14]->toolTip(), "Publisher 14");
    form.OutlookListItems[7]->click();
    EXPECT_EQ(form.windowTitle(), "Panelvault: Loading...");
    EXPECT_TRUE(CaptionBecomes("Panelvault: Publisher 7"));
    EXPECT_EQ(form.EditNav->text(), Server().Url("/publisher/7"));
}

TEST_F(FormInternetTest, TheControlsFollowTheWindowSize) {
    TFormInternet& form = Form();
    form.resize(800, 600);
    // Called directly because the resize event may not have been handled yet.
    form.FormResize();
    EXPECT_EQ(form.WebPanel->x(), 8);
    EXPECT_EQ(form.WebPanel->y(), form.NavPanel->height() + 16);
    EXPECT_EQ(form.WebPanel->size(), QSize(705, 505));
    // 8 + 705 + 8 = 721, so the side bar starts one 8-pixel gap to the right of the page panel.
    EXPECT_EQ(form.OutlookMenu->x(), 721);
    EXPECT_EQ(form.OutlookMenu->y(), 8);
    // 8 + 547 = 555, which ends the side bar 8 pixels above the button panel at y 563.
    EXPECT_EQ(form.OutlookMenu->height(), 547);
    EXPECT_EQ(form.NavPanel->geometry(), QRect(8, 8, 705, form.NavPanel->height()));
    EXPECT_EQ(form.CmdGo->x(), 705 - 89);
    // The edit ends at 705 - 93 = 612 and Go starts at 705 - 89 = 616, leaving a 4-pixel gap
    // between them.
    EXPECT_EQ(form.EditNav->width(), 705 - form.EditNav->x() - 93);
    EXPECT_EQ(form.EditNav->height(), 21);
    EXPECT_EQ(form.ButtonPanel->pos(), QPoint(8, 563));
    EXPECT_EQ(form.Animate1->pos(), QPoint(536, 560));
}

// The window shrinks no further than the size at which every control shows
// whole: the address edit keeps a usable width, the buttons and the busy
// animation stay inside and apart, the page and the side bar keep room.
TEST_F(FormInternetTest, TheWindowKeepsASizeAtWhichEveryControlShows) {
    TFormInternet& form = Form();
    // Asks for less than the minimum. After the events are processed, the window stays at its
    // minimum size.
    form.resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.size(), form.minimumSize());
    form.FormResize();
    const QRect window = form.rect();
    const std::pair<const char*, QWidget*> panels[] = {{"NavPanel", form.NavPanel},
                                                       {"WebPanel", form.WebPanel},
                                                       {"OutlookMenu", form.OutlookMenu},
                                                       {"ButtonPanel", form.ButtonPanel},
                                                       {"Animate1", form.Animate1}};
    for (std::size_t i = 0; i < std::size(panels); ++i) {
        const auto& [name, panel] = panels[i];
        // Each panel lies fully inside the window and overlaps none of the panels after it in the
        // list.
        EXPECT_TRUE(window.contains(panel->geometry())) << name;
        for (std::size_t j = i + 1; j < std::size(panels); ++j)
            EXPECT_FALSE(panel->geometry().intersects(panels[j].second->geometry())) << name << " / " << panels[j].first;
    }
    const std::pair<const char*, QWidget*> addressRow[] = {
        {"AddressCombo", form.AddressCombo}, {"EditNav", form.EditNav}, {"CmdGo", form.CmdGo}};
    for (std::size_t i = 0; i < std::size(addressRow); ++i) {
        const auto& [name, control] = addressRow[i];
        // The address-row controls are children of NavPanel, so they are checked against its own
        // rect.
        EXPECT_TRUE(form.NavPanel->rect().contains(control->geometry())) << name;
        for (std::size_t j = i + 1; j < std::size(addressRow); ++j)
            EXPECT_FALSE(control->geometry().intersects(addressRow[j].second->geometry())) << name;
    }
    EXPECT_GE(form.EditNav->width(), 100);
    // Every push button in the button panel must lie inside that panel.
    for (QPushButton* button : form.ButtonPanel->findChildren<QPushButton*>())
        EXPECT_TRUE(form.ButtonPanel->rect().contains(button->geometry())) << button->text().toStdString();
    EXPECT_GE(form.WebPanel->height(), 100);
    EXPECT_GE(form.OutlookMenu->height(), form.OutlookMenu->minimumSizeHint().height());
    // Restores the size so that later cases see the 800x600 layout.
    form.resize(800, 600);
    QCoreApplication::processEvents();
}

TEST_F(FormInternetTest, CloseFreesTheWindow) {
    // The QPointer turns null when the window is actually destroyed, which shows that the close
    // freed it.
    QPointer<TFormInternet> watch(&Form());
    Form().CmdClose->click();
    // The instance lookup is cleared by the click itself, while deletion waits for the
    // deferred-delete events flushed below.
    EXPECT_EQ(FormInternet(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    // Prevents TearDownTestSuite from deleting the window a second time.
    gShared->Form = nullptr;
}

}  // namespace
}  // namespace panelvault

int main(int argc, char** argv) {
    // The web engine shares its GL contexts with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Keeps the loopback requests off any system proxy.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // The scripted prompts stay installed for the whole run, so no case can block on a real
    // dialog.
    ui::TScriptedPrompts prompts;
    ui::TScopedPrompts install(prompts);
    ::testing::InitGoogleTest(&argc, argv);
    // Runs the cases in declaration order, which the shared window depends on.
    return testing_support::RunAllTests();
}
