#include "platform/ui/reports/report_definition.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/dataset/fields/float_field.h"
#include "platform/os/file_system.h"
#include "platform/os/replace_contents.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace ui::reports {
namespace {

constexpr const char* kFormatName = "Panelvault Report";
constexpr int kFormatVersion = 1;
constexpr std::int64_t kMaxFileSize = 1 << 20;
// Margins, font sizes and widths a page can hold; anything else is no
// layout of ours.
constexpr double kMaxMargin = 4 * kPointsPerInch;
constexpr double kMinFontSize = 4;
constexpr double kMaxFontSize = 72;
constexpr double kMaxWidthShare = 1000;
// A column narrower than a quarter inch (its share of the width between the
// margins) has no room for its text: each character would take a line.
constexpr double kMinColumnWidth = kPointsPerInch / 4;
// No number needs a longer display format (a double has 17 significant
// digits); a longer one only makes texts no page can hold.
constexpr std::size_t kMaxFormatLength = 64;

// Characters of UTF-8 text.
std::size_t Characters(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool KnownOperator(const std::string& op) {
    return std::any_of(std::begin(kReportOperators), std::end(kReportOperators),
                       [&op](const char* known) { return op == known; });
}

const TModelColumn& ColumnOf(const TReportModel& model, const std::string& name) {
    const TModelColumn* column = model.Find(name);
    if (!column) throw rtl::Exception("The report has no column '" + name + "'.");
    return *column;
}

std::string PaperName(TPaper paper) { return paper == TPaper::Letter ? "Letter" : "A4"; }

// Reading a file: every wrong thing found is the one message.
class TReader {
public:
    TReader(const TReportModel& model, const std::string& fileName) : model_(model), fileName_(fileName) {}

    [[noreturn]] void Fail() const {
        throw rtl::Exception("'" + fileName_ + "' is not a Panelvault report layout.");
    }
    const QJsonValue& Need(const QJsonValue& value, QJsonValue::Type type) const {
        if (value.type() != type) Fail();
        return value;
    }
    std::string Text(const QJsonObject& object, const char* key) const {
        return Need(object.value(key), QJsonValue::String).toString().toStdString();
    }
    double Number(const QJsonObject& object, const char* key, double low, double high) const {
        const double value = Need(object.value(key), QJsonValue::Double).toDouble();
        if (!std::isfinite(value) || value < low || value > high) Fail();
        return value;
    }
    QJsonObject Object(const QJsonValue& value) const { return Need(value, QJsonValue::Object).toObject(); }
    QJsonArray Array(const QJsonObject& object, const char* key) const {
        return Need(object.value(key), QJsonValue::Array).toArray();
    }
    std::string Column(const QJsonObject& object, const char* key) const {
        std::string name = Text(object, key);
        if (!model_.Find(name)) Fail();
        return name;
    }

    TReportDefinition Read(const std::string& text) const {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) Fail();
        const QJsonObject root = document.object();
        if (Text(root, "format") != kFormatName) Fail();
        if (Number(root, "version", kFormatVersion, kFormatVersion) != kFormatVersion) Fail();
        TReportDefinition definition;
        definition.Model = Text(root, "model");
        if (definition.Model != model_.Name) Fail();
        definition.Title = Text(root, "title");
        const std::string paper = Text(root, "paper");
        if (paper != PaperName(TPaper::A4) && paper != PaperName(TPaper::Letter)) Fail();
        definition.Paper = paper == "Letter" ? TPaper::Letter : TPaper::A4;
        const QJsonObject margins = Object(root.value("margins"));
        const auto margin = [&](const char* key) {
            return Number(margins, key, 0, kMaxMargin);
        };
        definition.Margins = {margin("left"), margin("top"), margin("right"), margin("bottom")};
        const QJsonObject font = Object(root.value("font"));
        definition.FontFace = Text(font, "face");
        definition.FontSize = Number(font, "size", kMinFontSize, kMaxFontSize);
        for (const QJsonValue& item : Array(root, "columns")) {
            const QJsonObject column = Object(item);
            definition.Columns.push_back({Column(column, "column"), Text(column, "caption"),
                                          Number(column, "width", 0.01, kMaxWidthShare), Text(column, "format")});
            if (Characters(definition.Columns.back().Format) > kMaxFormatLength) Fail();
        }
        double shares = 0;
        for (const TReportColumnChoice& column : definition.Columns) shares += column.Width;
        const TReportMargins& m = definition.Margins;
        const double printable = PaperSize(definition.Paper).Width - m.Left - m.Right;
        for (const TReportColumnChoice& column : definition.Columns)
            if (printable * column.Width / shares < kMinColumnWidth) Fail();
        for (const QJsonValue& item : Array(root, "criteria")) {
            const QJsonObject criterion = Object(item);
            TReportCriterion read{Column(criterion, "column"), Text(criterion, "operator"), Text(criterion, "value")};
            if (!KnownOperator(read.Operator)) Fail();
            definition.Criteria.push_back(std::move(read));
        }
        for (const QJsonValue& item : Array(root, "sort")) {
            const QJsonObject sort = Object(item);
            definition.Sort.push_back(
                {Column(sort, "column"), Need(sort.value("descending"), QJsonValue::Bool).toBool()});
        }
        definition.Group = Text(root, "group");
        if (!definition.Group.empty() && !model_.Find(definition.Group)) Fail();
        // A criterion's value must be one its column can take.
        try {
            BuildReportSelect(model_, definition);
        } catch (const rtl::Exception&) {
            Fail();
        }
        return definition;
    }

private:
    const TReportModel& model_;
    std::string fileName_;
};

}  // namespace

