// The settings store: names of every kind, keys that exist empty, moves and
// deletes of subtrees, the read rules for integers and booleans, the file
// round trip, batches, and saves that fail or crash before the rename.
#include "platform/settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/os/file_system.h"
#include "platform/os/tests/temp_dir.h"

namespace settings {
namespace {

using testing_support::TempDir;

TEST(SettingsStore, ValueNamesOfEveryKindAreKeptAndFoundIgnoringCase) {
    TSettingsStore store;
    struct Case {
        QString Written;
        QString ReadAs;
    };
    const Case cases[] = {
        {"AC/DC", "ac/dc"},
        {"Smith \\ Jones", "SMITH \\ JONES"},
        {"", ""},
        {"Jim Starlin", "jim starlin"},
        {QString::fromUtf8("Énard ½"), QString::fromUtf8("énard ½")},
    };
    for (const Case& c : cases) store.WriteString("Quicklists\\Writers", c.Written, "x" + c.Written);
    for (const Case& c : cases) {
        EXPECT_EQ(store.ReadString("Quicklists\\Writers", c.ReadAs, "missing"), "x" + c.Written) << c.Written.toStdString();
    }
    // A name differing only in case is the same value: the first spelling stays.
    store.WriteString("quicklists\\WRITERS", "JIM STARLIN", "new");
    EXPECT_EQ(store.ValueNames("Quicklists\\Writers"),
              QStringList({"AC/DC", "Smith \\ Jones", "", "Jim Starlin", QString::fromUtf8("Énard ½")}));
    EXPECT_EQ(store.ReadString("Quicklists\\Writers", "Jim Starlin", ""), "new");
    EXPECT_EQ(store.KeyNames(""), QStringList({"Quicklists"}));
    // The backslash separates keys; leading and doubled ones change nothing.
    EXPECT_TRUE(store.ValueExists("\\Quicklists\\\\Writers\\", "ac/dc"));
    EXPECT_FALSE(store.ValueExists("Quicklists\\Writers", "AC"));
}

TEST(SettingsStore, IntegersAndBooleansReadTheirDefaultUnlessTheTextIsADecimalInteger) {
    TSettingsStore store;
    struct Case {
        const char* Text;  // null: the value is missing
        int Integer;       // read with default 77
        bool Boolean;      // read with default true
    };
    const Case cases[] = {
        {"12", 12, true},  {"-3", -3, true},     {"0", 0, false},       {"2", 2, true},
        {"abc", 77, true}, {"", 77, true},       {"12abc", 77, true},   {"1.5", 77, true},
        {nullptr, 77, true}, {"99999999999", 77, true},
    };
    for (const Case& c : cases) {
        store.DeleteValue("Options", "Thumbs");
        if (c.Text) store.WriteString("Options", "Thumbs", c.Text);
        const std::string label = c.Text ? c.Text : "(missing)";
        EXPECT_EQ(store.ReadInteger("Options", "Thumbs", 77), c.Integer) << label;
        EXPECT_EQ(store.ReadBool("Options", "Thumbs", true), c.Boolean) << label;
    }
    EXPECT_FALSE(store.ReadBool("Options", "Missing", false));
    EXPECT_EQ(store.ReadString("Nowhere", "FontName", "MS Sans Serif"), "MS Sans Serif");
    store.WriteBool("Options", "Grid", true);
    store.WriteBool("Options", "Toolbar", false);
    store.WriteInteger("Options", "FontSize", -8);
    EXPECT_EQ(store.ReadValue("Options", "Grid"), "1");
    EXPECT_EQ(store.ReadValue("Options", "Toolbar"), "0");
    EXPECT_EQ(store.ReadValue("Options", "FontSize"), "-8");
}

TEST(SettingsStore, KeysExistWhileEmptyAndGoWithTheirWholeSubtree) {
    TSettingsStore store;
    store.CreateKey("Software\\Quellspark\\Panelvault\\Quicklists\\Series");
    EXPECT_TRUE(store.KeyExists("software\\QUELLSPARK"));
    EXPECT_TRUE(store.KeyExists("Software\\Quellspark\\Panelvault\\Quicklists\\Series"));
    EXPECT_TRUE(store.ValueNames("Software\\Quellspark\\Panelvault\\Quicklists\\Series").isEmpty());
    EXPECT_FALSE(store.KeyExists("Software\\Quellspark\\Panelvault\\Quicklists\\Writers"));

    store.WriteString("Software\\Panvolt\\QuickLists\\Writers", "A", "");
    store.WriteString("Software\\Panvolt\\Options", "FontSize", "10");
    EXPECT_FALSE(store.DeleteValue("Software\\Panvolt\\Options", "FontName"));
    EXPECT_FALSE(store.DeleteKey("Software\\Panvolt\\Missing"));
    EXPECT_FALSE(store.DeleteKey(""));  // the root stays
    EXPECT_TRUE(store.DeleteKey("software\\panvolt"));
    EXPECT_FALSE(store.KeyExists("Software\\Panvolt\\QuickLists\\Writers"));
    EXPECT_FALSE(store.KeyExists("Software\\Panvolt"));
    EXPECT_TRUE(store.KeyExists("Software\\Quellspark"));
}

TEST(SettingsStore, MoveTakesTheSubtreeAndRefusesAnExistingOrInnerTarget) {
    TSettingsStore store;
    store.WriteString("Software\\Panvolt\\Options", "FontSize", "10");
    store.WriteString("Software\\Panvolt\\Options\\Inner", "", "unnamed");
    store.WriteString("Software\\Quellspark\\Panelvault\\WantList", "Type", "Global");

    EXPECT_FALSE(store.MoveKey("Software\\Panvolt\\Missing", "Software\\Quellspark\\Panelvault\\X"));
    EXPECT_FALSE(store.MoveKey("Software\\Panvolt", "Software\\Panvolt\\Options\\Deeper"));
    EXPECT_FALSE(store.MoveKey("Software\\Panvolt\\Options", "Software\\Quellspark\\Panelvault\\WantList"));
    EXPECT_TRUE(store.KeyExists("Software\\Panvolt\\Options\\Inner"));

    EXPECT_TRUE(store.MoveKey("Software\\Panvolt\\Options", "Software\\Quellspark\\Panelvault\\Options"));
    EXPECT_FALSE(store.KeyExists("Software\\Panvolt\\Options"));
    EXPECT_TRUE(store.KeyExists("Software\\Panvolt"));
    EXPECT_EQ(store.ReadInteger("Software\\Quellspark\\Panelvault\\Options", "FontSize", 8), 10);
    EXPECT_EQ(store.ReadString("Software\\Quellspark\\Panelvault\\Options\\Inner", "", ""), "unnamed");
    // The moved key takes the target's spelling; parents are created.
    EXPECT_EQ(store.KeyNames("Software\\Quellspark\\Panelvault"), QStringList({"WantList", "Options"}));
    EXPECT_TRUE(store.MoveKey("Software\\Panvolt", "Elsewhere\\Deep\\Old"));
    EXPECT_TRUE(store.KeyExists("Elsewhere\\Deep\\Old"));
}

// A store with one of everything the file must carry.
void FillAll(TSettingsStore& store) {
    TSettingsBatch batch(store);
    store.WriteString("Software\\Quellspark\\Panelvault\\Options", "FontName", "Tahoma");
    store.WriteInteger("Software\\Quellspark\\Panelvault\\Options", "FontSize", 11);
    for (const QString& name : {QString("Zed"), QString("a/b"), QString("c\\d"), QString(), QString::fromUtf8("\"q\" ½ \n"), QString("Alpha")})
        store.WriteString("Software\\Quellspark\\Panelvault\\Quicklists\\Writers", name, "");
    store.CreateKey("Software\\Quellspark\\Panelvault\\Quicklists\\Series");
    batch.Commit();
}

void ExpectAll(const TSettingsStore& store) {
    EXPECT_EQ(store.ReadString("software\\quellspark\\panelvault\\options", "fontname", ""), "Tahoma");
    EXPECT_EQ(store.ReadInteger("Software\\Quellspark\\Panelvault\\Options", "FontSize", 8), 11);
    EXPECT_EQ(store.ValueNames("Software\\Quellspark\\Panelvault\\Quicklists\\Writers"),
              QStringList({"Zed", "a/b", "c\\d", "", QString::fromUtf8("\"q\" ½ \n"), "Alpha"}));
    EXPECT_EQ(store.KeyNames("Software\\Quellspark\\Panelvault\\Quicklists"), QStringList({"Writers", "Series"}));
}

TEST(SettingsStore, AFileWrittenIsReadBackWithOrderSpellingAndEmptyKeys) {
    TempDir dir;
    const std::string path = dir.Path("config/Quellspark/Panelvault/settings.json");
    {
        TSettingsStore store(path);
        FillAll(store);
        EXPECT_FALSE(store.HasUnsavedChanges());
    }
    TSettingsStore again(path);
    ExpectAll(again);
    EXPECT_FALSE(os::FileExists(path + ".new"));
}

TEST(SettingsStore, TheUsersFileLivesInTheConfigurationDirectory) {
    const char* saved = getenv("XDG_CONFIG_HOME");
    const std::string previous = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/pv-config", 1);
    EXPECT_EQ(TSettingsStore::DefaultPath(), "/tmp/pv-config/Quellspark/Panelvault/settings.json");
    if (saved) {
        setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(SettingsStore, ABatchWritesTheFileOnceAtItsEnd) {
    TempDir dir;
    const std::string path = dir.Path("settings.json");
    TSettingsStore store(path);
    store.WriteString("Options", "FontName", "Arial");  // outside a batch: saved at once
    const std::string before = dir.ReadFile("settings.json");
    EXPECT_NE(before.find("Arial"), std::string::npos);
    {
        TSettingsBatch outer(store);
        {
            TSettingsBatch inner(store);
            store.WriteString("Options", "FontSize", "12");
            inner.Commit();
        }
        store.DeleteKey("Options");
        store.WriteString("WantList", "Type", "Current");
        EXPECT_EQ(dir.ReadFile("settings.json"), before);
        outer.Commit();
    }
    TSettingsStore reread(path);
    EXPECT_FALSE(reread.KeyExists("Options"));
    EXPECT_EQ(reread.ReadString("WantList", "Type", ""), "Current");
}

TEST(SettingsStore, ADamagedFileIsRefusedAndLeftAsItWas) {
    TempDir dir;
    const char* contents[] = {
        "{not json",
        "[1, 2]",
        R"({"format": 2, "root": {"values": [], "keys": []}})",
        R"({"format": 1, "root": {"values": [["only a name"]], "keys": []}})",
        R"({"format": 1, "root": {"values": [], "keys": [{"name": "a\\b", "values": [], "keys": []}]}})",
        R"({"format": 1, "root": {"values": [], "keys": [{"name": "", "values": [], "keys": []}]}})",
    };
    for (const char* content : contents) {
        dir.WriteFile("settings.json", content);
        EXPECT_THROW(TSettingsStore store(dir.Path("settings.json")), ESettingsError) << content;
        EXPECT_EQ(dir.ReadFile("settings.json"), content);
    }
}

// Only a regular file of a sane size is read: anything else at the name is
// refused as a damaged file is, at once and without reading it, and kept.
TEST(SettingsStore, AFileThatIsNoRegularFileOrTooLargeIsRefusedAndKept) {
    TempDir dir;
    const std::string path = dir.Path("settings.json");
    struct Case {
        const char* Name;
        std::function<void()> Make;
        const char* Reason;
    };
    const Case cases[] = {
        {"sparse 8 GiB",
         [&] {
             dir.WriteFile("settings.json", "{}");
             ASSERT_EQ(truncate(path.c_str(), std::int64_t{8} << 30), 0);
         },
         "too large"},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "not a regular file"},
        {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(path);
        c.Make();
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        try {
            TSettingsStore store(path);
            ADD_FAILURE() << "opened";
        } catch (const ESettingsError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Settings file " + path + ": ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    std::filesystem::remove_all(path);
}

TEST(SettingsStore, AFailedRenameKeepsTheOldFileAndTheChangesForTheNextSave) {
    TempDir dir;
    const std::string path = dir.Path("settings.json");
    TSettingsStore store(path);
    FillAll(store);
    const std::string before = dir.ReadFile("settings.json");

    os::SetFaultHook([](const char* operation, const std::string&) { return std::string(operation) == "replace" ? EIO : 0; });
    EXPECT_THROW(store.WriteString("Options", "Grid", "1"), ESettingsError);
    os::SetFaultHook(nullptr);
    EXPECT_EQ(dir.ReadFile("settings.json"), before);
    EXPECT_TRUE(store.HasUnsavedChanges());
    EXPECT_EQ(store.ReadString("Options", "Grid", ""), "1");

    store.Flush();
    TSettingsStore reread(path);
    EXPECT_EQ(reread.ReadString("Options", "Grid", ""), "1");
    ExpectAll(reread);
}

TEST(SettingsStore, ACrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir.Path("settings.json");
    {
        TSettingsStore store(path);
        FillAll(store);
    }
    const std::string before = dir.ReadFile("settings.json");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process dies the moment the new file is about to take the old one's place.
        os::SetFaultHook([](const char* operation, const std::string&) -> int {
            if (std::string(operation) == "replace") _exit(9);
            return 0;
        });
        TSettingsStore store(path);
        TSettingsBatch batch(store);
        for (int i = 0; i < 100; ++i) store.WriteString("Crash", QString::number(i), "");
        batch.Commit();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);  // it did die at the rename
    EXPECT_EQ(dir.ReadFile("settings.json"), before);
    EXPECT_TRUE(os::FileExists(path + ".new"));  // the crashed write, never renamed

    TSettingsStore store(path);
    ExpectAll(store);
    EXPECT_FALSE(store.KeyExists("Crash"));
    store.WriteString("After", "x", "y");  // the leftover does not stand in the way
    EXPECT_EQ(TSettingsStore(path).ReadString("After", "x", ""), "y");
}

}  // namespace
}  // namespace settings
