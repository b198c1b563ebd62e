// The add-range window over the main window of a temporary collection: what
// it shows of the current title, a range added through its controls, and
// its failure paths (no type, a start that is no number, a printing that is
// no number, an end below the start), a value that is no number refused with
// the window and its values kept, digits-only part edits, the question
// before a large range and the busy indicator while issues are added.
#include "app/form_add_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidgetItem>

#include "app/main_form.h"
#include "busy_at_writes.h"
#include "collection_fixture.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_views/db_tree_view.h"
#include "platform/os/file_system.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/help_mode.h"

namespace panelvault {
namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }


class AddRangeTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        {
            auto titles = OpenTable("books.dat", "Stats");
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "1"}, {"Publisher", "DC"}, {"CurrentCover", "2.99"},
                                {"Year", "1986"}, {"Imprint", "Vertigo"}});
            AddRecord(*titles, {{"Books", "Beta"}, {"Publisher", "Kid's Press"}});
            titles->Close();
            auto issues = OpenTable("comic.dat", "BookIndex");
            AddRecord(*issues, {{"Books", "Alpha"}, {"Volume", "1"}, {"IssueNoV", "1"}, {"IssueNo", "1"},
                                {"Type", "Issue"}, {"TypeL", "A"}});
            issues->Close();
        }
        form_ = std::make_unique<TMainForm>();
        form_->ComicData().SetDirectory(dir_.Dir());
        form_->OpenTables();
        form_->EditWriter->addItems({"Moore", "Miller"});
        form_->EditEditor->addItems({"Berger"});
    }
    void TearDown() override {
        if (TFormAddRange* window = FormAddRange()) window->close();
        FlushDeletes();
        form_.reset();
        CollectionTest::TearDown();
    }

    TFormAddRange& Open() {
        form_->DatabaseAddRange1Click();
        TFormAddRange* window = FormAddRange();
        EXPECT_NE(window, nullptr);
        return *window;
    }

    // The issues of comic.dat as IssueNoV/TypeL/CrossNo, read afresh.
    std::vector<std::string> StoredIssues() {
        auto issues = OpenTable("comic.dat", "BookIndex");
        std::vector<std::string> out;
        for (issues->First(); !issues->Eof(); issues->Next())
            out.push_back(issues->FieldByName("Books").AsString() + " " + issues->FieldByName("IssueNoV").AsString() +
                          issues->FieldByName("TypeL").AsString() + " " + issues->FieldByName("CrossNo").AsString());
        issues->Close();
        return out;
    }

    std::unique_ptr<TMainForm> form_;
};

TEST_F(AddRangeTest, ShowsTheCurrentTitleItsCoverPriceAndTheMainWindowsLists) {
    TFormAddRange& window = Open();
    EXPECT_EQ(window.windowTitle(), "Add Range of Issues...");
    EXPECT_EQ(window.lblSeriesName->text(), "Alpha");
    EXPECT_EQ(window.lblPublisher->text(), "DC");
    EXPECT_EQ(window.lblYear->text(), "1986");
    EXPECT_DOUBLE_EQ(window.EditCoverPrice->Value(), 2.99);
    EXPECT_EQ(window.EditCoverPrice->text(), "$2.99");
    EXPECT_EQ(window.ComboType->currentIndex(), -1);
    ASSERT_EQ(window.ComboWriters->count(), 2);
    EXPECT_EQ(window.ComboWriters->itemText(1), "Miller");
    EXPECT_EQ(window.ComboEditor->itemText(0), "Berger");
    EXPECT_EQ(window.ComboWriters->currentText(), "");
    window.close();
    FlushDeletes();

    // A title without a cover price starts at 0.
    form_->TableBooks().Next();
    TFormAddRange& beta = Open();
    EXPECT_EQ(beta.lblSeriesName->text(), "Beta");
    EXPECT_DOUBLE_EQ(beta.EditCoverPrice->Value(), 0);
}

