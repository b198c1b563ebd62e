#include "app/title_dialog_host.h"

#include <QString>

#include "app/catalogue/title_issues.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/variant.h"

namespace panelvault {

void CheckTitleLength(const TTitleDialogHost& host, const std::string& books) {
    const int limit = host.TableComics.FieldByName("Books").Size();
    // Engine text has one byte per character.
    if (QString::fromStdString(books).size() > limit)
        throw rtl::Exception("A title can have at most " + std::to_string(limit) +
                             " characters, as many as its issues can hold.");
}

void CheckTitleNameFree(const TTitleDialogHost& host, const std::string& books, std::optional<int> self) {
    auto query = dataset::MakeComponent<vantrel::TVantrelQuery>();
    query->SetDatabaseName(host.TableBooks.DatabaseName());
    CheckIssueNameFree(*query, books, self);
}

void ShowWrittenTitle(const TTitleDialogHost& host, int id) {
    host.TableBooks.Refresh();
    host.TableComics.Refresh();
    if (host.RedrawTitles) host.RedrawTitles();
    if (host.RefreshPublishers) host.RefreshPublishers();
    // By its identity, not its name: a same-named title must not be taken
    // for it.
    host.TableBooks.Locate("ID", rtl::Variant(id), {});
}

}  // namespace panelvault
