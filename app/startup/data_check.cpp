#include "app/startup/data_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <system_error>

#include "app/options.h"
#include "engine/components/data_set/restructure_defs.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/support/text/string_utils.h"
#include "platform/os/file_system.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/screen_cursor.h"
#include "shared/schema/collection_files.h"
#include "shared/schema/create_data_tables.h"

namespace panelvault {
namespace {

using namespace dataset;
using vantrel::TAlterTableArgs;
using vantrel::TVantrelTable;

const QString kUpdatingLabel = QStringLiteral("Updating data files...");
const QString kDefaultSupportAddress = QStringLiteral("support@panelvault.example");
const QString kSupportAddressIdent = QStringLiteral("SupportAddress");

bool Exists(const std::filesystem::path& path) { return os::FileExists(path.string()); }

std::string Utf8(const QString& text) { return text.toStdString(); }

// Reloads both restructure lists from the table's current structure.
void ReloadLists(TVantrelTable& table) {
    table.Close();
    table.RestructureFieldDefs().SetLoaded(false);
    table.RestructureFieldDefs().Update();
    table.RestructureIndexDefs().SetLoaded(false);
    table.RestructureIndexDefs().Update();
}

bool Lacks(TVantrelTable& table, const std::string& name) { return table.RestructureFieldDefs().IndexOf(name) < 0; }

struct TVersion {
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
};

TVersion ReadVersion(TVantrelTable& table) { return {table.GetUserMajorVersion(), table.GetUserMinorVersion()}; }

void Restructure(TVantrelTable& table, std::uint16_t major, std::uint16_t minor, const std::string& description,
                 std::int32_t lastAutoInc) {
    table.AlterTable({.LanguageID = 0,
                      .SortID = 0,
                      .UserMajorVersion = major,
                      .UserMinorVersion = minor,
                      .Encrypted = false,
                      .Password = {},
                      .Description = description,
                      .BlobBlockSize = 512,
                      .LastAutoInc = lastAutoInc,
                      .NoBackup = false});
}

// Titles restructures set the counter to 85 at least, and never below the
// ids the table has handed out already: a lower counter would give new
// titles the ids of existing ones.
void RestructureTitles(TVantrelTable& table, std::uint16_t minor) {
    Restructure(table, 4, minor, "Books v4.3", std::max<std::int32_t>(85, table.GetLastRecordId()));
}

void AddField(TVantrelTable& table, const std::string& name, TFieldType type, int size, std::int32_t number,
              const std::string& description) {
    table.RestructureFieldDefs().Add(name, type, size, false, {}, {}, {}, description, 0, number);
}

void AddDefaultThumbIfLacking(TVantrelTable& table) {
    if (Lacks(table, "DefaultThumb")) AddField(table, "DefaultThumb", ftString, 250, 17, "Default thumbnail");
}

// Puts back every index of the schema that the table lacks (an index file
// lost and made again holds none), in one restructure that keeps the
// table's version and description. The lists are loaded.
void AddMissingIndexes(TVantrelTable& table) {
    vantrel::TRestructureIndexDefs& indexes = table.RestructureIndexDefs();
    bool added = false;
    for (const TSchemaIndex& wanted : SchemaIndexes(table.TableName())) {
        if ((wanted.Options & ixPrimary) == 0) {
            if (indexes.IndexOf(wanted.Name) >= 0) continue;
        } else {
            int primary = -1;
            for (int i = 0; i < indexes.Count(); ++i)
                if ((indexes.Items(i).Options & ixPrimary) != 0) primary = i;
            if (primary >= 0 && vantrel::SameTextIgnoreCase(indexes.Items(primary).Fields, wanted.Fields)) continue;
            if (primary >= 0) indexes.Delete(primary);
        }
        indexes.Add(wanted.Name, wanted.Fields, wanted.Options, vantrel::kCompressBoth);
        added = true;
    }
    if (!added) return;
    const TVersion version = ReadVersion(table);
    Restructure(table, version.Major, version.Minor, table.GetDescription(), -1);
    ReloadLists(table);
}

// A path chosen in the file dialog, reduced to its directory.
std::filesystem::path ChooseOldDirectory() {
    ui::TFileDialogOptions options;
    options.Title = "Browse for data files...";
    options.Filter = "Panelvault Files (*.db, *.dat)|*.db;*.dat";
    options.DefaultExt = "*.db";
    if (const char* home = std::getenv("HOME")) options.InitialDir = home;
    options.FileMustExist = false;
    const std::optional<std::string> chosen = ui::Prompts().OpenFile(options);
    if (!chosen) return {};
    return std::filesystem::path(*chosen).parent_path();
}

bool AllExist(const std::filesystem::path& directory, std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(),
                       [&](const char* name) { return Exists(ui::FindExisting(directory / name)); });
}

void CreateEmptyTables(const ui::AppPaths& paths) {
    std::error_code error;
    std::filesystem::create_directories(paths.DataDir(), error);
    CreateDataTables(paths.DataDir().string());
}

// Copies one list of files; a missing source is passed over.
void CopyFiles(const std::filesystem::path& directory, const std::filesystem::path& target,
               std::span<const char* const> names) {
    std::error_code error;
    std::filesystem::create_directories(target, error);
    for (const char* name : names) {
        const std::filesystem::path source = ui::FindExisting(directory / name);
        if (!Exists(source)) continue;
        // The copy keeps the name the file has there; the engine finds table
        // files in any letter case.
        if (!std::filesystem::copy_file(source, target / source.filename(),
                                        std::filesystem::copy_options::overwrite_existing, error))
            ui::Prompts().Error("Cannot copy " + source.string() + " to " + target.string() + ": " +
                                error.message());
    }
}

}  // namespace

