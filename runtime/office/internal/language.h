// The interface languages of the office applications: the words and codes each one speaks, and
// number formats written in them turned into the file format's own form.
#pragma once

#include <string>
#include <string_view>

namespace rt::office {

// What an interface language writes. Languages outside the six families speak English.
struct LanguageForms {
  const char* year_code;   // International(19), as the application returns it
  const char* month_code;  // International(20)
  const char* day_code;    // International(21)
  const char* true_word;
  const char* false_word;
  const char* general;     // the name of the General number format
  const char* sheet_name;  // the first sheet of a new workbook is this followed by 1
  // Worksheet functions in this language, in the order of the English names SUM, AVERAGE,
  // MIN, MAX, COUNT.
  const char* functions[5];
};

inline constexpr const char* kFileFunctions[5] = {"SUM", "AVERAGE", "MIN", "MAX", "COUNT"};

const LanguageForms& FormsOf(int language_id);

// A number format written in the interface language (its date codes, its General, the user's
// separators) in the file format's form: "dd/mm/aaaa" in Spanish gives "dd/mm/yyyy", "#.##0,00"
// with "," as the decimal separator gives "#,##0.00". "" and General give "General". Quoted
// text, backslash escapes and [..] parts are kept as they are.
std::string NumberFormatToFile(std::string_view local, const LanguageForms& forms,
                               std::string_view decimal_sep, std::string_view thousands_sep);

}  // namespace rt::office