std::string QuoteDoubled(const std::string& text, char quote) {
    std::string out(1, quote);
    for (const char c : text) {
        if (c == quote) out += quote;
        out += c;
    }
    return out + quote;
}

const TModelColumn* TReportModel::Find(const std::string& name) const {
    const std::string key = os::NameCaseKey(name);
    for (const TModelColumn& column : Columns)
        if (os::NameCaseKey(column.Name) == key) return &column;
    return nullptr;
}

TReportSelect BuildReportSelect(const TReportModel& model, const TReportDefinition& definition) {
    TReportSelect select;
    select.Sql = "SELECT ";
    for (std::size_t i = 0; i < model.Columns.size(); ++i) {
        if (i > 0) select.Sql += ", ";
        select.Sql += model.Columns[i].Source + " AS " + QuoteDoubled(model.Columns[i].Name, '"');
    }
    select.Sql += " FROM " + model.FromClause;
    const char decimal = rtl::FormatSettings().DecimalSeparator;
    for (const TReportCriterion& criterion : definition.Criteria) {
        const TModelColumn& column = ColumnOf(model, criterion.Column);
        if (!KnownOperator(criterion.Operator))
            throw rtl::Exception("'" + criterion.Operator + "' is not a comparison.");
        switch (column.Kind) {
            case TColumnKind::Integer:
                select.Values.emplace_back(rtl::StrToInt(criterion.Value));
                break;
            case TColumnKind::Float:
            case TColumnKind::Currency:
                select.Values.emplace_back(rtl::StrToFloat(criterion.Value, decimal));
                break;
            case TColumnKind::Text:
                select.Values.emplace_back(criterion.Value);
                break;
        }
        select.Sql += select.Values.size() == 1 ? " WHERE " : " AND ";
        select.Sql += column.Source + " " + criterion.Operator + " :p" + std::to_string(select.Values.size() - 1);
    }
    std::vector<std::string> order;
    if (!definition.Group.empty()) order.push_back(ColumnOf(model, definition.Group).Source);
    for (const TReportSort& sort : definition.Sort)
        order.push_back(ColumnOf(model, sort.Column).Source + (sort.Descending ? " DESC" : ""));
    for (std::size_t i = 0; i < order.size(); ++i) select.Sql += (i == 0 ? " ORDER BY " : ", ") + order[i];
    return select;
}

