/*
 * Implements a string list that compares case-insensitively and reports each change through
 * OnChanging before it and OnChange after it. BeginUpdate and EndUpdate nest through updateCount_.
 * While it is above zero both events are held back, and the outermost pair fires one OnChanging
 * and one OnChange for the whole batch.
 */
#include "platform/rtl/string_list.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

// Compares byte by byte after std::tolower. When one text is a prefix of the other, the shorter
// sorts first, so "ab" < "ABC".
int CompareText(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

void TStringList::CheckIndex(int index, int limit) const {
    // limit is inclusive. Reads and deletes pass Count() - 1, while Insert passes Count() so that
    // adding at the end is allowed, and a bad index raises before any event fires.
    if (index < 0 || index > limit) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::operator[](int index) const {
    CheckIndex(index, Count() - 1);
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, const std::string& text) {
    CheckIndex(index, Count() - 1);
    Changing();
    items_[static_cast<std::size_t>(index)] = text;
    Changed();
}

int TStringList::Add(const std::string& text) {
    Insert(Count(), text);
    return Count() - 1;
}

void TStringList::Insert(int index, const std::string& text) {
    CheckIndex(index, Count());
    Changing();
    items_.insert(items_.begin() + index, text);
    Changed();
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count() - 1);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TStringList::Clear() {
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

void TStringList::AddStrings(const TStringList& other) {
    // Adding to this list while looping over its own vector could break the loop, so the items are
    // copied first. The update bracket makes the whole batch one change.
    const std::vector<std::string> copy = other.items_;  // `other` may be this list
    BeginUpdate();
    for (const auto& text : copy) Add(text);
    EndUpdate();
}

int TStringList::IndexOf(const std::string& text) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (CompareText(items_[i], text) == 0) return static_cast<int>(i);
    return -1;
}

std::string TStringList::Text() const {
    std::string text;
    for (const auto& line : items_) {
        text += line;
        text += '\n';
    }
    return text;
}

void TStringList::SetText(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each '\n', '\r' or "\r\n" ends a line, so "a\r\nb\n\nc" gives "a", "b", "" and "c". A final
    // line without a break is kept, and a trailing break adds no empty line.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    BeginUpdate();
    Changing();
    items_ = std::move(lines);
    Changed();
    EndUpdate();
}

void TStringList::Sort() {
    Changing();
    std::stable_sort(items_.begin(), items_.end(),
                     [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    Changed();
}

void TStringList::BeginUpdate() {
    // Changing fires before the count rises, because it is suppressed once the count is above
    // zero. EndUpdate fires Changed only after the count drops back to zero.
    if (updateCount_ == 0) Changing();
    ++updateCount_;
}

void TStringList::EndUpdate() {
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0) Changed();
}

void TStringList::Changing() {
    if (updateCount_ == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
    if (updateCount_ == 0 && OnChange) OnChange(this);
}

void TStringList::Assign(const TPersistent& source) {
    if (auto list = dynamic_cast<const TStringList*>(&source)) {
        const std::vector<std::string> copy = list->items_;
        BeginUpdate();
        items_ = copy;
        EndUpdate();
        return;
    }
    TPersistent::Assign(source);
}

}  // namespace rtl
