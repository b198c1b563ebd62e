#pragma once
// TTypeAhead: what a desktop list does with typed letters. While they come
// quickly they make one search, the items whose text starts with it, in any
// case ("Iss" stays on "Issue"); a pause longer than the desktop's
// keyboard-input interval starts a new one. A letter that lengthens the
// search past every item starts a new search by itself, and one letter
// typed again steps to the next item with that initial. The pause is read
// on the program's clock, so tests say how much time passes.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ui {

class TTypeAhead {
public:
    // The item `typed` finds in `items`, the search going on from the item
    // `current` (-1 for none); -1 when no item starts with it (a search
    // going on stays as it was).
    int Find(QChar typed, const QStringList& items, int current);

private:
    QString search_;
    std::optional<std::uint32_t> lastKey_;  // the tick of the last letter
};

}  // namespace ui
