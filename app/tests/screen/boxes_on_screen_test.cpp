// Boxes and choosers as a user sees them on a real X server with a window
// manager: what the screen shows where the box is must be the box itself,
// painted, and above every other window (the progress window of a backup
// or restore stays above the others, and a box under it could not be
// reached); the busy indicator likewise, painted through a long job; a
// value the add-range window refuses leaves the window as it was, the
// keyboard back in the refused edit once the box is gone. The
// screen's pixels are grabbed from the server and compared with what the
// box paints.
//
// CTest runs it through testing/on_x_server.sh, which starts a virtual X
// server and a window manager when there is no display. Without an X server
// (DISPLAY unset, or nobody listening) or without a window manager on it,
// every case is skipped and the program ends with the skip code.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/form_add_range.h"
#include "app/form_progress.h"
#include "app/form_search.h"
#include "app/form_stats.h"
#include "app/form_trades.h"
#include "app/options.h"
#include "app/tests/collection_fixture.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/prompts/qt_prompts.h"
#include "testing/stepped_clock.h"
#include "testing/test_outcome.h"

namespace panelvault {
namespace {

// Generous bounds for the server and the window manager to map, place and
// paint a window on a loaded machine; a check that holds ends the wait.
constexpr int kShowWaitMs = 30000;

bool gOnScreen = false;
std::string gWhyNot;

// True when DISPLAY names a local X server that takes connections.
bool XServerListening() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] != ':') return false;
    const std::string socketPath = "/tmp/.X11-unix/X" + std::string(display + 1).substr(0, std::strcspn(display + 1, "."));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return listening;
}

// A window manager frames the windows it manages: a shown probe gets a
// frame around its client area. The manager may have been started with the
// test and still be coming up; a probe mapped before it took over can stay
// unframed, so the probe is shown afresh until it is framed or time is up.
bool WindowManagerFrames() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kShowWaitMs) {
        QWidget probe;
        probe.resize(120, 80);
        probe.show();
        const bool framed =
            QTest::qWaitForWindowExposed(&probe, kShowWaitMs) &&
            QTest::qWaitFor([&] { return probe.frameGeometry() != probe.geometry(); }, 2000);
        probe.hide();
        if (framed) return true;
    }
    return false;
}

// The share of the box's pixels that the screen shows as the box paints
// them (1 when it is all there).
double ShownShare(QWidget& box) {
    const QRect area(box.mapToGlobal(QPoint(0, 0)), box.size());
    const QImage painted = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage screen = box.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    if (screen.size() != painted.size() || painted.isNull()) return 0;
    qint64 same = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = screen.pixel(x, y);
            same += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 24;
        }
    return static_cast<double>(same) / (static_cast<double>(painted.width()) * painted.height());
}

struct TSeen {
    bool Shown = false;  // a modal prompt came up
    double Share = 0;    // of its pixels on the screen
    QString Title;
};

// Runs `open`, which shows a modal prompt (at once, or from an event that
// follows) and returns; meanwhile a timer, which runs inside the prompt's
// own event loop too, waits for the prompt to be on the screen as it
// paints itself, notes what was seen and closes the prompt.
TSeen SeeModalPrompt(const std::function<void()>& open) {
    TSeen seen;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) return;
        const bool late = clock.elapsed() > kShowWaitMs;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->windowHandle() == nullptr ||
            !modal->windowHandle()->isExposed()) {
            done = late;
            return;
        }
        seen.Shown = true;
        seen.Title = modal->windowTitle();
        seen.Share = ShownShare(*modal);
        if (seen.Share > 0.95 || late) {
            done = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    });
    poll.start();
    open();
    (void)QTest::qWaitFor([&] { return done; }, 2 * kShowWaitMs);
    return seen;
}

class BoxesOnScreenTest : public ComicDataTest {
protected:
    void SetUp() override {
        if (!gOnScreen) GTEST_SKIP() << gWhyNot;
        ComicDataTest::SetUp();
        {
            auto titles = OpenTable("books.dat", "Stats");
            AddRecord(*titles, {{"Books", "Huge Run"}, {"Publisher", "Quill"}});
            titles->Close();
            auto issues = OpenTable("comic.dat", "BookIndex");
            for (const char* number : {"1", "2", "3"})
                AddRecord(*issues, {{"Books", "Huge Run"}, {"Publisher", "Quill"}, {"IssueNoV", number},
                                    {"IssueNo", number}, {"Type", "Issue"}, {"TypeL", "A"}});
            issues->Close();
            auto trades = OpenTable("trades.dat", "main");
            AddRecord(*trades, {{"Title", "Maus"}});
            trades->Close();
        }
        std::filesystem::create_directories(dir_.Path("program"));
        opener_.setWindowTitle("Opener");
        opener_.resize(700, 500);
        opener_.show();
        Activate(opener_);
    }
    void TearDown() override {
        if (!gOnScreen) return;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != &opener_ && window->isVisible()) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ComicDataTest::TearDown();
    }

    static void Activate(QWidget& window) {
        window.raise();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kShowWaitMs)) << window.windowTitle().toStdString();
    }

    // The prompts and the error box as the program shows them.
    ui::TQtPrompts qtPrompts_;
    ui::TScopedPrompts qtScope_{qtPrompts_};
    rtl::TScopedExceptionHandler errorBox_{[](rtl::TObject*, std::exception_ptr error) {
        ui::Prompts().Error(rtl::ExceptionMessage(error));
    }};
    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    QWidget opener_;
};

