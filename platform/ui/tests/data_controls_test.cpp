// The data-aware controls over a real issues table: each shows the current
// record and follows scrolling, a user's change puts the table in edit
// state and reaches the field on leaving the control and on post, a
// program's change never counts as the user's, and a control refuses
// changes where it, its source or its table is read-only. Then the
// Windows-1252 text through the controls, and the formatted memo's RTF.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCalendarWidget>
#include <QDateTime>
#include <QImage>
#include <QLabel>

#include <functional>

#include "platform/dataset/fields/blob_fields.h"
#include "platform/dataset/fields/string_field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/data_controls/db_check_box.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_date_edit.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_image.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_controls/db_rich_edit.h"
#include "platform/ui/data_controls/db_spin_edit.h"
#include "platform/ui/data_controls/rtf_text.h"
#include "testing/stepped_clock.h"
#include "ui_table_fixture.h"

namespace ui {
namespace {

using dataset::dsBrowse;
using dataset::dsEdit;

// Encodes a solid red image of the given size as PNG bytes, so each cover can be told apart by its
// size alone (2x3, 4x5 and 7x8 below).
std::string Png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Lets one scenario run over every control kind: make builds an unbound widget, and shown and
// change reduce their different interfaces to one text and one user action.
struct TControlCase {
    const char* name;
    const char* field;
    std::function<QWidget*(UiTableTest&)> make;
    // What the control shows, as text.
    std::function<QString(QWidget*)> shown;
    // The user's change (the control has the focus).
    std::function<void(QWidget*)> change;
};

class DataControls : public UiTableTest {
protected:
    // Gives the first two records different values in each field a case binds, as the scroll check
    // in the main test needs; the first record ends current.
    vantrel::TVantrelTable& Fill() {
        auto& table = Issues({{"Akira", 1}, {"Maus", 2}, {"Saga", 3}});
        dataset::TBlobField* cover = nullptr;
        table.First();
        table.Edit();
        table.FieldByName("Type").SetAsString("Issue");
        table.FieldByName("Notes").SetAsString("first\r\nline");
        table.FieldByName("Synopsis").SetAsString("{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 Hello \\b bold\\b0\\par\n}");
        table.FieldByName("Autographed").SetAsBoolean(true);
        table.FieldByName("Date").SetAsDateTime(rtl::EncodeDate(2001, 2, 3));
        table.FieldByName("Pages").SetAsInteger(22);
        // The field object is looked up once and reused on the second record, where it gets the
        // 4x5 cover.
        cover = dynamic_cast<dataset::TBlobField*>(&table.FieldByName("Cover"));
        cover->SetBytes(Png(2, 3));
        table.Post();
        table.Next();
        table.Edit();
        table.FieldByName("Type").SetAsString("Annual");
        table.FieldByName("Notes").SetAsString("second");
        table.FieldByName("Synopsis").SetAsString("plain text");
        table.FieldByName("Autographed").SetAsBoolean(false);
        cover->SetBytes(Png(4, 5));
        table.Post();
        table.First();
        return table;
    }
};

template <class C>
C* As(QWidget* widget) {
    return dynamic_cast<C*>(widget);
}

// Built once and shared by the tests; each test still makes fresh widgets through make.
const std::vector<TControlCase>& Cases() {
    static const std::vector<TControlCase> cases = {
        {"edit", "Books", [](UiTableTest&) -> QWidget* { return new TDBEdit; },
         [](QWidget* w) { return As<TDBEdit>(w)->text(); },
         [](QWidget* w) {
             // End first, so the typed character is appended and the text differs from the field's
             // value.
             QTest::keyClick(w, Qt::Key_End);
             UiTableTest::Type(w, "!");
         }},
        {"drop-down combo", "Books", [](UiTableTest&) -> QWidget* { return new TDBComboBox(TComboStyle::DropDown); },
         [](QWidget* w) { return As<TDBComboBox>(w)->Text(); },
         [](QWidget* w) {
             QTest::keyClick(w, Qt::Key_End);
             UiTableTest::Type(w, "!");
         }},
        {"drop-down list", "Type",
         [](UiTableTest&) -> QWidget* {
             auto* combo = new TDBComboBox(TComboStyle::DropDownList);
             combo->addItems({"Issue", "Annual", "Special"});
             return combo;
         },
         [](QWidget* w) { return As<TDBComboBox>(w)->Text(); },
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); }},
        {"memo", "Notes", [](UiTableTest&) -> QWidget* { return new TDBMemo; },
         [](QWidget* w) { return As<TDBMemo>(w)->toPlainText(); },
         [](QWidget* w) {
             // Ctrl+End reaches the end of the whole document, not only of the first line, as
             // Notes holds two lines on the first record.
             QTest::keyClick(w, Qt::Key_End, Qt::ControlModifier);
             UiTableTest::Type(w, "!");
         }},
        {"rich text memo", "Synopsis", [](UiTableTest&) -> QWidget* { return new TDBRichEdit; },
         [](QWidget* w) { return As<TDBRichEdit>(w)->toPlainText(); },
         [](QWidget* w) {
             QTest::keyClick(w, Qt::Key_End, Qt::ControlModifier);
             UiTableTest::Type(w, "!");
         }},
        {"check box", "Autographed", [](UiTableTest&) -> QWidget* { return new TDBCheckBox("Autographed"); },
         [](QWidget* w) { return QString(As<TDBCheckBox>(w)->isChecked() ? "ticked" : "clear"); },
         [](QWidget* w) { As<TDBCheckBox>(w)->click(); }},
        {"date edit", "Date", [](UiTableTest&) -> QWidget* { return new TDBDateEdit; },
         [](QWidget* w) { return As<TDBDateEdit>(w)->Date().toString(Qt::ISODate); },
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Up); }},
        {"spin edit", "Pages", [](UiTableTest&) -> QWidget* { return new TDBSpinEdit; },
         [](QWidget* w) {
             auto* spin = As<TDBSpinEdit>(w);
             // A null field shows as "null", so it cannot be mistaken for a zero value.
             return spin->IsNull() ? QString("null") : QString::number(spin->value());
         },
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Up); }},
        {"image", "Cover", [](UiTableTest&) -> QWidget* { return new TDBImage; },
         [](QWidget* w) {
             const QImage& picture = As<TDBImage>(w)->Picture();
             return picture.isNull() ? QString("none") : QString("%1x%2").arg(picture.width()).arg(picture.height());
         },
         [](QWidget* w) {
             // The file only has to exist for the load; its 7x8 size differs from both records'
             // covers, so the change shows.
             const testing_support::TempDir dir;
             dir.WriteFile("new.png", Png(7, 8));
             As<TDBImage>(w)->LoadFromFile(dir.Path("new.png"));
         }},
    };
    return cases;
}

