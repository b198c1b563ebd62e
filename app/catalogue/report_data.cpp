#include "app/catalogue/report_data.h"

#include <QFile>

#include <cstring>

#include "app/file_store.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/dataset/definitions/params.h"
#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"
#include "platform/ui/reports/report_rows.h"

namespace panelvault {
namespace {

using ui::reports::TColumnKind;
using ui::reports::TReportDefinition;

// Closed, without text, progress event or filter, however the report ends.
class TReportRun {
public:
    explicit TReportRun(vantrel::TVantrelQuery& query) : query_(query) {}
    ~TReportRun() {
        query_.Close();
        query_.SQL().Clear();
        query_.OnQueryProgress = nullptr;
        query_.SetFiltered(false);
        query_.SetFilter("");
    }
    TReportRun(const TReportRun&) = delete;
    TReportRun& operator=(const TReportRun&) = delete;

private:
    vantrel::TVantrelQuery& query_;
};

std::string DefaultReportPath(const std::string& reportsDir) {
    return reportsDir + (reportsDir.ends_with('/') ? "" : "/") + kDefaultReportFile;
}

}  // namespace

const ui::reports::TReportModel& ComicDataModel() {
    static const ui::reports::TReportModel kModel{
        "Comic Data",
        "\"books.DAT\" Series INNER JOIN \"comic.DAT\" Comics ON Series.Books = Comics.Books",
        {{"Series", "Series.Books", TColumnKind::Text},
         {"Publisher", "Series.Publisher", TColumnKind::Text},
         {"Year", "Series.\"Year\"", TColumnKind::Integer},
         {"Volume", "Series.\"Volume\"", TColumnKind::Integer},
         {"Imprint", "Series.Imprint", TColumnKind::Text},
         {"Type", "Comics.Type", TColumnKind::Text},
         {"Issue No", "Comics.IssueNoV", TColumnKind::Text},
         {"Date", "Comics.\"Date\"", TColumnKind::Text},
         {"Story Title", "Comics.Title", TColumnKind::Text},
         {"Writer/s", "Comics.WrittenBy", TColumnKind::Text},
         {"Pencils", "Comics.PencilsBy", TColumnKind::Text},
         {"Inks", "Comics.InksBy", TColumnKind::Text},
         {"Cover Price", "Comics.CoverPrice", TColumnKind::Currency},
         {"Estimated Worth", "Comics.Worth", TColumnKind::Currency},
         {"Issue No (Int)", "Comics.IssueNo", TColumnKind::Integer}},
        "#,#.00",
        kReportWizardHelpContext};
    return kModel;
}

const TReportDefinition& DefaultReportDefinition() {
    static const TReportDefinition kDefault = [] {
        HasStoredFile(kDefaultReportFile);  // registers the file store
        QFile stored(QString(":/files/") + kDefaultReportFile);
        if (!stored.open(QIODevice::ReadOnly)) throw rtl::Exception("The default report layout is missing.");
        return ui::reports::ParseReportDefinition(stored.readAll().toStdString(), ComicDataModel(),
                                                  kDefaultReportFile);
    }();
    return kDefault;
}

std::string ReportQuerySql() { return BuildReportSelect(ComicDataModel(), DefaultReportDefinition()).Sql; }

void OpenReportQuery(vantrel::TVantrelQuery& query, const TReportDefinition& definition,
                     const std::function<void(int percent)>& progress) {
    const ui::reports::TReportSelect select = BuildReportSelect(ComicDataModel(), definition);
    query.Close();
    query.SQL().Clear();
    query.SQL().Add(select.Sql);
    for (std::size_t i = 0; i < select.Values.size(); ++i) {
        dataset::TParam& param = query.ParamByName("p" + std::to_string(i));
        if (const auto* text = std::get_if<std::string>(&select.Values[i]))
            param.SetAsString(*text);
        else if (const auto* integer = std::get_if<std::int32_t>(&select.Values[i]))
            param.SetAsInteger(*integer);
        else
            param.SetAsFloat(std::get<double>(select.Values[i]));
    }
    if (progress)
        query.OnQueryProgress = [progress](vantrel::TVantrelQuery&, std::int32_t, std::int16_t percent, bool&) {
            progress(percent);
        };
    query.Open();
}

ui::reports::TLaidOutReport LayOutReportQuery(vantrel::TVantrelQuery& query, const TReportDefinition& definition,
                                              const ui::reports::TReportContext& context) {
    TReportRun run(query);
    ui::reports::TReportRows rows = ui::reports::ReadReportRows(query);
    ApplyDisplayFormats(ComicDataModel(), definition, rows);
    return ui::reports::LayOutReport(LayoutOf(definition), rows, context);
}

ui::reports::TLaidOutReport MakeTitleReport(vantrel::TVantrelQuery& query, const std::string& title,
                                            const ui::reports::TReportContext& context,
                                            const std::function<void(int percent)>& progress) {
    TReportRun run(query);
    // The title in the statement, not a filter over its result: a filter
    // would have every issue of the collection read, joined and sorted
    // first, to keep one title's.
    TReportDefinition definition = DefaultReportDefinition();
    definition.Criteria.push_back({"Series", "=", title});
    OpenReportQuery(query, definition, progress);
    return LayOutReportQuery(query, definition, context);
}

std::string DefaultReportRestored(const std::string& reportsDir) {
    return "The default report layout was written to '" + DefaultReportPath(reportsDir) + "'.";
}

TRestoreDefault RestoreDefaultReport(const std::string& reportsDir, const std::function<bool()>& confirmOverwrite) {
    const std::string path = DefaultReportPath(reportsDir);
    if (os::FileExists(path)) {
        if (!confirmOverwrite()) return TRestoreDefault::Kept;
    } else if (const int error = os::CreateDirectories(reportsDir)) {
        throw rtl::Exception("Cannot create '" + reportsDir + "': " + std::strerror(error));
    }
    if (const int error = ExtractStoredFile(kDefaultReportFile, path))
        throw rtl::Exception("Cannot write '" + path + "': " + std::strerror(error));
    return TRestoreDefault::Written;
}

}  // namespace panelvault
