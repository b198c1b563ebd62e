// The main window's Back Up and Restore commands on a temporary program
// directory with settings in memory, scripted prompts and the recording
// starter: the archive and its messages, failures that leave the earlier
// archive or the data directory exactly as they were, the restore that
// restarts the program through the restart program, and the program's end
// with the main window. Also the two start-up sides: the restart program's
// leftover is deleted, and a start asked to be minimised is.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/catalogue/backup_restore.h"
#include "app/collection_windows.h"
#include "app/file_store.h"
#include "app/main_form.h"
#include "app/options.h"
#include "engine/components/tests/session_fixture.h"
#include "engine/storage/tests/peer_process.h"
#include "platform/dataset/fields/field.h"
#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"
#include "platform/os/tests/temp_dir.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/program_starter.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "shared/backup/backup_file.h"
#include "shared/schema/create_data_tables.h"
#include "startup_fixture.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;
using TFiles = std::map<std::string, std::string>;

constexpr const char* kBackupQuestion = "Any existing backups will be overwritten. Continue?";
constexpr const char* kRestoreQuestion = "You will lose all changes since the last time you backed up! Continue?";

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Bytes that do not compress: the archive grows as large as the file.
std::string RandomBytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

std::string Digest(const std::string& bytes) {
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
}

// The files of a directory, each by its size and a hash of its bytes (a
// failure prints a line per file); an open table's idle journal only with
// `journals`.
TFiles Files(const fs::path& dir, bool journals = false) {
    TFiles files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        if (!journals && entry.path().extension() == ".JNL") continue;
        files[entry.path().filename().string()] = Digest(Read(entry.path()));
    }
    return files;
}


class BackupRestoreTest : public vantrel::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        fs::create_directories(data_);
        CreateDataTables(data_.string() + "/");
        auto titles = Table("books.dat", "Stats");
        titles->Append();
        titles->FieldByName("Books").SetAsString("Alpha");
        titles->FieldByName("Volume").SetAsInteger(1);
        titles->Post();
        titles->Close();
        auto issues = Table("comic.dat", "BookIndex");
        for (const char* number : {"1", "2"}) {
            issues->Append();
            issues->FieldByName("Books").SetAsString("Alpha");
            issues->FieldByName("Volume").SetAsInteger(1);
            issues->FieldByName("IssueNoV").SetAsString(number);
            issues->FieldByName("Title").SetAsString(std::string("Issue ") + number);
            issues->Post();
        }
        issues->Close();
        Write(data_ / "comic.DBK", "a restructure backup");
    }
    void TearDown() override {
        os::SetFaultHook(nullptr);
        form_.reset();
        SessionTest::TearDown();
    }

    dataset::TComponentPtr<vantrel::TVantrelTable> Table(const std::string& name, const std::string& index) {
        auto table = dataset::MakeComponent<vantrel::TVantrelTable>();
        table->SetDatabaseName(data_.string() + "/");
        table->SetTableName(name);
        table->SetIndexName(index);
        table->Open();
        return table;
    }

    // The main window on the program directory, its tables open. A peer
    // process that opens table files is forked before this.
    void OpenForm() {
        form_ = std::make_unique<TMainForm>();
        form_->SetProgramDir(QString::fromStdString(program_.string() + "/"));
        form_->ComicData().SetDirectory(data_.string() + "/");
        form_->ComicData().Open();
        form_->OpenTables();
    }
    bool TablesOpen() const { return form_->TableBooks().Active() && form_->TableComics().Active(); }

    void BackUp() {
        prompts_.Answer(ui::TModalResult::Yes);
        form_->Backup1Click();
    }

    // What the archive holds, by bare name, as the component restores it.
    TFiles ArchiveContents(std::int32_t* count = nullptr) {
        const fs::path scratch = fs::path(dir_.Path("scratch"));
        fs::remove_all(scratch);
        TBackupFile backup;
        EXPECT_TRUE(backup.Restore(archive_.string(), scratch.string()));
        if (count != nullptr) *count = backup.HeaderCount();
        TFiles files = Files(scratch, true);
        fs::remove_all(scratch);
        return files;
    }

    // Names in the program directory besides data/ and the archive: a
    // temporary or staging directory left would show here.
    std::set<std::string> Strays() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(program_)) {
            const std::string name = entry.path().filename().string();
            if (name != "data" && name != "backup.bak") names.insert(name);
        }
        return names;
    }

    // Runs `command` inside the event loop; true when the loop was ended
    // by the program (not by the time limit).
    static bool RunUntilProgramEnds(const std::function<void()>& command) {
        QTimer start;
        start.setSingleShot(true);
        QObject::connect(&start, &QTimer::timeout, [&] {
            try {
                command();
            } catch (...) {
                rtl::HandleException(nullptr);
            }
        });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        start.start(0);
        limit.start(20000);
        return QCoreApplication::exec() == 0;
    }

    // The messages after the question; "Error: ..." stands for any of the
    // archive component's errors.
    void ExpectMessages(const char* question, const std::vector<std::string>& expected) {
        const std::vector<std::string> shown = prompts_.Messages();
        ASSERT_EQ(shown.size(), expected.size() + 1) << ::testing::PrintToString(shown);
        EXPECT_EQ(shown[0], question);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] == "Error: ...")
                EXPECT_TRUE(shown[i + 1].starts_with("Error: ")) << shown[i + 1];
            else
                EXPECT_EQ(shown[i + 1], expected[i]);
        }
    }

    fs::path program_ = fs::path(dir_.Path("program"));
    fs::path data_ = program_ / "data";
    fs::path archive_ = program_ / "backup.bak";
    std::unique_ptr<TMainForm> form_;
    std::vector<std::string> errors_;
    rtl::TScopedExceptionHandler handler_{[this](rtl::TObject*, std::exception_ptr error) {
        errors_.push_back(rtl::ExceptionMessage(error));
    }};
    ui::TScriptedPrompts prompts_;
    ui::TScopedPrompts promptsScope_{prompts_};
    ui::TRecordingStarter starter_;
    ui::TScopedStarter starterScope_{starter_};
};