TEST_F(DataControls, EachControlShowsEditsAndWritesBackOnlyForTheUser) {
    auto& table = Fill();
    auto& source = SourceOf(table);
    ShowWindow();
    for (const TControlCase& test : Cases()) {
        SCOPED_TRACE(test.name);
        QWidget* widget = Add(test.make(*this));
        // Every case's widget is also a TDataControl, which carries the binding, the link and
        // OnChange.
        auto* control = dynamic_cast<TDataControl*>(widget);
        int changes = 0;
        // Counts OnChange calls, which must stay at zero until the user acts.
        control->OnChange = [&](QWidget&) { ++changes; };
        control->SetDataSource(&source);
        control->SetDataField(test.field);
        dataset::TField& field = table.FieldByName(test.field);
        table.First();
        const QString first = test.shown(widget);
        table.Next();
        const QString second = test.shown(widget);
        // The second record's value is kept to be written later, from code, into the first record.
        const rtl::Variant secondValue = field.Value();
        EXPECT_NE(first, second) << "follows scrolling";
        table.Prior();
        EXPECT_EQ(test.shown(widget), first);

        // Only showing: entering and leaving writes nothing.
        Enter(widget);
        Leave();
        EXPECT_EQ(table.State(), dsBrowse);

        // A program's change shows, but is not the user's.
        table.Edit();
        // A change made from code must show in the control without marking its link modified.
        field.SetValue(secondValue);
        EXPECT_EQ(test.shown(widget), second);
        EXPECT_FALSE(control->Link().IsModified());
        // Cancel restores the first record's value, and the control must follow it back.
        table.Cancel();
        EXPECT_EQ(test.shown(widget), first);
        EXPECT_EQ(changes, 0);

        // The user's change: auto-edit, written when leaving, then posted.
        Enter(widget);
        test.change(widget);
        // The user's change alone moves the table into edit state, because the source's auto-edit
        // is on here.
        EXPECT_EQ(table.State(), dsEdit);
        EXPECT_GE(changes, 1);
        const QString changed = test.shown(widget);
        EXPECT_NE(changed, first);
        Leave();
        EXPECT_FALSE(control->Link().IsModified()) << "written on leaving";
        EXPECT_EQ(table.State(), dsEdit);
        // Next and Prior reload the record from the table, so the shown value now proves the field
        // holds it, not just the widget.
        table.Post();
        table.Next();
        table.Prior();
        EXPECT_EQ(test.shown(widget), changed) << "the field holds the user's value";
        EXPECT_TRUE(errors_.empty()) << errors_.front();

        // Read-only: the control, then the source without auto-edit.
        for (int variant = 0; variant < 2; ++variant) {
            control->SetReadOnly(variant == 0);
            source.SetAutoEdit(variant == 0);
            Enter(widget);
            test.change(widget);
            Leave();
            EXPECT_EQ(table.State(), dsBrowse) << "variant " << variant;
            EXPECT_EQ(test.shown(widget), changed) << "variant " << variant;
            // Both settings are put back at once, so the next variant and the next case start
            // writable and auto-editing.
            control->SetReadOnly(false);
            source.SetAutoEdit(true);
        }
        delete widget;
    }
}

