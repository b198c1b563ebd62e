#include "platform/ui/data_controls/type_ahead.h"

#include <QGuiApplication>
#include <QStyleHints>

#include "platform/rtl/clock.h"

namespace ui {
namespace {

// The first item from `start` on, round the list, that starts with `text`.
int FirstStartingWith(const QString& text, const QStringList& items, int start) {
    const int count = static_cast<int>(items.size());
    for (int i = 0; i < count; ++i) {
        const int at = (start + i) % count;
        if (items[at].startsWith(text, Qt::CaseInsensitive)) return at;
    }
    return -1;
}

}  // namespace

int TTypeAhead::Find(QChar typed, const QStringList& items, int current) {
    if (items.isEmpty()) return -1;
    const std::uint32_t now = rtl::TickCount();
    const auto pause = static_cast<std::uint32_t>(QGuiApplication::styleHints()->keyboardInputInterval());
    // The tick count wraps: the difference of two readings does not.
    const bool goesOn = lastKey_ && now - *lastKey_ <= pause;
    lastKey_ = now;
    if (!goesOn) search_.clear();
    const int next = current < 0 ? 0 : (current + 1) % static_cast<int>(items.size());
    if (goesOn) {
        const QString longer = search_ + typed;
        // "ss" steps through the items of that initial, as "s", "s" would.
        const bool sameLetter = longer.count(typed, Qt::CaseInsensitive) == longer.size();
        const int found = sameLetter ? FirstStartingWith(typed, items, next)
                                     : FirstStartingWith(longer, items, current < 0 ? 0 : current);
        if (found >= 0) {
            search_ = longer;
            return found;
        }
    }
    // A new search begins after the current item, so that typing its
    // initial again moves on.
    const int found = FirstStartingWith(typed, items, next);
    if (found >= 0) search_ = typed;
    return found;
}

}  // namespace ui