// The prices show in the format settings' money layout, as every currency
// field does, and read back from it.
TEST_F(AddRangeTest, PricesShowTheMoneyLayoutOfTheFormatSettings) {
    const struct TRestore {
        rtl::TFormatSettings Saved = rtl::FormatSettings();
        ~TRestore() { rtl::FormatSettings() = Saved; }
    } restore;
    const struct {
        std::uint8_t Layout;
        std::uint8_t NegativeLayout;
        double Value;
        const char* Shown;
    } cases[] = {
        {0, 0, 1234.5, "$1,234.50"},
        {3, 8, 2.99, "2.99 $"},
        {0, 0, -1.5, "($1.50)"},
        {2, 11, -1.5, "$ 1.50-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        rtl::FormatSettings().CurrencyFormat = c.Layout;
        rtl::FormatSettings().NegCurrFormat = c.NegativeLayout;
        TFormAddRange& window = Open();
        for (ui::TCurrencyEdit* edit : {window.EditCoverPrice, window.EditPurchasePrice, window.EditGuideValue}) {
            edit->SetValue(c.Value);
            EXPECT_EQ(edit->text().toStdString(), c.Shown) << edit->objectName().toStdString();
            EXPECT_DOUBLE_EQ(edit->Value(), c.Value);
        }
        window.close();
        FlushDeletes();
    }
}

TEST_F(AddRangeTest, RangeIsAddedToTheCurrentTitleAndTheMainWindowShowsIt) {
    TFormAddRange& window = Open();
    window.EditStart->setText("10");
    window.EditEnd->setText("12");
    window.ComboType->setCurrentText("Annual");
    window.EditStartPart->setText("1");
    window.EditEndPart->setText("2");
    window.EditTotalPart->setText("3");
    window.ComboWriters->setEditText("Moore");
    window.CmdAddClick();
    EXPECT_EQ(FormAddRange(), nullptr) << "the window closes";
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(StoredIssues(), (std::vector<std::string>{"Alpha 1A ", "Alpha 10M 1", "Alpha 11M 2", "Alpha 12M "}));
    EXPECT_TRUE(form_->TableComics().Active());
    EXPECT_EQ(form_->TableComics().RecordCount(), 4);
    QTreeWidgetItem* alpha = form_->TreeView->topLevelItem(0);
    form_->TreeView->expandItem(alpha);
    EXPECT_EQ(alpha->childCount(), 4);
}

TEST_F(AddRangeTest, FailuresStopWhereTheyOccur) {
    struct Case {
        const char* Name;
        const char* Start;
        const char* End;
        const char* Type;  // null: none chosen
        const char* Printing;
        std::vector<std::string> Messages;  // boxes and reported errors
        bool StaysOpen;
    };
    const Case cases[] = {
        {"no type", "1", "3", nullptr, "", {"You haven't specified an issue type!"}, true},
        {"start no number", "x", "3", "Issue", "", {"'x' is not a valid integer value"}, true},
        {"printing no number", "2", "3", "Issue", "p", {"'p' is not a valid integer value"}, true},
        {"end below start", "5", "3", "Issue", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        prompts_.Clear();
        errors_.clear();
        TFormAddRange& window = Open();
        window.EditStart->setText(c.Start);
        window.EditEnd->setText(c.End);
        if (c.Type) window.ComboType->setCurrentText(c.Type);
        window.EditPrinting->setText(c.Printing);
        window.CmdAdd->click();
        std::vector<std::string> messages = prompts_.Messages();
        messages.insert(messages.end(), errors_.begin(), errors_.end());
        EXPECT_EQ(messages, c.Messages);
        EXPECT_EQ(FormAddRange() != nullptr, c.StaysOpen);
        EXPECT_EQ(StoredIssues(), std::vector<std::string>{"Alpha 1A "});
        EXPECT_TRUE(form_->TableComics().Active());
        EXPECT_EQ(form_->TableComics().RecordCount(), 1);
        if (FormAddRange()) FormAddRange()->close();
        FlushDeletes();
    }
}

// A value that is no number is refused before anything is done: the window
// stays with everything typed in it, the refused edit's page shown and the
// keyboard in it, and nothing is added.
TEST_F(AddRangeTest, AValueThatIsNoNumberKeepsTheWindowAndEverythingTyped) {
    struct Case {
        const char* Edit;
        const char* Typed;
        const char* Message;
    };
    const Case cases[] = {
        {"EditPurchasePrice", "abc", "'abc' is not a valid floating point value"},
        {"EditCoverPrice", "1.2.3", "'1.2.3' is not a valid floating point value"},
        {"EditGuideValue", "ten", "'ten' is not a valid floating point value"},
        {"EditEnd", "1O", "'1O' is not a valid integer value"},
        {"EditTotalPart", "99999999999", "'99999999999' is not a valid integer value"},
        {"EditPrinting", "2nd", "'2nd' is not a valid integer value"},
        {"EditPages", "32pp", "'32pp' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        errors_.clear();
        TFormAddRange& window = Open();
        auto* pages = window.findChild<QTabWidget*>("PageControl");
        ASSERT_NE(pages, nullptr);
        // Active, so that the focus moves as the user moves it.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.EditStart->setText("2");
        window.EditEnd->setText("4");
        window.ComboType->setCurrentText("Issue");
        window.ComboWriters->setEditText("Moore");
        window.EditStartPart->setText("1");
        window.EditEndPart->setText("2");
        window.EditTotalPart->setText("3");
        window.EditPurchasePrice->SetValue(1.5);
        window.EditGuideValue->SetValue(3);
        window.ComboCond->setCurrentText("Fine (FN)");
        window.EditPrinting->setText("1");
        window.EditPages->setText("32");
        window.EditFileMask->setText("c");
        // Typed as the user types it, then left with Tab.
        auto* refused = window.findChild<QLineEdit*>(c.Edit);
        ASSERT_NE(refused, nullptr);
        for (int page = 0; page < pages->count(); ++page)
            if (pages->widget(page)->isAncestorOf(refused)) pages->setCurrentIndex(page);
        refused->setFocus();
        refused->selectAll();
        QTest::keyClicks(refused, c.Typed);
        QTest::keyClick(refused, Qt::Key_Tab);
        EXPECT_EQ(refused->text(), c.Typed) << "kept on leaving";
        // Add is pressed from elsewhere, the other page shown.
        pages->setCurrentIndex(pages->widget(0)->isAncestorOf(refused) ? 1 : 0);
        std::map<const QLineEdit*, QString> typed;  // combo boxes' edits among them
        for (const QLineEdit* edit : window.findChildren<QLineEdit*>()) typed[edit] = edit->text();

        QTest::mouseClick(window.CmdAdd, Qt::LeftButton);
        EXPECT_EQ(errors_, std::vector<std::string>{c.Message});
        ASSERT_EQ(FormAddRange(), &window) << "the window stays";
        for (const auto& [edit, text] : typed)
            EXPECT_EQ(edit->text(), text) << (edit->objectName() + "/" + edit->parent()->objectName()).toStdString();
        EXPECT_EQ(window.ComboWriters->currentText(), "Moore");
        EXPECT_EQ(window.ComboCond->currentText(), "Fine (FN)");
        EXPECT_EQ(window.ComboType->currentText(), "Issue");
        EXPECT_TRUE(refused->isVisibleTo(&window)) << "its page is shown";
        EXPECT_EQ(window.focusWidget(), refused) << "the keyboard is in the refused edit";
        EXPECT_EQ(refused->text(), c.Typed);
        EXPECT_EQ(StoredIssues(), std::vector<std::string>{"Alpha 1A "}) << "nothing added";
        EXPECT_TRUE(form_->TableComics().Active());
        window.close();
        FlushDeletes();
    }
}

TEST_F(AddRangeTest, PartEditsTakeDigitsOnly) {
    TFormAddRange& window = Open();
    for (QLineEdit* edit : {window.EditStartPart, window.EditEndPart, window.EditTotalPart}) {
        QTest::keyClicks(edit, "1a2-3 ");
        QTest::keyClick(edit, Qt::Key_Backspace);  // refused as well
        EXPECT_EQ(edit->text(), "123") << edit->objectName().toStdString();
    }
    QTest::keyClicks(window.EditPrinting, "2a");
    EXPECT_EQ(window.EditPrinting->text(), "2a") << "other edits take any key";
}

// Escape cancels the window as its Cancel button does; nothing is added.
TEST_F(AddRangeTest, EscapeCancelsTheWindow) {
    TFormAddRange& window = Open();
    const std::vector<std::string> before = StoredIssues();
    QTest::keyClicks(window.EditStart, "4");
    QTest::keyClick(window.EditStart, Qt::Key_Escape);
    FlushDeletes();
    EXPECT_EQ(FormAddRange(), nullptr);
    EXPECT_EQ(StoredIssues(), before);
}

// A typo in the end ("100000" for "100") is asked about, No the default:
// No adds nothing and keeps the window open for the fix.
TEST_F(AddRangeTest, ALargeRangeIsAskedAboutFirst) {
    TFormAddRange& window = Open();
    window.EditStart->setText("1");
    window.EditEnd->setText("100000");
    window.ComboType->setCurrentText("Issue");
    prompts_.Answer(ui::TModalResult::No);
    window.CmdAdd->click();
    ASSERT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(prompts_.Asked()[0].Text, "Add 100,000 issues to 'Alpha'?");
    EXPECT_EQ(prompts_.Asked()[0].Buttons, ui::TMsgDlgButtons::YesNoDefaultNo);
    EXPECT_NE(FormAddRange(), nullptr) << "the window stays open";
    EXPECT_EQ(StoredIssues(), std::vector<std::string>{"Alpha 1A "});
    EXPECT_TRUE(form_->TableComics().Active());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(AddRangeTest, AddingShowsTheBusyIndicator) {
    TFormAddRange& window = Open();
    window.EditStart->setText("2");
    window.EditEnd->setText("4");
    window.ComboType->setCurrentText("Issue");
    {
        const TBusyAtWritesScope noting;
        window.CmdAdd->click();
    }
    EXPECT_TRUE(prompts_.Asked().empty()) << "a small range is not asked about";
    // Each issue's post writes under the indicator (the table's opening
    // and closing around the work may write without it).
    EXPECT_GE(std::count(BusyAtWrites().begin(), BusyAtWrites().end(), "Adding issues..."), 3);
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr) << "gone with the work";
    EXPECT_EQ(StoredIssues().size(), 4u);
}

TEST_F(AddRangeTest, DirectoryChooserStartsInTheDocumentsFolder) {
    TFormAddRange& window = Open();
    EXPECT_EQ(window.DirectoryEdit->text(), "");
    prompts_.Choose(dir_.Dir());
    window.DirectoryButtonClick();
    ASSERT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(prompts_.Asked()[0].Text, "Choose a directory for thumbnails...");
    EXPECT_EQ(prompts_.Asked()[0].Options.InitialDir,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    EXPECT_EQ(window.DirectoryEdit->text().toStdString(), dir_.Dir());
}

TEST_F(AddRangeTest, HelpButtonTogglesHelpMode) {
    TFormAddRange& window = Open();
    window.CmdHelp->setChecked(true);
    EXPECT_TRUE(ui::HelpModeActive());
    window.CmdHelp->setChecked(false);
    EXPECT_FALSE(ui::HelpModeActive());
    EXPECT_EQ(window.property("helpContext").toInt(), 123);
}

}  // namespace
}  // namespace panelvault
