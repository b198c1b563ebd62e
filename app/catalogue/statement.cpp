/*
 * Runs the catalogue's statements through a shared query component. A caller fills
 * TStatementValues with named text or integer values. Each public function builds a
 * TPreparedStatement on the stack, which closes the query, sets its text and binds the values.
 * That object also holds a TTableCollation that switches the session's language to 0 for the call.
 * Leaving the function, normally or by exception, closes and clears the query and then restores
 * the language, unless OpenStatement called Keep. TQueryProgressScope separately attaches and
 * clears the query's progress handler.
 */
#include "app/catalogue/statement.h"

#include "engine/components/query/vantrel_query.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_session.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/dataset/fields/float_field.h"

namespace panelvault {
namespace {

// The collection's tables compare text byte for byte (language 0). A
// statement compares under its session's language, the user's locale, whose
// collation may take "Apfel" for "\xC3\x84pfel"; for the statement's run
// the session compares as the tables do.
class TTableCollation {
public:
    // Finds the session by the query's session name; the language is changed only when it differs,
    // and the destructor puts back the saved one.
    explicit TTableCollation(const vantrel::TVantrelQuery& query)
        : session_(vantrel::SessionList().GetSession(query.GetSessionName())), saved_(session_->LanguageID()) {
        if (saved_ != kTablesLanguage) session_->SetLanguageID(kTablesLanguage);
    }
    ~TTableCollation() {
        if (saved_ != kTablesLanguage) session_->SetLanguageID(saved_);
    }
    TTableCollation(const TTableCollation&) = delete;
    TTableCollation& operator=(const TTableCollation&) = delete;

private:
    static constexpr std::uint16_t kTablesLanguage = 0;
    vantrel::TVantrelSession* session_;
    std::uint16_t saved_;
};

// Sets the query's text and values; on leaving, closed and without text
// unless Keep was called.
class TPreparedStatement {
public:
    // collation_ is built in the initializer list, before the body, so the language is switched
    // before the text is set.
    TPreparedStatement(vantrel::TVantrelQuery& query, const std::string& sql, const TStatementValues& values)
        : query_(query), collation_(query) {
        // Closing first releases a query that an earlier OpenStatement left open.
        query_.Close();
        query_.SQL().Clear();
        query_.SQL().Add(sql);
        values.BindTo(query_);
    }
    // This also runs while an exception from ExecSQL or Open unwinds. The collation_ member is
    // destroyed after the body, so the language is restored after the query is closed.
    ~TPreparedStatement() {
        if (kept_) return;
        query_.Close();
        query_.SQL().Clear();
    }
    TPreparedStatement(const TPreparedStatement&) = delete;
    TPreparedStatement& operator=(const TPreparedStatement&) = delete;

    void Keep() { kept_ = true; }

private:
    vantrel::TVantrelQuery& query_;
    TTableCollation collation_;
    bool kept_ = false;
};

}  // namespace

// Returning *this allows chaining, e.g. values.Text("Books", a).Integer("Volume", 2).
TStatementValues& TStatementValues::Text(const std::string& name, const std::string& value) {
    values_.push_back({name, value});
    return *this;
}

TStatementValues& TStatementValues::Integer(const std::string& name, std::int32_t value) {
    values_.push_back({name, value});
    return *this;
}

// A string value is bound as a string; the only other alternative is the int32.
void TStatementValues::BindTo(vantrel::TVantrelQuery& query) const {
    for (const TValue& value : values_) {
        dataset::TParam& param = query.ParamByName(value.Name);
        if (const auto* text = std::get_if<std::string>(&value.Value))
            param.SetAsString(*text);
        else
            param.SetAsInteger(std::get<std::int32_t>(value.Value));
    }
}

int ExecuteStatement(vantrel::TVantrelQuery& query, const std::string& sql, const TStatementValues& values) {
    TPreparedStatement statement(query, sql, values);
    // RowsAffected is read before the statement's destructor closes the query.
    query.ExecSQL();
    return query.RowsAffected();
}

void ForEachRow(vantrel::TVantrelQuery& query, const std::string& sql, const TStatementValues& values,
                const std::function<void(const dataset::TDataSet& row)>& row) {
    TPreparedStatement statement(query, sql, values);
    query.Open();
    // The callback sees the query positioned on each row; the data is valid only during that call.
    for (query.First(); !query.Eof(); query.Next()) row(query);
}

TQueryProgressScope::TQueryProgressScope(vantrel::TVantrelQuery& query,
                                         const std::function<void(int percent)>& progress)
    : query_(query) {
    // With an empty progress the existing handler is left as is, but the destructor still clears
    // it.
    if (progress)
        // A copy: the caller's function may be a temporary.
        query_.OnQueryProgress = [progress](vantrel::TVantrelQuery&, std::int32_t, std::int16_t percent, bool&) {
            progress(percent);
        };
}

TQueryProgressScope::~TQueryProgressScope() { query_.OnQueryProgress = nullptr; }

void OpenStatement(vantrel::TVantrelQuery& query, const std::string& sql, const TStatementValues& values) {
    TPreparedStatement statement(query, sql, values);
    query.Open();
    // Keep is reached only after Open succeeds; if Open throws, the destructor closes the query
    // and clears its text.
    statement.Keep();
}

std::int32_t QueryInteger(vantrel::TVantrelQuery& query, const std::string& sql, const TStatementValues& values) {
    TPreparedStatement statement(query, sql, values);
    query.Open();
    // Guards an empty result or a null first column by returning 0 instead of reading it.
    if (query.Eof() || query.Fields(0)->IsNull()) return 0;
    return query.Fields(0)->AsInteger();
}

void ShowAsMoney(dataset::TDataSet& data, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto* field = dynamic_cast<dataset::TFloatField*>(data.FindField(name))) field->SetCurrency(true);
}

}  // namespace panelvault