TEST_F(BoxesOnScreenTest, TheStatisticsWindowsExportChooserAndItsErrorBoxArePainted) {
    TFormStats& stats = ShowFormStats(TStatsHost{ini_, *database_});
    Activate(stats);
    const TSeen chooser = SeeModalPrompt([&] { stats.CmdExport->click(); });
    ASSERT_TRUE(chooser.Shown);
    EXPECT_EQ(chooser.Title, "Export Chart");
    EXPECT_GT(chooser.Share, 0.95) << "the chooser is not on the screen as it paints itself";

    const TSeen error = SeeModalPrompt([&] { ui::Prompts().Error("The chart could not be written."); });
    ASSERT_TRUE(error.Shown);
    EXPECT_GT(error.Share, 0.95);
}

TEST_F(BoxesOnScreenTest, TheSearchGalleryAfterClearShowsItsErrorPainted) {
    TFormSearch& search = ShowFormSearch(TSearchHost{ini_, *database_, dir_.Path("program")});
    Activate(search);
    search.CmdClear->click();
    const TSeen error = SeeModalPrompt([&] { search.CmdGallery->click(); });
    ASSERT_TRUE(error.Shown);
    EXPECT_EQ(error.Title, "Error");
    EXPECT_GT(error.Share, 0.95);
}

// The busy indicator of a search over a few hundred issues of which one
// matches, so that the figure stands still while the query runs: on the
// screen as it paints itself when the query begins to open (a window
// manager maps it a moment after its show) and when the query has run, its
// animation moved on between the two. The program's clock moves a
// millisecond at each reading.
TEST_F(BoxesOnScreenTest, TheBusyIndicatorIsOnTheScreenWholeAndMovesThroughASearch) {
    {
        auto issues = OpenTable("comic.dat", "BookIndex");
        for (int i = 4; i <= 300; ++i) {
            const std::string number = std::to_string(i);
            AddRecord(*issues, {{"Books", "Huge Run"}, {"IssueNoV", number}, {"IssueNo", number}, {"Type", "Issue"},
                                {"TypeL", "A"}, {"Title", i == 150 ? "Les Miserables" : "Story " + number}});
        }
        issues->Close();
    }
    TFormSearch& search = ShowFormSearch(TSearchHost{ini_, *database_, dir_.Path("program")});
    Activate(search);
    search.ComboCat[0]->setCurrentIndex(1);  // "Story Title"
    search.EditSearch[0]->setText("Les");
    struct TLook {
        double Share = 0;  // of the indicator's pixels on the screen
        QImage Animation;  // the screen where its animation is
    } start, end;
    const auto look = [](TLook& seen) {
        ui::TBusyIndicator* shown = ui::ShownBusyIndicator();
        if (shown == nullptr) return;
        seen.Share = ShownShare(*shown);
        const QRect area(shown->Animation->mapToGlobal(QPoint(0, 0)), shown->Animation->size());
        seen.Animation = shown->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    };
    vantrel::TVantrelQuery& query = search.QuerySearch();
    query.BeforeOpen = [&](dataset::TDataSet&) { look(start); };
    query.AfterOpen = [&](dataset::TDataSet&) { look(end); };
    {
        const testing_support::TWorkingClock clock;
        search.CmdSubmit->click();
    }
    query.BeforeOpen = nullptr;
    query.AfterOpen = nullptr;
    ASSERT_TRUE(query.Active());
    EXPECT_GT(start.Share, 0.95) << "the indicator is not on the screen before the search's work";
    EXPECT_GT(end.Share, 0.95) << "the indicator is not on the screen as it paints itself";
    EXPECT_NE(start.Animation, end.Animation) << "the animation stood still";
}