TEST_F(BackupRestoreTest, BackUpTakesEveryDataFileAndReplacesTheLastBackup) {
    OpenForm();
    prompts_.Answer(ui::TModalResult::No);
    form_->Backup1Click();
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kBackupQuestion});
    EXPECT_FALSE(fs::exists(archive_));
    EXPECT_TRUE(TablesOpen());

    prompts_.Clear();
    const TFiles before = Files(data_);
    BackUp();
    EXPECT_EQ(prompts_.Messages(),
              (std::vector<std::string>{kBackupQuestion, "Database files backed up to " + archive_.string() + "."}));
    EXPECT_TRUE(TablesOpen());
    EXPECT_TRUE(errors_.empty());
    std::int32_t count = 0;
    const TFiles archived = ArchiveContents(&count);
    EXPECT_EQ(count, 9);
    ASSERT_EQ(before.size(), 9u);
    for (const auto& [name, bytes] : before) {
        const std::string lower = QString::fromStdString(name).toLower().toStdString();
        ASSERT_EQ(archived.count(lower), 1u) << name;
        EXPECT_EQ(archived.at(lower), bytes) << name;
    }

    Write(data_ / "comic.DBK", "a newer restructure backup");
    BackUp();
    EXPECT_EQ(ArchiveContents().at("comic.dbk"), Digest("a newer restructure backup"));
    EXPECT_EQ(Strays(), std::set<std::string>{});
}

