#pragma once
// The text of the collection's formatted memos, which hold RTF documents.
// Reading keeps the text and its paragraph breaks (fonts, colours and
// character formats are not shown); writing makes a plain RTF document of
// the text, its Windows-1252 characters as \'hh and any other character as
// \uN, so that the field stays an RTF document that other readers take.
#include <string>

namespace ui {

bool IsRtf(const std::string& text);
// UTF-8 text of an RTF document; paragraphs end in "\n".
std::string RtfToText(const std::string& rtf);
std::string TextToRtf(const std::string& utf8);

}  // namespace ui
