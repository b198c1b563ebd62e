#include "app/html_markup_bounds.h"

#include <QSet>
#include <QString>

namespace panelvault {
namespace {

// The characters libxml2's HTML parser takes as blanks and in names.
bool Blank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool AsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool NameStart(QChar c) { return AsciiLetter(c) || c == u'_' || c == u':' || c == u'.'; }
bool NameChar(QChar c) { return NameStart(c) || (c >= u'0' && c <= u'9') || c == u'-'; }

// One pass over the page; every character is looked at a bounded number of
// times.
class TRewriter {
public:
    explicit TRewriter(QStringView html) : in_(html) { out_.reserve(html.size() + html.size() / 8); }

    QByteArray Run() {
        while (at_ < in_.size()) {
            if (in_[at_] != u'<') {
                Text(in_[at_++]);
            } else if (Starts(u"<!--")) {
                SkipPast(u"-->", at_ + 4);
            } else if (Starts(u"<!doctype") || Starts(u"<?")) {
                SkipPast(u">", at_ + 2);
            } else if (Starts(u"</")) {
                EndTag();
            } else if (at_ + 1 < in_.size() && AsciiLetter(in_[at_ + 1])) {
                StartTag();
            } else {
                // Not markup: a character of the text.
                out_ += u"&lt;";
                ++at_;
            }
        }
        return out_.toUtf8();
    }

private:
    bool Starts(QStringView what) const { return in_.mid(at_).startsWith(what, Qt::CaseInsensitive); }
    bool AtTagEnd(qsizetype p) const {
        return in_[p] == u'>' || (in_[p] == u'/' && p + 1 < in_.size() && in_[p + 1] == u'>');
    }
    void SkipBlanks() {
        while (at_ < in_.size() && Blank(in_[at_])) ++at_;
    }
    void SkipPast(QStringView marker, qsizetype from) {
        const qsizetype found = in_.indexOf(marker, from);
        at_ = found < 0 ? in_.size() : found + marker.size();
    }
    // The parser skips what is not an XML character, and in doing so can
    // stop reading script content as such: such characters are left out
    // of the text (the markup round them is escaped, so nothing joins).
    static bool XmlCharacter(QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 ? u != 0xFFFE && u != 0xFFFF : u == u'\t' || u == u'\n' || u == u'\r';
    }
    void Text(QChar c) {
        if (XmlCharacter(c)) out_ += c;
    }
    // A name, lower-cased as the parser stores it, cut to kMaxNameLength.
    QString Name() {
        QString name;
        for (; at_ < in_.size() && NameChar(in_[at_]); ++at_)
            if (name.size() < kMaxNameLength) name += in_[at_].toLower();
        return name;
    }

    void EndTag() {
        at_ += 2;
        // "</" without a name is dropped by the parser. It goes on as it is
        // before text, so that the text reads as before; before markup it
        // is left out, as what is written for the markup may be nothing.
        if (at_ >= in_.size() || !NameStart(in_[at_])) {
            if (at_ < in_.size() && in_[at_] != u'<' && XmlCharacter(in_[at_])) out_ += u"</";
            return;
        }
        const QString name = Name();
        SkipPast(u">", at_);
        out_ += QStringLiteral("</") + name + QLatin1Char('>');
    }

    void StartTag() {
        ++at_;
        const QString name = Name();
        QString attributes;
        QSet<QString> seen;
        bool empty = false;
        for (;;) {
            SkipBlanks();
            if (at_ >= in_.size()) break;
            if (AtTagEnd(at_)) {
                empty = in_[at_] == u'/';
                at_ += empty ? 2 : 1;
                break;
            }
            if (!NameStart(in_[at_])) {
                // Not an attribute: skipped up to a blank or the tag's end.
                while (at_ < in_.size() && !Blank(in_[at_]) && !AtTagEnd(at_)) ++at_;
                continue;
            }
            const QString attribute = Name();
            SkipBlanks();
            QStringView value;
            bool hasValue = false;
            if (at_ < in_.size() && in_[at_] == u'=') {
                ++at_;
                SkipBlanks();
                value = Value();
                hasValue = true;
            }
            if (seen.size() >= kMaxAttributes || seen.contains(attribute)) continue;
            seen.insert(attribute);
            attributes += QLatin1Char(' ') + attribute;
            if (!hasValue) continue;
            attributes += u"=\"";
            for (const QChar c : value) {
                if (c == u'"') attributes += u"&quot;";
                else if (c != QChar(0)) attributes += c;  // a NUL would end the value
            }
            attributes += u'"';
        }
        out_ += QLatin1Char('<') + name + attributes + (empty ? QStringLiteral("/>") : QStringLiteral(">"));
        // Script and style hold text up to their own end tag. The parser
        // reads a tag at the very start of that text as a tag (and may then
        // leave the script), so such a start is read here as markup too.
        const bool tagFirst = at_ + 1 < in_.size() && in_[at_] == u'<' &&
                              (in_[at_ + 1] == u'/' || AsciiLetter(in_[at_ + 1]) || in_[at_ + 1] == u'_' ||
                               in_[at_ + 1] == u':');
        if (!empty && !tagFirst && (name == u"script" || name == u"style")) {
            const qsizetype end = in_.indexOf(QString(QStringLiteral("</") + name), at_, Qt::CaseInsensitive);
            // What the parser would skip is replaced, not left out: left
            // out, it could join the text round it into an end tag.
            for (const qsizetype stop = end < 0 ? in_.size() : end; at_ < stop; ++at_)
                out_ += XmlCharacter(in_[at_]) ? in_[at_] : QChar(QChar::ReplacementCharacter);
        }
    }

    // A value in quotes (up to the closing one) or without (up to a blank
    // or '>').
    QStringView Value() {
        if (at_ < in_.size() && (in_[at_] == u'"' || in_[at_] == u'\'')) {
            const QChar quote = in_[at_++];
            const qsizetype start = at_;
            while (at_ < in_.size() && in_[at_] != quote) ++at_;
            const QStringView value = in_.mid(start, at_ - start);
            if (at_ < in_.size()) ++at_;
            return value;
        }
        const qsizetype start = at_;
        while (at_ < in_.size() && !Blank(in_[at_]) && in_[at_] != u'>') ++at_;
        return in_.mid(start, at_ - start);
    }

    QStringView in_;
    qsizetype at_ = 0;
    QString out_;
};

}  // namespace

QByteArray BoundedMarkup(QStringView html) { return TRewriter(html).Run(); }

}  // namespace panelvault