// Every way a backup can fail leaves the earlier archive as it was, no
// temporary file, the tables open and no success message.
TEST_F(BackupRestoreTest, AFailedBackupLeavesTheEarlierArchive) {
    OpenForm();
    BackUp();
    const std::string earlier = Read(archive_);
    static int writesLeft = 0;
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::function<void()> undo;
        std::string error;    // the component's error box; empty for none
        fs::path archive;     // the archive the command names
    };
    int socket = -1;
    const std::vector<Case> cases = {
        {"backup directory missing",
         [&] { form_->Settings().WriteString(options::kSection, options::kBackDir, "missing"); },
         [&] { form_->Settings().WriteString(options::kSection, options::kBackDir, ""); },
         "Error: Cannot write to archive", program_ / "missing" / "backup.bak"},
        {"a data file unreadable part-way",
         [&] {
             // Once the files are listed, zz.bin turns into a link to a
             // socket, which every open refuses (root reads any file).
             Write(data_ / "zz.bin", "listed as a file");
             form_->BackupFile().OnProgress = [&](TBackupFile& sender, const std::string& file, int percent,
                                                  bool& continueFlag) {
                 if (percent == 0 && file.empty() && socket < 0) {
                     socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
                     sockaddr_un address{};
                     address.sun_family = AF_UNIX;
                     std::strncpy(address.sun_path, dir_.Path("sock").c_str(), sizeof address.sun_path - 1);
                     EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                     fs::remove(data_ / "zz.bin");
                     fs::create_symlink(dir_.Path("sock"), data_ / "zz.bin");
                 }
                 form_->BackupFileProgress(sender, file, percent, continueFlag);
             };
         },
         [&] {
             ::close(socket);
             fs::remove(data_ / "zz.bin");
             fs::remove(dir_.Path("sock"));
             form_->BackupFile().OnProgress = nullptr;
         },
         "Error: Cannot read file", archive_},
        {"a write failing part-way",
         [&] {
             writesLeft = 2;
             os::SetFaultHook([](const char* operation, const std::string& path) {
                 if (std::string(operation) != "write" || path.find(".pvbackup-") == std::string::npos) return 0;
                 return writesLeft-- == 0 ? ENOSPC : 0;
             });
         },
         [] { os::SetFaultHook(nullptr); }, "Error: Cannot write to archive", archive_},
        {"cancelled from the progress event",
         [&] {
             form_->BackupFile().OnProgress = [](TBackupFile&, const std::string& file, int, bool& continueFlag) {
                 if (!file.empty()) continueFlag = false;
             };
         },
         [&] { form_->BackupFile().OnProgress = nullptr; }, "", archive_},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        Write(data_ / "big.bin", RandomBytes(300000));
        prompts_.Clear();
        test.arrange();
        BackUp();
        test.undo();
        std::vector<std::string> expected;
        if (!test.error.empty()) expected.push_back(test.error);
        expected.push_back("Backup failed: " + test.archive.string() + " was not changed.");
        ExpectMessages(kBackupQuestion, expected);
        EXPECT_TRUE(Read(archive_) == earlier) << "the earlier archive is as it was";
        EXPECT_EQ(Strays(), std::set<std::string>{});
        EXPECT_TRUE(TablesOpen());
        EXPECT_TRUE(errors_.empty());
    }
}

// A journal as a writer that was killed in the middle of its write-back
// leaves it, made on a copy of the tables so that no file of this process
// is shared with the child.
std::string KilledWritersJournal(const fs::path& data, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().extension() != ".JNL") fs::copy_file(entry.path(), scratch / entry.path().filename());
    const pid_t child = fork();
    if (child == 0) {
        static std::string folder = scratch.string();
        static int writes = 0;
        auto issues = dataset::MakeComponent<vantrel::TVantrelTable>();
        issues->SetDatabaseName(folder + "/");
        issues->SetTableName("comic.dat");
        issues->Open();
        issues->Edit();
        issues->FieldByName("Title").SetAsString(std::string(300, 'k'));
        os::SetFaultHook([](const char* operation, const std::string& path) {
            if (std::string(operation) == "write" && path.rfind(folder, 0) == 0 && path.find(".JNL") == std::string::npos &&
                ++writes == 2)
                raise(SIGKILL);
            return 0;
        });
        issues->Post();
        _exit(3);  // not killed: no journal
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    return Read(scratch / "comic.JNL");
}

