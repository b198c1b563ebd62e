#pragma once
// A plain picture for a named thing that has no picture of its own (a
// publisher button, a price-guide source): the name's first letter on a
// rounded square whose colour follows from the name.
#include <QPixmap>
#include <QString>

namespace panelvault {

QPixmap NeutralIcon(const QString& name, int size);

}  // namespace panelvault
