#pragma once
// TStringList: an ordered list of texts, with change events. OnChanging
// fires before and OnChange after every change. Inside BeginUpdate ..
// EndUpdate the first BeginUpdate sends OnChanging and the last EndUpdate
// OnChange, once for the whole bracket (a query reacts to a rewritten SQL
// text once, not per line).
#include <string>
#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/object.h"

namespace rtl {

class EListError : public Exception {
public:
    using Exception::Exception;
};

class TStringList : public TPersistent {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // An index outside 0..Count-1 raises EListError "List index out of
    // bounds (<index>)".
    const std::string& operator[](int index) const;
    const std::string& Strings(int index) const { return (*this)[index]; }
    void Put(int index, const std::string& text);

    int Add(const std::string& text);
    void Insert(int index, const std::string& text);
    void Delete(int index);
    void Clear();
    void AddStrings(const TStringList& other);
    // The first index of the text, ASCII letters compared without case; -1.
    int IndexOf(const std::string& text) const;

    // The lines, each ended by a line feed. Setting splits at line feeds,
    // carriage returns and CR LF pairs (one change event for the whole).
    std::string Text() const;
    void SetText(const std::string& text);

    // Orders the texts, ASCII letters compared without case and otherwise
    // by byte; equal texts keep their order.
    void Sort();

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    void Assign(const TPersistent& source) override;
    bool Equals(const TStringList& other) const { return items_ == other.items_; }

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

private:
    void Changing();
    void Changed();
    void CheckIndex(int index, int limit) const;

    std::vector<std::string> items_;
    int updateCount_ = 0;
};

}  // namespace rtl
