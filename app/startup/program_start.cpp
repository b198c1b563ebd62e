#include "app/startup/program_start.h"

#include <iterator>

#include "app/catalogue/report_data.h"
#include "app/options.h"
#include "app/quick_lists.h"
#include "app/startup/data_check.h"
#include "app/startup/help_hook.h"
#include "app/startup/settings_migration.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/vantrel_database.h"
#include "platform/dataset/fields/field.h"
#include "platform/os/file_system.h"
#include "platform/rtl/exception_handler.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/screen_cursor.h"
#include "shared/recovery/interrupted_runs.h"

namespace panelvault {

static_assert(std::size(kQuickListGauges) == 12);

QStringList FirstColumn(vantrel::TVantrelQuery& query, const QStringList& lines) {
    rtl::TStringList sql;
    for (const QString& line : lines) sql.Add(line.toStdString());
    query.Close();
    query.SetSQL(sql);
    query.Open();
    QStringList texts;
    struct CloseAtEnd {
        vantrel::TVantrelQuery& query;
        ~CloseAtEnd() { query.Close(); }
    } close{query};
    for (query.First(); !query.Eof();) {
        const dataset::TField* field = query.Fields(0);
        texts << (field->IsNull() ? QString() : QString::fromStdString(field->AsString()));
        query.Next();
    }
    return texts;
}

TStartResult FormCreate(TStartupContext& context) {
    TStartupHost& host = context.Host;
    const ui::AppPaths& paths = context.Paths;
    settings::TRegIniFile& ini = context.Settings;

    host.ComicData().Close();
    host.ComicData().SetDirectory(ui::DirectoryText(paths.DataDir()));
    // Help mode off (hints with it), the cursor of now as the one to go back
    // to, and prices shown in dollars whatever the locale says.
    ui::LeaveHelpMode(ui::ScreenCursor());
    rtl::FormatSettings().CurrencyString = "$";

    // A restore or conversion that a kill cut short is settled before the
    // data check looks at the tables (the single-copy lock is held).
    if (const TInterruptedRuns interrupted = FinishInterruptedRuns(paths.ProgramDir()); !interrupted.Message.empty()) {
        if (interrupted.Failed) {
            ui::Prompts().Error(interrupted.Message);
            return TStartResult::MustEnd;
        }
        ui::Prompts().Information(interrupted.Message);
    }
    if (CheckDataFields(context) == TDataCheckResult::MustEnd) return TStartResult::MustEnd;

    // The restart program a restore leaves behind.
    if (const std::string restart = os::ResolveName(paths.Join("vozerizod").string()); os::FileExists(restart))
        os::DeleteFile(restart);

    MoveOldOptions(ini.Store());
    const QString programDir = QString::fromStdString(ui::DirectoryText(paths.ProgramDir()));
    ini.WriteString(options::kSection, options::kDirectory, programDir);

    const std::span<const TQuickList> lists = QuickLists();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const TQuickList& list = lists[i];
        context.Splash.SetLabel(list.SplashLabel);
        SeedQuickList(ini, list, [&](const QStringList& lines) { return FirstColumn(host.QueryLookup(), lines); });
        host.QuickListRead(list, ReadQuickList(ini, list.Key));
        if (kQuickListGauges[i] >= 0) context.Splash.SetGauge(kQuickListGauges[i]);
    }

    host.SetHelpSystem(std::make_unique<THookHelpSystem>());
    RemoveOldSettings(ini.Store());

    context.Splash.SetGauge(92);
    context.Splash.SetLabel("Finishing up...");
    context.Splash.SetGauge(100);
    host.ShowMainWindow();
    host.SetReportFolder(QString::fromStdString(ui::DirectoryText(paths.ReportsDir())));
    // The report designer finds the default layout from the first start on;
    // one the user changed stays. A folder that cannot be written costs the
    // layout, not the start.
    try {
        RestoreDefaultReport(paths.ReportsDir().string(), [] { return false; });
    } catch (...) {
        rtl::HandleException(nullptr);
    }
    return TStartResult::Shown;
}

}  // namespace panelvault