TEST_F(DataControls, AReadOnlyTableTakesNoChange) {
    auto& table = Fill();
    // The table is reopened read-only while the source and control keep their defaults, so only
    // the table's own setting can refuse the change.
    table.Close();
    table.SetReadOnly(true);
    table.Open();
    auto& source = SourceOf(table);
    ShowWindow();
    for (const TControlCase& test : Cases()) {
        SCOPED_TRACE(test.name);
        QWidget* widget = Add(test.make(*this));
        auto* control = dynamic_cast<TDataControl*>(widget);
        control->SetDataSource(&source);
        control->SetDataField(test.field);
        const QString before = test.shown(widget);
        Enter(widget);
        test.change(widget);
        Leave();
        EXPECT_EQ(table.State(), dsBrowse);
        EXPECT_EQ(test.shown(widget), before);
        delete widget;
    }
    EXPECT_TRUE(errors_.empty());
}

// Letters typed into a drop-down list search its items by what they start
// with while they come within the desktop's keyboard-input interval, as
// desktop lists do; a longer pause starts a new search. Time passes on the
// program's clock only. Each case starts on "Annual" after a pause.
TEST_F(DataControls, ADropDownListSearchesTheLettersTypedInARow) {
    testing_support::TSteppedClock clock;
    // The desktop's interval in milliseconds; the pauses in the cases sit exactly at it or one
    // millisecond past it.
    const auto interval = static_cast<std::uint32_t>(QApplication::keyboardInputInterval());
    auto& table = Fill();
    auto& source = SourceOf(table);
    ShowWindow();
    auto* combo = Add(new TDBComboBox(TComboStyle::DropDownList));
    combo->addItems({"Issue", "Annual", "Special", "Supplement"});
    combo->SetDataSource(&source);
    combo->SetDataField("Type");
    struct Step {
        std::uint32_t pause;  // before the letters, in ms
        const char* letters;
    };
    struct Case {
        std::vector<Step> steps;
        const char* chosen;
    };
    // Worked case: "I", a pause of interval+1, then "s" starts a fresh search from Issue, and the
    // next item beginning with s is Special. "7" matches no item, so Annual stays chosen.
    const Case cases[] = {
        {{{0, "Iss"}}, "Issue"},  // each letter alone would end on "Special"
        {{{0, "issue"}}, "Issue"},
        {{{0, "I"}, {interval, "ss"}}, "Issue"},  // the interval itself is no pause
        {{{0, "I"}, {interval + 1, "s"}}, "Special"},
        {{{0, "su"}}, "Supplement"},
        {{{0, "ss"}}, "Supplement"},  // the initial again steps on
        {{{0, "sA"}}, "Annual"},      // past every item: a new search
        {{{0, "Ax"}, {0, "n"}}, "Annual"},
        {{{0, "7"}}, "Annual"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // The second record's Type is Annual, which every case starts from.
        table.First();
        table.Next();
        ASSERT_EQ(combo->Text(), "Annual");
        // Stepping past the interval before entering keeps this case's letters apart from the
        // previous case's.
        clock.Step(interval + 1);
        Enter(combo);
        for (const Step& step : c.steps) {
            clock.Step(step.pause);
            Type(combo, step.letters);
        }
        EXPECT_EQ(combo->Text().toStdString(), c.chosen);
        Leave();
        // Leaving writes the chosen item into the field; Cancel then drops the edit so the next
        // case finds Annual again.
        EXPECT_EQ(table.FieldByName("Type").AsString(), c.chosen);
        table.Cancel();
    }
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(DataControls, WindowsTextRoundTripsThroughAnEdit) {
    auto& table = Issues({{"Akira", 1}});
    auto& source = SourceOf(table);
    ShowWindow();
    auto* edit = Add(new TDBEdit);
    edit->SetDataSource(&source);
    edit->SetDataField("IssueNoV");
    EXPECT_EQ(edit->maxLength(), 10) << "the field's size";
    Enter(edit);
    // Ctrl+A selects the old text so that the typed text replaces it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    Type(edit, QString::fromUtf8("½ – €"));
    Type(edit, QString::fromUtf8("ő"));  // no Windows-1252 byte: refused
    EXPECT_EQ(edit->text(), QString::fromUtf8("½ – €"));
    Leave();
    table.Post();
    std::string stored;
    ASSERT_TRUE(dynamic_cast<dataset::TStringField&>(table.FieldByName("IssueNoV")).GetAnsiValue(stored));
    // Each of the five characters is stored as a single Windows-1252 byte.
    EXPECT_EQ(stored, "\xBD \x96 \x80");
    // Reopening reads the bytes back from the table, so the conversion is checked in both
    // directions.
    table.Close();
    table.Open();
    EXPECT_EQ(edit->text(), QString::fromUtf8("½ – €"));
}

TEST_F(DataControls, AMemoCharacterTheTableCannotHoldIsReportedAndKept) {
    auto& table = Issues({{"Akira", 1}});
    auto& source = SourceOf(table);
    ShowWindow();
    auto* memo = Add(new TDBMemo);
    memo->SetDataSource(&source);
    memo->SetDataField("Notes");
    Enter(memo);
    Type(memo, QString::fromUtf8("½ő"));
    // The argument is true where leaving is expected to raise a message, as in the refused date
    // cases below.
    Leave(true);
    ASSERT_EQ(errors_.size(), 1u);
    // ő has no Windows-1252 byte, while ½ on its own would have been accepted.
    EXPECT_EQ(errors_[0], "Field 'Notes' cannot hold the character U+0151");
    EXPECT_EQ(memo->toPlainText(), QString::fromUtf8("½ő")) << "the user's text stays";
    EXPECT_TRUE(memo->hasFocus()) << "back to the control";
    // Posting is refused while the control still holds text the field could not take, and the
    // table keeps its edit state.
    EXPECT_THROW(table.Post(), rtl::EDatabaseError);
    EXPECT_EQ(table.State(), dsEdit);
    // Text the table can hold lets the post go through.
    memo->setPlainText(QString::fromUtf8("½\nline"));
    table.Post();
    EXPECT_EQ(table.FieldByName("Notes").AsString(), "½\r\nline") << "stored with Windows line breaks";
}

// What a date edit makes of typed texts, under the format settings' short
// date format: the date stored, or a message naming the field with the
// text kept in the edit and the focus back in it.
TEST_F(DataControls, ADateEditTakesTheShortFormatAndIsoAndRefusesTheRest) {
    struct Case {
        const char* shortFormat;
        const char* typed;
        const char* stored;  // ISO; "" null; nullptr refused
        const char* shown;   // after leaving
    };
    const std::vector<Case> cases = {
        {"M/d/yyyy", "05/01/2024", "2024-05-01", "5/1/2024"},
        {"d/M/yyyy", "05/01/2024", "2024-01-05", "5/1/2024"},
        {"dd.MM.yyyy", "1.2.2024", "2024-02-01", "01.02.2024"},
        {"M/d/yyyy", "2024-05-01", "2024-05-01", "5/1/2024"},
        {"d/M/yyyy", " 2024-5-1 ", "2024-05-01", "1/5/2024"},
        {"M/d/yyyy", "", "", ""},
        {"d/M/yyyy", "31/02/2024", nullptr, "31/02/2024"},
        {"M/d/yyyy", "2024-02-30", nullptr, "2024-02-30"},
        {"M/d/yyyy", "soon", nullptr, "soon"},
    };
    // The global format settings change per case, so the guard puts the saved ones back even when
    // an ASSERT leaves the test early.
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    struct Restore {
        const rtl::TFormatSettings& settings;
        ~Restore() { rtl::FormatSettings() = settings; }
    } restore{saved};
    auto& table = Fill();
    auto& source = SourceOf(table);
    ShowWindow();
    // The field is named in the error message by this label's text, without its & marker.
    auto* label = Add(new QLabel("Purchase &Date:"));
    auto* edit = Add(new TDBDateEdit);
    label->setBuddy(edit);
    edit->SetDataSource(&source);
    edit->SetDataField("Date");
    dataset::TField& field = table.FieldByName("Date");
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.shortFormat) + " '" + test.typed + "'");
        rtl::FormatSettings().ShortDateFormat = test.shortFormat;
        // The separator is taken from the format itself as its first '/' or '.', e.g. '.' for
        // dd.MM.yyyy.
        rtl::FormatSettings().DateSeparator = test.shortFormat[std::string(test.shortFormat).find_first_of("/.")];
        errors_.clear();
        table.First();
        Enter(edit);
        // Select all and delete empty the edit, so the typed text stands alone.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        Type(edit, test.typed);
        // A message is expected exactly for the refused cases.
        Leave(test.stored == nullptr);
        EXPECT_EQ(edit->text(), test.shown);
        if (test.stored == nullptr) {
            ASSERT_EQ(errors_.size(), 1u);
            // The message quotes the typed text trimmed of its surrounding spaces and names both
            // accepted forms.
            EXPECT_EQ(errors_[0], "Purchase Date: '" + QString(test.typed).trimmed().toStdString() +
                                      "' is not a valid date. Type a date as " + test.shortFormat + " or yyyy-mm-dd.");
            EXPECT_TRUE(edit->hasFocus());
            EXPECT_THROW(table.Post(), rtl::EConvertError) << "nothing typed is lost silently";
            EXPECT_EQ(table.State(), dsEdit);
            EXPECT_FALSE(edit->Date().isValid());
            table.Cancel();
            // Cancel brings back the stored 2001-02-03, shown in the current short format.
            EXPECT_EQ(edit->text(), DateText(QDate(2001, 2, 3)));
            continue;
        }
        EXPECT_TRUE(errors_.empty()) << errors_.front();
        table.Post();
        // An empty stored string marks the case where clearing the edit must leave the field null.
        if (*test.stored == 0) {
            EXPECT_TRUE(field.IsNull());
        } else {
            int year = 0, month = 0, day = 0;
            rtl::DecodeDate(field.AsDateTime(), year, month, day);
            EXPECT_EQ(QDate(year, month, day).toString(Qt::ISODate), test.stored);
        }
        // The first record's date is put back to 2001-02-03 so that every case starts from the
        // same value.
        table.Edit();
        field.SetAsDateTime(rtl::EncodeDate(2001, 2, 3));
        table.Post();
    }
}