// A backup whose archive took its name but whose folder could not be
// flushed is no backup: the command says that the archive was written but
// may not survive a power cut, and the tables open again.
TEST_F(BackupRestoreTest, ABackupWhoseFolderCannotBeFlushedSaysSo) {
    OpenForm();
    static std::string folder;
    folder = archive_.parent_path().string();
    os::SetFaultHook([](const char* operation, const std::string& path) {
        return std::string(operation) == "sync" && path == folder ? EIO : 0;
    });
    prompts_.Clear();
    BackUp();
    os::SetFaultHook(nullptr);
    ExpectMessages(kBackupQuestion, {"Error: Cannot write to archive",
                                     "Backup failed: " + archive_.string() +
                                         " was written but could not be flushed to the disk, so it may not survive a "
                                         "power cut. Back up again."});
    EXPECT_EQ(Strays(), std::set<std::string>{});
    EXPECT_TRUE(TablesOpen());
}

TEST_F(BackupRestoreTest, RestoreReplacesTheTablesAndRestartsTheProgram) {
    const std::string journal = KilledWritersJournal(data_, fs::path(dir_.Path("killed")));
    ASSERT_FALSE(journal.empty());
    OpenForm();
    BackUp();
    const TFiles backedUp = ArchiveContents();
    const TFiles namesBefore = Files(data_);

    form_->TableComics().First();
    form_->TableComics().Edit();
    form_->TableComics().FieldByName("Title").SetAsString("Changed after the backup");
    form_->TableComics().Post();
    Write(data_ / "extra.txt", "not in the archive");
    Write(data_ / "comic.JNL", journal);
    prompts_.Clear();

    prompts_.Answer(ui::TModalResult::Yes);
    EXPECT_TRUE(RunUntilProgramEnds([&] { form_->Restore1Click(); })) << "the program ends";
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
    ExpectMessages(kRestoreQuestion, {"Database files restored from " + archive_.string() + ".\nPanelvault will restart."});
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(form_->TableComics().Active()) << "the tables stay closed";

    const TFiles after = Files(data_, true);
    for (const auto& [name, bytes] : namesBefore) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u) << "the existing spelling stays";
        EXPECT_EQ(after.at(name), backedUp.at(QString::fromStdString(name).toLower().toStdString()));
    }
    EXPECT_EQ(after.at("extra.txt"), Digest("not in the archive"));
    for (const auto& [name, bytes] : after) EXPECT_NE(fs::path(name).extension(), ".JNL") << name;
    EXPECT_EQ(after.size(), namesBefore.size() + 1);

    const fs::path restart = program_ / "vozerizod";
    ASSERT_EQ(starter_.Starts.size(), 1u);
    EXPECT_EQ(starter_.Starts[0].Program, restart.string());
    EXPECT_EQ(starter_.Starts[0].Arguments, std::vector<std::string>{QCoreApplication::applicationFilePath().toStdString()});
    EXPECT_EQ(starter_.Starts[0].WorkingDirectory, program_.string());
    struct stat info {};
    ASSERT_EQ(::lstat(restart.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(Strays(), std::set<std::string>{"vozerizod"});
}

// A restore replaces the collection with the backup: its question defaults
// to No, so Enter on it (the box left unanswered here) changes nothing.
TEST_F(BackupRestoreTest, TheRestoreQuestionDefaultsToNo) {
    OpenForm();
    BackUp();
    form_->TableComics().First();
    form_->TableComics().Edit();
    form_->TableComics().FieldByName("Title").SetAsString("Changed after the backup");
    form_->TableComics().Post();
    const TFiles before = Files(data_);
    prompts_.Clear();
    form_->Restore1Click();
    ASSERT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(prompts_.Asked()[0].Text, kRestoreQuestion);
    EXPECT_EQ(prompts_.Asked()[0].Buttons, ui::TMsgDlgButtons::YesNoDefaultNo);
    EXPECT_EQ(Files(data_), before);
    EXPECT_TRUE(starter_.Starts.empty());
    EXPECT_TRUE(TablesOpen());
    EXPECT_EQ(form_->TableComics().FieldByName("Title").AsString(), "Changed after the backup");
}

// Every way a restore is refused or fails leaves each file of data/ as it
// was, no staging directory, no restart, and the tables open again.
TEST_F(BackupRestoreTest, AFailedRestoreChangesNothing) {
    // Forked before any table file is open here: its opens are its own.
    testing_support::PeerProcess peer([this](std::int32_t) {
        static os::File open;
        return open.Open((data_ / "comic.DAT").string(), os::OpenOptions{});
    });
    ASSERT_TRUE(peer.Started());
    OpenForm();
    Write(data_ / "big.bin", std::string(60000, 'a') + std::string(60000, 'b'));
    BackUp();
    const std::string whole = Read(archive_);
    std::string damaged = whole;
    damaged[damaged.size() - 30] ^= 0x5A;
    form_->TableComics().First();
    form_->TableComics().Edit();
    form_->TableComics().FieldByName("Title").SetAsString("Changed after the backup");
    form_->TableComics().Post();

    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::function<void()> undo;
        std::vector<std::string> messages;  // after the question
    };
    const std::vector<Case> cases = {
        {"archive missing", [&] { fs::remove(archive_); }, [] {},
         {"No backup found at " + archive_.string() + "."}},
        {"archive cut short in the middle of the third file",
         [&] { Write(archive_, whole.substr(0, whole.size() * 2 / 3)); }, [] {},
         {"Error: ...", "Restore failed: nothing in the data directory was changed."}},
        {"a damaged chunk", [&] { Write(archive_, damaged); }, [] {},
         {"Error: ...", "Restore failed: nothing in the data directory was changed."}},
        {"a table held open by a peer process", [&] { Write(archive_, whole); ASSERT_EQ(peer.Ask(1), 0); },
         [&] { peer.Stop(); },
         {"The collection is in use by another program. Close it and try again."}},
        {"a title dialog open",
         [&] {
             Write(archive_, whole);
             form_->CmdAddBooksClick();
         },
         [&] {
             for (QWidget* window : QApplication::topLevelWidgets())
                 if (window->objectName() == "FormAddBooks") window->close();
         },
         {"Close the other Panelvault windows first."}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        test.arrange();
        const TFiles before = Files(data_);
        prompts_.Clear();
        prompts_.Answer(ui::TModalResult::Yes);
        form_->Restore1Click();
        EXPECT_EQ(Files(data_), before);
        test.undo();
        ExpectMessages(kRestoreQuestion, test.messages);
        EXPECT_EQ(Strays(), std::set<std::string>{});
        EXPECT_TRUE(starter_.Starts.empty());
        EXPECT_TRUE(TablesOpen());
        EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
    }
}

TEST_F(BackupRestoreTest, ARestartProgramThatCannotStartIsReportedAndTheProgramStillEnds) {
    OpenForm();
    BackUp();
    starter_.Result = false;
    prompts_.Clear();
    prompts_.Answer(ui::TModalResult::Yes);
    EXPECT_TRUE(RunUntilProgramEnds([&] { form_->Restore1Click(); }));
    ASSERT_EQ(prompts_.Messages().size(), 3u);
    EXPECT_EQ(prompts_.Messages()[2], "Panelvault could not restart itself. Please start it again.");
}

// Closing the main window ends the event loop while a title dialog is
// open, and the dialog goes before the main window's tables.
TEST_F(BackupRestoreTest, ClosingTheMainWindowEndsTheProgramWhileOtherWindowsAreOpen) {
    OpenForm();
    form_->show();
    form_->CmdAddBooksClick();
    EXPECT_TRUE(CollectionWindowsOpen(form_.get()));
    EXPECT_TRUE(RunUntilProgramEnds([&] { form_->close(); }));
    FreeCollectionWindows(*form_);
    EXPECT_FALSE(CollectionWindowsOpen(form_.get()));
}

// Every window that reads the collection holds off a backup, which closes
// the database under it: each is marked when the main window opens it.
TEST_F(BackupRestoreTest, EveryWindowOverTheCollectionHoldsOffABackup) {
    OpenForm();
    form_->show();
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"trades", [&] { form_->CmdTradesClick(); }},
        {"search", [&] { form_->CmdSearchClick(); }},
        {"statistics", [&] { form_->CmdStatsClick(); }},
        {"want list", [&] { form_->CmdWantListClick(); }},
        {"gallery", [&] { form_->CmdGalleryClick(); }},
        {"missing covers", [&] { form_->ReportsDetectMissingThumbnails1Click(); }},
    };
    for (const auto& [label, command] : commands) {
        SCOPED_TRACE(label);
        command();
        EXPECT_TRUE(CollectionWindowsOpen(form_.get()));
        prompts_.Clear();
        BackUp();
        EXPECT_EQ(prompts_.Messages(),
                  (std::vector<std::string>{kBackupQuestion, "Close the other Panelvault windows first."}));
        EXPECT_FALSE(fs::exists(archive_));
        EXPECT_TRUE(TablesOpen());
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != form_.get() && window->isVisible()) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(CollectionWindowsOpen(form_.get()));
    }
}