void ApplyDisplayFormats(const TReportModel& model, const TReportDefinition& definition, TReportRows& rows) {
    const rtl::TFormatSettings& settings = rtl::FormatSettings();
    for (const TReportColumnChoice& choice : definition.Columns) {
        const TModelColumn* column = model.Find(choice.Column);
        const int field = rows.FieldIndex(choice.Column);
        if (!column || field < 0) continue;
        std::string format = choice.Format;
        const bool money = format.empty() && column->Kind == TColumnKind::Currency;
        if (format.empty() && column->Kind == TColumnKind::Float) format = model.FloatFormat;
        if ((format.empty() && !money) || column->Kind == TColumnKind::Text) continue;
        for (std::vector<std::string>& values : rows.Values) {
            std::string& text = values[static_cast<std::size_t>(field)];
            double value = 0;
            if (rtl::TryStrToFloat(text, value, settings.DecimalSeparator))
                text = money ? dataset::FormatMoney(value, settings) : rtl::FormatFloat(format, value, settings);
        }
    }
}

TReportLayout LayoutOf(const TReportDefinition& definition) {
    TReportLayout layout;
    layout.Paper = definition.Paper;
    layout.Margins = definition.Margins;
    layout.FontFace = definition.FontFace;
    layout.FontSize = definition.FontSize;
    layout.Title = definition.Title;
    for (const TReportColumnChoice& choice : definition.Columns)
        layout.Columns.push_back({choice.Caption, "[" + choice.Column + "]", choice.Width});
    if (!definition.Group.empty()) layout.GroupTemplate = "[" + definition.Group + "]";
    layout.Footer = {"Page @PageNo of @PageCount", "@Date @Time"};
    return layout;
}

std::string ReportDefinitionText(const TReportDefinition& definition) {
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    QJsonObject root;
    root["format"] = kFormatName;
    root["version"] = kFormatVersion;
    root["model"] = q(definition.Model);
    root["title"] = q(definition.Title);
    root["paper"] = q(PaperName(definition.Paper));
    root["margins"] = QJsonObject{{"left", definition.Margins.Left},
                                  {"top", definition.Margins.Top},
                                  {"right", definition.Margins.Right},
                                  {"bottom", definition.Margins.Bottom}};
    root["font"] = QJsonObject{{"face", q(definition.FontFace)}, {"size", definition.FontSize}};
    QJsonArray columns;
    for (const TReportColumnChoice& c : definition.Columns)
        columns.append(QJsonObject{
            {"column", q(c.Column)}, {"caption", q(c.Caption)}, {"width", c.Width}, {"format", q(c.Format)}});
    root["columns"] = columns;
    QJsonArray criteria;
    for (const TReportCriterion& c : definition.Criteria)
        criteria.append(QJsonObject{{"column", q(c.Column)}, {"operator", q(c.Operator)}, {"value", q(c.Value)}});
    root["criteria"] = criteria;
    QJsonArray sort;
    for (const TReportSort& s : definition.Sort) sort.append(QJsonObject{{"column", q(s.Column)}, {"descending", s.Descending}});
    root["sort"] = sort;
    root["group"] = q(definition.Group);
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

TReportDefinition ParseReportDefinition(const std::string& text, const TReportModel& model,
                                        const std::string& fileName) {
    return TReader(model, fileName).Read(text);
}

TReportDefinition LoadReportFile(const std::string& path, const TReportModel& model) {
    std::string text;
    if (const int error = os::ReadRegularFile(path, kMaxFileSize, text))
        throw rtl::Exception("Cannot read '" + path + "': " + std::strerror(error));
    return ParseReportDefinition(text, model, path);
}

void SaveReportFile(const TReportDefinition& definition, const std::string& path) {
    if (const int error = os::ReplaceContents(path, ReportDefinitionText(definition)))
        throw rtl::Exception("Cannot write '" + path + "': " + std::strerror(error));
}

}  // namespace ui::reports
