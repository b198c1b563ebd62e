// The options dialog offscreen: what it shows for an empty store and for
// stored values, exactly what "Save Changes" writes and in which order, a
// font size that is refused before anything is written, and leaving
// without saving.
#include "app/form_options.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app/transitions.h"
#include "options_window_fixture.h"
#include "platform/os/file_system.h"
#include "platform/os/tests/temp_dir.h"

namespace panelvault {
namespace {

// The key under which the dialog keeps its values; the tests check whether it exists to tell
// whether anything was written at all.
const QString kOptionsKey = "Software\\Quellspark\\Panelvault\\Options";

// Tests share the fixture's host_, store_, errors_ and mainApplied_ counters. Open shows the
// dialog against host_ on each call.
class FormOptionsTest : public OptionsWindowTest {
protected:
    TFormOptions& Open() { return ShowFormOptions(host_); }
};

// With nothing stored, every control shows its default.
TEST_F(FormOptionsTest, AnEmptyStoreShowsTheDefaults) {
    TFormOptions& form = Open();
    EXPECT_EQ(form.windowTitle(), "ZolvOptions...");
    ASSERT_EQ(form.PageControl->count(), 3);
    EXPECT_EQ(form.PageControl->tabText(0), "Fonts");
    EXPECT_EQ(form.PageControl->tabText(1), "Backup Options");
    EXPECT_EQ(form.PageControl->tabText(2), "Display Options");
    // The check is a single flag bit, so other flags the dialog sets do not affect it.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);

    ASSERT_NE(form.FontBox->currentItem(), nullptr);
    EXPECT_EQ(form.FontBox->currentItem()->text(), "MS Sans Serif");
    EXPECT_EQ(form.EditSize->text(), "8");
    for (QCheckBox* style : {form.CheckBold, form.CheckItalic, form.CheckUnderline, form.CheckStrike})
        EXPECT_FALSE(style->isChecked()) << style->text().toStdString();
    EXPECT_TRUE(form.CheckThumbs->isChecked());
    EXPECT_EQ(form.RadioGridIndex(), 1);  // "Tree"
    // There are 135 transition names, indices 0 to 134. The default, 56, is "Random", and an
    // unchanged save writes it back as "56".
    EXPECT_EQ(form.ComboTrans->count(), 135);
    EXPECT_EQ(form.ComboTrans->currentIndex(), 56);
    EXPECT_EQ(form.ComboTrans->currentText(), "Random");
    EXPECT_EQ(form.EditDirectory->text(), host_.ProgramDir);
    // Reading the defaults must not create the key.
    EXPECT_FALSE(store_.KeyExists(kOptionsKey));  // showing writes nothing
}

// Values are stored as text, and any nonzero text checks a box: "7" checks Strike. Grid runs
// opposite to the radio index, so a stored "1" shows index 0 and the default index 1 saves as "0".
TEST_F(FormOptionsTest, StoredValuesAreShown) {
    store_.WriteString(kOptionsKey, "FontSize", "12");
    store_.WriteString(kOptionsKey, "FontBold", "1");
    store_.WriteString(kOptionsKey, "FontStrikeout", "7");
    store_.WriteString(kOptionsKey, "Thumbs", "0");
    store_.WriteString(kOptionsKey, "Grid", "1");
    // A stored transition is an index into the list, so 70 selects the 71st entry.
    store_.WriteString(kOptionsKey, "Transition", "70");
    store_.WriteString(kOptionsKey, "BackDir", "/srv/backups/");
    TFormOptions& form = Open();
    EXPECT_EQ(form.EditSize->text(), "12");
    EXPECT_TRUE(form.CheckBold->isChecked());
    EXPECT_TRUE(form.CheckStrike->isChecked());
    EXPECT_FALSE(form.CheckItalic->isChecked());
    EXPECT_FALSE(form.CheckThumbs->isChecked());
    EXPECT_EQ(form.RadioGridIndex(), 0);
    EXPECT_EQ(form.ComboTrans->currentText(), "Skip - Diagonal Squares");
    EXPECT_EQ(form.EditDirectory->text(), "/srv/backups/");
    // The dialog's own edits take the stored font.
    EXPECT_EQ(form.EditSize->font().pointSize(), 12);
    EXPECT_TRUE(form.EditSize->font().bold());
    // FontBold "1" makes EditSize bold, while the check boxes keep their own font.
    EXPECT_FALSE(form.CheckBold->font().bold());  // check boxes keep the form's font
}

// A file-backed store replaces the fixture's store_ so the file system's "replace" operations can
// be counted. Exactly one replace means all eleven values reached disk in a single save.
TEST_F(FormOptionsTest, SavingUnchangedWritesEveryValueInOrderWithOneSave) {
    testing_support::TempDir dir;
    settings::TSettingsStore fileStore(dir.Path("settings.json"));
    settings::TRegIniFile fileIni(fileStore, kSettingsRoot);
    // The callback bumps mainApplied_, which counts how often saved options are applied.
    TOptionsHost host{fileIni, host_.ProgramDir, [this] { ++mainApplied_; }, {}};
    TFormOptions& form = ShowFormOptions(host);
    // The counter is static because the hook is a captureless lambda, and such a lambda can only
    // reach a static local. It is reset because a static keeps its value across runs.
    static int replaces = 0;
    replaces = 0;
    os::SetFaultHook([](const char* operation, const std::string&) {
        if (std::string(operation) == "replace") ++replaces;
        // Returning 0 lets each operation go ahead, so the hook only counts.
        return 0;
    });
    QTest::mouseClick(form.BtnSave, Qt::LeftButton);
    // The hook is removed straight after the click, so later file operations are not counted.
    os::SetFaultHook(nullptr);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(replaces, 1);
    EXPECT_EQ(mainApplied_, 1);
    EXPECT_EQ(FormOptions(), nullptr);  // closed

    // The file is read back to see what actually reached disk.
    const settings::TSettingsStore saved(dir.Path("settings.json"));
    // ValueNames gives the names in write order, so this list pins the order: BackDir first and
    // Transition last.
    const QStringList order = {"BackDir", "FontName",      "FontSize", "FontBold", "FontItalic", "FontUnderline",
                               "FontStrikeout", "Thumbs", "Grid",     "Toolbar",  "Transition"};
    EXPECT_EQ(saved.ValueNames(kOptionsKey), order);
    // Booleans are written as "0" or "1", the Tree radio as Grid "0" and Random as "56".
    const QStringList values = {host_.ProgramDir, "MS Sans Serif", "8", "0", "0", "0", "0", "1", "0", "0", "56"};
    for (qsizetype i = 0; i < order.size(); ++i)
        EXPECT_EQ(saved.ReadValue(kOptionsKey, order[i]), values[i]) << order[i].toStdString();
    // Runs the dialog's deferred deletion while the local host and store it was shown with still
    // exist.
    FlushDeletes();
}

// The loop's first Open returns the dialog already edited above, so its save carries those edits.
// The second Open reads them back from the store and saves them again, which gives two applies.
TEST_F(FormOptionsTest, EditsAreSavedAsShown) {
    TFormOptions& form = Open();
    form.EditSize->setText("11");
    form.CheckItalic->setChecked(true);
    form.CheckThumbs->setChecked(false);
    form.RadioGridItems->button(0)->setChecked(true);
    form.EditDirectory->setText("/media/usb/");
    struct Typed {
        QString Text;
        QString Stored;
    };
    // A typed transition names its item in any case; text naming none stores -1.
    const Typed typed[] = {{"push - up", "45"}, {"Sideways", "-1"}};
    for (const Typed& t : typed) {
        TFormOptions& again = Open();
        again.ComboTrans->setEditText(t.Text);
        again.BtnSaveClick();
        EXPECT_EQ(store_.ReadValue(kOptionsKey, "Transition"), t.Stored) << t.Text.toStdString();
    }
    EXPECT_EQ(store_.ReadValue(kOptionsKey, "FontSize"), "11");
    EXPECT_EQ(store_.ReadValue(kOptionsKey, "FontItalic"), "1");
    EXPECT_EQ(store_.ReadValue(kOptionsKey, "Thumbs"), "0");
    // Checking radio button 0 stores Grid "1".
    EXPECT_EQ(store_.ReadValue(kOptionsKey, "Grid"), "1");
    EXPECT_EQ(store_.ReadValue(kOptionsKey, "BackDir"), "/media/usb/");
    EXPECT_EQ(mainApplied_, 2);
    // A stored index outside the list shows no transition.
    store_.WriteString(kOptionsKey, "Transition", "200");
    // 200 is past the last index, 134, so the combo shows nothing (-1).
    EXPECT_EQ(Open().ComboTrans->currentIndex(), -1);
}

// The dialog stays with everything typed, its Fonts page shown and the
// keyboard in the size to fix.
TEST_F(FormOptionsTest, AFontSizeThatIsNotANumberIsRefusedBeforeAnythingIsWritten) {
    // Each text fails integer parsing, the empty one included, and each produces exactly one error
    // whose message quotes the text.
    for (const char* size : {"abc", "", "12pt", "1.5"}) {
        TFormOptions& form = Open();
        form.EditDirectory->setText("/elsewhere/");
        form.EditSize->setText(size);
        // The dialog is moved to the Backup Options page so the test can see it switch back to
        // Fonts.
        form.PageControl->setCurrentIndex(1);
        QTest::mouseClick(form.BtnSave, Qt::LeftButton);
        ASSERT_EQ(errors_.size(), 1u) << size;
        EXPECT_EQ(errors_[0], "'" + std::string(size) + "' is not a valid integer value");
        // BackDir is written first on a successful save, so an absent key shows the size is
        // checked before any write.
        EXPECT_FALSE(store_.KeyExists(kOptionsKey)) << size;
        EXPECT_EQ(FormOptions(), &form);  // still open
        EXPECT_EQ(mainApplied_, 0);
        EXPECT_EQ(form.EditSize->text(), size);
        EXPECT_EQ(form.EditDirectory->text(), "/elsewhere/");
        EXPECT_EQ(form.PageControl->currentIndex(), 0) << size;
        EXPECT_EQ(form.focusWidget(), form.EditSize) << size;
        // Clearing the errors lets the next size be checked against its own single error.
        errors_.clear();
    }
}

// close() leaves through the window manager, and FlushDeletes destroys the dialog. Reopening shows
// the default "8", so the typed 14 was discarded.
TEST_F(FormOptionsTest, ClosingThroughTheWindowManagerLeavesWithoutSaving) {
    TFormOptions& form = Open();
    form.EditSize->setText("14");
    form.close();
    FlushDeletes();
    EXPECT_EQ(FormOptions(), nullptr);
    EXPECT_FALSE(store_.KeyExists(kOptionsKey));
    EXPECT_EQ(mainApplied_, 0);
    EXPECT_EQ(Open().EditSize->text(), "8");
}

// A second click finds the same lists editor instead of a new one, and the options dialog stays
// open.
TEST_F(FormOptionsTest, EditQuicklistsOpensTheEditorOnceAndKeepsTheDialog) {
    TFormOptions& form = Open();
    QTest::mouseClick(form.CmdQuick, Qt::LeftButton);
    TFormLists* lists = FormLists();
    ASSERT_NE(lists, nullptr);
    QTest::mouseClick(form.CmdQuick, Qt::LeftButton);
    EXPECT_EQ(FormLists(), lists);
    EXPECT_EQ(FormOptions(), &form);
}

}  // namespace
}  // namespace panelvault