TEST_F(BoxesOnScreenTest, BoxesOfOtherWindowsArePaintedWhileTheTradesWindowIsOpen) {
    TFormTrades& trades = ShowFormTrades(TTradesHost{ini_, *database_, dir_.Path("program")});
    Activate(trades);
    const TSeen own = SeeModalPrompt([&] { trades.CmdIssueDelete->click(); });
    ASSERT_TRUE(own.Shown);
    EXPECT_GT(own.Share, 0.95);

    Activate(opener_);
    for (const ui::TMsgDlgType type : {ui::TMsgDlgType::Confirmation, ui::TMsgDlgType::Warning}) {
        const TSeen box = SeeModalPrompt([&] { ui::Prompts().MessageDlg("Continue?", type, ui::TMsgDlgButtons::YesNo); });
        ASSERT_TRUE(box.Shown);
        EXPECT_GT(box.Share, 0.95) << box.Title.toStdString();
    }
}

// A price that is no number, typed and left with Tab as the user does: Add
// shows the refusal painted above the window; once it is gone the window
// is still there with everything typed, the keyboard back in the price,
// and nothing was added.
TEST_F(BoxesOnScreenTest, AddRangeKeepsItsWindowAndValuesWhenAPriceIsRefused) {
    const auto open = [](const char* name) {
        auto table = dataset::MakeComponent<vantrel::TVantrelTable>();
        table->SetDatabaseName("ComicData");
        table->SetTableName(name);
        table->Open();
        return table;
    };
    const auto books = open("books.dat");
    const auto comics = open("comic.dat");
    TFormAddRange& window = ShowFormAddRange(TAddRangeHost{TTitleDialogHost{ini_, *books, *comics, {}, {}}, {}});
    Activate(window);
    window.EditStart->setText("4");
    window.EditEnd->setText("6");
    window.ComboType->setCurrentText("Issue");
    window.ComboWriters->setEditText("Moore");
    window.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
    window.EditPurchasePrice->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.EditPurchasePrice->hasFocus(); }, kShowWaitMs));
    window.EditPurchasePrice->selectAll();
    QTest::keyClicks(window.EditPurchasePrice, "abc");
    QTest::keyClick(window.EditPurchasePrice, Qt::Key_Tab);
    ASSERT_EQ(window.EditPurchasePrice->text(), "abc");

    const TSeen refusal = SeeModalPrompt([&] { QTest::mouseClick(window.CmdAdd, Qt::LeftButton); });
    ASSERT_TRUE(refusal.Shown);
    EXPECT_EQ(refusal.Title, "Error");
    EXPECT_GT(refusal.Share, 0.95);
    ASSERT_EQ(FormAddRange(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == window.EditPurchasePrice; }, kShowWaitMs))
        << "the keyboard is not back in the refused price";
    EXPECT_EQ(window.EditPurchasePrice->text(), "abc");
    EXPECT_EQ(window.EditStart->text(), "4");
    EXPECT_EQ(window.EditEnd->text(), "6");
    EXPECT_EQ(window.ComboType->currentText(), "Issue");
    EXPECT_EQ(window.ComboWriters->currentText(), "Moore");
    comics->Refresh();
    EXPECT_EQ(comics->RecordCount(), 3) << "nothing added";
    window.close();
}

// The progress window of a backup or restore stays above the other
// windows; a box raised meanwhile (an archive error) comes above it. Here
// the progress window covers the whole screen, so the box is seen only
// when it is above.
TEST_F(BoxesOnScreenTest, ABoxRaisedWhileTheProgressWindowIsUpComesAboveIt) {
    TFormProgress& progress = ShowFormProgress();
    progress.setWindowTitle("Restoring datafiles...");
    const QRect screen = progress.screen()->geometry();
    progress.setFixedSize(screen.size() - QSize(40, 60));
    progress.move(screen.topLeft());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress, kShowWaitMs));
    // The command's window keeps the activation: the archive's work runs
    // outside the event loop.
    Activate(opener_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownShare(progress) > 0.95; }, kShowWaitMs))
        << "the progress window is not over the others";
    const TSeen error = SeeModalPrompt([&] { ui::Prompts().Error("Error: the archive is damaged"); });
    ASSERT_TRUE(error.Shown);
    EXPECT_GT(error.Share, 0.95) << "the progress window covers the box";
    progress.close();
}

}  // namespace
}  // namespace panelvault

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const bool listening = panelvault::XServerListening();
    // Without a server the tests skip; the application still needs a platform.
    qputenv("QT_QPA_PLATFORM", listening ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    if (!listening)
        panelvault::gWhyNot = "no X server on DISPLAY";
    else if (!panelvault::WindowManagerFrames())
        panelvault::gWhyNot = "no window manager on the X server";
    else
        panelvault::gOnScreen = true;
    return testing_support::RunAllTests();
}
