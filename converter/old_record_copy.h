#pragma once
// Copying one record of an old table into a new table's record, field by
// field by name, refusing every value the new field would not keep as it
// is: a text longer than the new field, a number that is no number
// (NaN, infinity) or that an integer field cannot hold. Whatever stops the
// copy says where: the old table, the record (counted from 1 in the old
// table's order) and the field.
#include <string>

namespace dataset {
class TDataSet;
}

namespace paradox {
class TParadoxDataSet;
}

namespace panelvault {

// Assigns the current old record's fields from `firstField` on to the
// fields of the same names of `to`'s record being inserted. `newTable`
// names `to` in messages. Raises rtl::EDatabaseError (or the reader's
// paradox::EParadoxError) naming the old table, record and field.
void CopyOldRecord(paradox::TParadoxDataSet& from, dataset::TDataSet& to, int firstField,
                   const std::string& newTable);

}  // namespace panelvault
