// The converter's window offscreen: its look, one run per program run
// however often it is activated, and where it stays when a run stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>

#include <filesystem>
#include <functional>

#include "converter/form_convert.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_session.h"
#include "old_collection.h"
#include "platform/os/tests/temp_dir.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace panelvault {
namespace {

// Scripted prompts that run a hook while a box is up, as the window's own
// activation does when a real box closes.
class THookedPrompts : public ui::TScriptedPrompts {
public:
    std::function<void()> WhileShown;
    ui::TModalResult MessageDlg(const std::string& text, ui::TMsgDlgType type, ui::TMsgDlgButtons buttons) override {
        const ui::TModalResult result = TScriptedPrompts::MessageDlg(text, type, buttons);
        if (WhileShown) WhileShown();
        return result;
    }
};

class FormConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantrel::InitializeSessionList();
        vantrel::DefaultSessionComponent()->SetPrivateDir(privateDir_.Dir());
        std::filesystem::create_directories(home_.Path("data"));
    }
    void TearDown() override { vantrel::FinalizeSessionList(); }

    testing_support::TempDir home_;
    testing_support::TempDir privateDir_;
    THookedPrompts prompts_;
};

TEST_F(FormConvertTest, TheWindowAsItIsMade) {
    TFormConvert form(home_.Dir());
    EXPECT_EQ(form.windowTitle(), "Panelporter");
    EXPECT_EQ(form.objectName(), "FormConvert");
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(form.Gauge()->isVisibleTo(&form)) << "the gauge is hidden until the copying starts";
    EXPECT_FALSE(form.Gauge()->isTextVisible());
}

TEST_F(FormConvertTest, ActivationsDuringAndAfterTheRunStartNothing) {
    paradox_fixture::WriteOldCollection(home_.Path("data"), {{"Batman", 1.0, "Issue", "", ""}},
                                        {{"Batman", "DC", 1, ""}}, {});
    ui::TScopedPrompts scope(prompts_);
    TFormConvert form(home_.Dir());
    form.show();
    int boxes = 0;
    prompts_.WhileShown = [&] {
        ++boxes;
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&form, &activate);
        form.FormActivate();
    };
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&form, &activate);
    EXPECT_EQ(form.Outcome(), TConversionOutcome::Completed);
    EXPECT_EQ(boxes, 3);
    EXPECT_EQ(prompts_.Messages().front(), kReadyText);
    EXPECT_EQ(prompts_.Messages().back(), kCompletedText);
    EXPECT_EQ(form.Panel1()->text(), "Cleaning up...");
    EXPECT_TRUE(form.Gauge()->isVisibleTo(&form));
    EXPECT_FALSE(form.isVisible()) << "a completed run ends the program";

    form.FormActivate();
    EXPECT_EQ(prompts_.Messages().size(), 3u);
}

TEST_F(FormConvertTest, AStoppedRunLeavesTheWindowAtItsStep) {
    paradox_fixture::Table issues = paradox_fixture::OldIssuesTable({{"Batman", 1.0, "Issue", "", ""}});
    issues.columns.push_back({"Colour", paradox_fixture::Kind::Alpha, 10});
    issues.rows[0].push_back(std::string("red"));
    paradox_fixture::WriteOldCollection(home_.Path("data"), {}, {{"Batman", "DC", 1, ""}}, {});
    paradox_fixture::WriteTable(home_.Path("data"), "Comic", issues);
    ui::TScopedPrompts scope(prompts_);
    TFormConvert form(home_.Dir());
    form.show();
    form.FormActivate();
    EXPECT_EQ(form.Outcome(), TConversionOutcome::Stopped);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Panel1()->text(), "Moving comic data...");
    EXPECT_NE(prompts_.Messages().back().find("Colour"), std::string::npos);
}

TEST_F(FormConvertTest, NothingToUpgradeEndsTheProgram) {
    ui::TScopedPrompts scope(prompts_);
    TFormConvert form(home_.Dir());
    form.show();
    form.FormActivate();
    EXPECT_EQ(form.Outcome(), TConversionOutcome::NothingToUpgrade);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kNothingToUpgradeText});
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace panelvault
