#include "app/title_dialog_host.h"

#include "engine/components/table/vantrel_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/rtl/variant.h"

namespace panelvault {

void ShowWrittenTitle(const TTitleDialogHost& host, int id) {
    host.TableBooks.Refresh();
    host.TableComics.Refresh();
    if (host.RedrawTitles) host.RedrawTitles();
    // By its identity, not its name: a same-named title must not be taken
    // for it.
    host.TableBooks.Locate("ID", rtl::Variant(id), {});
}

}  // namespace panelvault