QString SupportAddress(const settings::TRegIniFile& settings) {
    const QString address = settings.ReadString(options::kSection, kSupportAddressIdent, kDefaultSupportAddress);
    return address.isEmpty() ? kDefaultSupportAddress : address;
}

QString StartupErrorText(const QString& supportAddress) {
    return "An error has occurred! Please contact the author at " + supportAddress + " to correct the problem.";
}

QString StartupMailUrl(const QString& supportAddress) {
    return "mailto:" + supportAddress +
           "?Subject=Startup error in Panelvault 4.0&Body=Please describe the fault in as much detail as "
           "possible:%0D%0A%0D%0A";
}

void ReportStartupError(const QString& supportAddress) {
    ui::Prompts().Error(Utf8(StartupErrorText(supportAddress)));
    ui::Prompts().OpenUrl(Utf8(StartupMailUrl(supportAddress)));
}

void MoveOldFiles(TStartupContext& context, const std::filesystem::path& directory) {
    const std::filesystem::path target = context.Paths.DataDir();
    if (Exists(ui::FindExisting(directory / "Comic.DB"))) {
        ui::TCursorScope hourGlass(ui::TCursor::HourGlass);
        CopyFiles(directory, target, kOldFormatFiles);
    }
    if (Exists(ui::FindExisting(directory / "comic.dat"))) {
        ui::TCursorScope hourGlass(ui::TCursor::HourGlass);
        CopyFiles(directory, target, kCurrentFiles);
    }
}

void UpgradeTitles(TStartupContext& context) {
    TVantrelTable& table = context.Host.TableBooks();
    ReloadLists(table);
    TVersion version = ReadVersion(table);
    if (version.Major < 4 || table.RestructureFieldDefs().Count() == 6) {
        context.Splash.SetLabel(kUpdatingLabel);
        struct Added {
            const char* name;
            TFieldType type;
            int size;
            const char* description;
        };
        static const Added kAdded[] = {{"Imprint", ftString, 50, "Imprint"},
                                       {"Genre", ftString, 50, "Type of comic"},
                                       {"Current", ftBoolean, 0, "Currently actively collected?"},
                                       {"StartIssue", ftInteger, 0, "Starting issue"},
                                       {"FinalIssue", ftInteger, 0, "Last issue"},
                                       {"Subscribed", ftBoolean, 0, "Subscription?"},
                                       {"Anthology", ftBoolean, 0, "Anthology series?"},
                                       {"CurrentCover", ftFloat, 0, "Current cover price"},
                                       {"Comments", ftMemo, 0, "Remarks"},
                                       {"DisplayTitle", ftString, 250, "Display title"}};
        std::int32_t number = 7;
        for (const Added& field : kAdded) {
            if (Lacks(table, field.name)) AddField(table, field.name, field.type, field.size, number, field.description);
            ++number;
        }
        RestructureTitles(table, 0);
        version = ReadVersion(table);
    }
    if (version.Major == 4 && version.Minor == 0) {
        // Comments moves behind DisplayTitle; its field number keeps its data.
        ReloadLists(table);
        vantrel::TRestructureFieldDefs& fields = table.RestructureFieldDefs();
        std::int32_t commentsNumber = 15;
        if (const int at = fields.IndexOf("Comments"); at >= 0) {
            commentsNumber = fields.Items(at).FieldNo;
            fields.Delete(at);
        }
        AddField(table, "Comments", ftMemo, 0, commentsNumber, "Remarks");
        AddDefaultThumbIfLacking(table);
        RestructureTitles(table, 3);
        version = ReadVersion(table);
    }
    if (version.Major == 4 && version.Minor < 3) {
        AddDefaultThumbIfLacking(table);
        RestructureTitles(table, 3);
    }
    ReloadLists(table);
    AddMissingIndexes(table);
    context.Splash.SetGauge(5);
}