TEST_F(BackupRestoreTest, AStartAskedToBeMinimisedShowsTheMainWindowMinimised) {
    OpenForm();
    ::setenv(ui::kStartMinimisedVariable, "1", 1);
    form_->ShowMainWindow();
    EXPECT_TRUE(form_->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(std::getenv(ui::kStartMinimisedVariable), nullptr) << "its children are not asked";
    form_->showNormal();
    form_->ShowMainWindow();
    EXPECT_FALSE(form_->windowState() & Qt::WindowMinimized) << "the request counts once";
}

TEST(FileStore, FilesAreFoundIgnoringCaseAndWrittenOverWhatIsThere) {
    EXPECT_TRUE(HasStoredFile("NoImage.JPG"));
    EXPECT_TRUE(HasStoredFile("VOZERIZOD"));
    EXPECT_TRUE(HasStoredFile("Default.PVR"));
    EXPECT_FALSE(HasStoredFile("other.pvr"));
    testing_support::TempDir dir;
    Write(dir.Path("noimage.jpg"), "an older picture");
    ASSERT_EQ(ExtractStoredFile("NOIMAGE.jpg", dir.Path("noimage.jpg")), 0);
    QImage picture(QString::fromStdString(dir.Path("noimage.jpg")));
    EXPECT_EQ(picture.size(), QSize(200, 305));
    EXPECT_EQ(ExtractStoredFile("missing.txt", dir.Path("missing.txt")), ENOENT);
    EXPECT_FALSE(fs::exists(dir.Path("missing.txt")));
    // A link at the name is replaced, not followed.
    Write(dir.Path("target"), "kept");
    fs::create_symlink(dir.Path("target"), dir.Path("vozerizod"));
    ASSERT_EQ(ExtractStoredFile("vozerizod", dir.Path("vozerizod"), 0700), 0);
    EXPECT_EQ(Read(dir.Path("target")), "kept");
    EXPECT_FALSE(fs::is_symlink(dir.Path("vozerizod")));
    EXPECT_EQ(fs::directory_iterator(dir.Dir()) == fs::directory_iterator(), false);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Dir())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"noimage.jpg", "target", "vozerizod"})) << "no temporary is left";
}

TEST_F(StartupTest, TheNextStartDeletesTheRestartProgram) {
    Write(ProgramDir() / "vozerizod", "left by a restore");
    ASSERT_EQ(Start(), TStartResult::Shown);
    EXPECT_FALSE(fs::exists(ProgramDir() / "vozerizod"));
}

}  // namespace
}  // namespace panelvault