TEST_F(DataControls, ADateEditStepsFromTodayAndOffersACalendar) {
    auto& table = Issues({{"Akira", 1}});
    auto& source = SourceOf(table);
    ShowWindow();
    auto* edit = Add(new TDBDateEdit);
    edit->SetDataSource(&source);
    edit->SetDataField("Date");
    dataset::TField& field = table.FieldByName("Date");
    ASSERT_TRUE(field.IsNull());
    // Today is the program's clock's: held on a day that is not the machine's.
    testing_support::TSteppedClock clock;
    // Today is the clock's default start converted to a local date.
    const QDate today = QDateTime::fromMSecsSinceEpoch(testing_support::TSteppedClock::kDefaultStart).date();
    Enter(edit);
    // On a null date the first Up shows today instead of stepping from it.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->Date(), today) << "the first step shows today";
    QTest::keyClick(edit, Qt::Key_Up);
    // A second Up adds a day and PageDown goes back a month, giving today plus one day minus one
    // month.
    QTest::keyClick(edit, Qt::Key_PageDown);
    EXPECT_EQ(edit->Date(), today.addMonths(-1).addDays(1));

    // Alt+Down opens the calendar popup.
    QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(edit->Calendar(), nullptr);
    EXPECT_TRUE(edit->Calendar()->isVisible());
    EXPECT_EQ(edit->Calendar()->selectedDate(), edit->Date()) << "opens on the shown date";
    // Emitting clicked acts as picking 1999-12-31 in the calendar; the popup must close and the
    // edit must show that date.
    emit edit->Calendar()->clicked(QDate(1999, 12, 31));
    EXPECT_FALSE(edit->Calendar()->isVisible());
    EXPECT_EQ(edit->text(), DateText(QDate(1999, 12, 31)));
    Leave();
    table.Post();
    int year = 0, month = 0, day = 0;
    rtl::DecodeDate(field.AsDateTime(), year, month, day);
    EXPECT_EQ(QDate(year, month, day), QDate(1999, 12, 31));
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(DataControls, TheRichTextMemoKeepsItsFieldAnRtfDocument) {
    auto& table = Issues({{"Akira", 1}});
    auto& source = SourceOf(table);
    ShowWindow();
    auto* rich = Add(new TDBRichEdit);
    rich->SetDataSource(&source);
    rich->SetDataField("Synopsis");
    Enter(rich);
    // Braces and the backslash are RTF's own syntax and ő lies outside Windows-1252, so the stored
    // document must escape all of them and still read back unchanged.
    Type(rich, QString::fromUtf8("{ő½}\\"));
    QTest::keyClick(rich, Qt::Key_Return);
    // The Return typed before this must come back as a \n in the text read from the document.
    Type(rich, "end");
    Leave();
    table.Post();
    const std::string stored = table.FieldByName("Synopsis").AsString();
    EXPECT_TRUE(IsRtf(stored)) << stored;
    EXPECT_EQ(RtfToText(stored), "{ő½}\\\nend");
}

TEST(RtfText, TextOfDocumentsAsTheEditorWroteThem) {
    const struct {
        const char* rtf;
        const char* text;
    } cases[] = {
        {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Tahoma;}}{\\colortbl ;\\red255\\green0\\blue0;}\n"
         "\\viewkind4\\uc1\\pard\\f0\\fs16 One \\cf1\\b two\\b0\\par\nThree\\tab x\\par\n}",
         "One two\nThree\tx"},
        {"{\\rtf1{\\*\\generator Riched20;}caf\\'e9 \\{x\\} \\\\}", "café {x} \\"},
        {"{\\rtf1\\uc1 \\u8364?\\u-10179?\\u-8704?!}", "€😀!"},
        {"{\\rtf1{\\info{\\title hidden}}shown}", "shown"},
    };
    for (const auto& c : cases) EXPECT_EQ(RtfToText(c.rtf), c.text) << c.rtf;
    // Any text, the empty one included, must survive TextToRtf followed by RtfToText.
    for (const char* text : {"plain", "two\nlines", "½ and € and 😀", "{braces} \\ back", ""})
        EXPECT_EQ(RtfToText(TextToRtf(text)), text);
}

}  // namespace
}  // namespace ui