void UpgradeIssues(TStartupContext& context) {
    TVantrelTable& table = context.Host.TableComics();
    ReloadLists(table);
    TVersion version = ReadVersion(table);
    if (version.Major < 4 || (version.Major == 4 && version.Minor < 2) || table.RestructureFieldDefs().Count() < 58) {
        context.Splash.SetLabel(kUpdatingLabel);
        const std::vector<TSchemaField> schema = IssueSchemaFields();
        for (std::size_t i = 23; i < schema.size(); ++i) {
            const TSchemaField& field = schema[i];
            if (Lacks(table, field.Name))
                AddField(table, field.Name, field.Type, field.Size, static_cast<std::int32_t>(i + 1), field.Description);
        }
        vantrel::TRestructureIndexDefs& indexes = table.RestructureIndexDefs();
        if (const int at = indexes.IndexOf("BookIndex"); at >= 0) {
            indexes.Delete(at);
            indexes.Add("BookIndex", "Books;TypeL;IssueNo;IssueNoV", ixCaseInsensitive, vantrel::kCompressBoth);
        }
        Restructure(table, 4, 2, "Comics v4.2", -1);
    }
    ReloadLists(table);
    version = ReadVersion(table);
    if (version.Major == 4 && version.Minor < 3) {
        table.RestructureFieldDefs().Find("PercBookVal").DataType = ftFloat;
        Restructure(table, 4, 3, "Comics v4.3", -1);
        ReloadLists(table);
    }
    AddMissingIndexes(table);
    context.Splash.SetGauge(10);
}

void UpgradeTrades(TStartupContext& context) {
    TVantrelTable& table = context.Host.TableTrades();
    ReloadLists(table);
    const TVersion version = ReadVersion(table);
    if (version.Major < 4 || table.RestructureFieldDefs().Count() < 16) {
        context.Splash.SetLabel(kUpdatingLabel);
        if (Lacks(table, "Pages")) AddField(table, "Pages", ftInteger, 0, 16, "Pages");
        Restructure(table, 4, 1, "Trades v4.1", -1);
        ReloadLists(table);
    }
    AddMissingIndexes(table);
    context.Splash.SetGauge(15);
}

TDataCheckResult CheckDataFields(TStartupContext& context) {
    const ui::AppPaths& paths = context.Paths;
    if (paths.FileExists("data/Comic.DB")) {
        ui::Prompts().Information(kOldFormatMessage);
        return TDataCheckResult::MustEnd;
    }
    if (!paths.FileExists("data/comic.DAT")) {
        if (ui::Prompts().Confirm("Data files not found! Do you have existing Panvolt data?")) {
            ui::Prompts().MessageDlg("Specify the location of your old files...", ui::TMsgDlgType::Confirmation,
                                     ui::TMsgDlgButtons::Ok);
            const std::filesystem::path directory = ChooseOldDirectory();
            if (!directory.empty() && (AllExist(directory, {"books.dat", "comic.dat", "trades.dat"}) ||
                                       AllExist(directory, {"books.db", "comic.db", "Graphic Novels.db"}))) {
                MoveOldFiles(context, directory);
                if (paths.FileExists("data/Comic.DB")) {
                    ui::Prompts().Information(kOldFormatMessage);
                    return TDataCheckResult::MustEnd;
                }
            }
            if (!paths.FileExists("data/comic.DAT")) {
                ui::Prompts().Information(
                    "No complete set of data files was found. Panelvault starts with an empty collection.");
                CreateEmptyTables(paths);
            }
        } else {
            CreateEmptyTables(paths);
        }
    }

    vantrel::TVantrelDatabase& database = context.Host.ComicData();
    database.Close();
    context.Splash.SetGauge(0);
    context.Splash.SetLabel("Checking data files...");
    UpgradeTitles(context);
    UpgradeIssues(context);
    UpgradeTrades(context);

    database.Close();
    database.SetDirectory(ui::DirectoryText(paths.DataDir()));
    context.Host.ApplyOptions();
    context.Host.LockFields();
    context.Splash.SetGauge(20);
    context.Splash.SetLabel("Connecting to data source...");
    try {
        database.Open();
        context.Host.TableBooks().RepairTable();
        context.Splash.SetGauge(25);
        context.Splash.SetLabel("Checking data integrity...");
        context.Host.TableComics().RepairTable();
        context.Splash.SetGauge(30);
        context.Splash.SetLabel("Activating tables...");
        context.Host.TableBooks().Open();
        context.Host.TableBooks().UpdateIndexDefs();
        context.Host.TableComics().Open();
        context.Host.TableComics().UpdateIndexDefs();
        context.Splash.SetGauge(35);
    } catch (const std::exception&) {
        ReportStartupError(SupportAddress(context.Settings));
    }
    context.Host.ForgetQuickFillNames();
    return TDataCheckResult::Ready;
}

}  // namespace panelvault
