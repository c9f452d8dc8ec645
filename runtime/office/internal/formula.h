// Worksheet formulas: read in the interface language, written in the file format's form, and
// computed, so a saved formula carries its value for readers that do not recalculate.
// Known: numbers, TRUE/FALSE, cell references (A1, $A$1) and ranges (A1:B9), + - * / and
// parentheses, and the functions SUM, AVERAGE, MIN, MAX and COUNT under their names in the
// interface language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/office/internal/language.h"
#include "runtime/office/internal/sheet_model.h"

namespace rt::office {

// How deeply parentheses, signs and function arguments may nest (the spreadsheet program itself
// allows 64 nested functions); a deeper formula does not parse.
inline constexpr int kMaxFormulaDepth = 256;

// "=SUMA(A2:A11)" in Spanish gives "SUM(A2:A11)" (the file form has no "="). nullopt and
// *error for a formula outside what is known, or one that does not parse.
std::optional<std::string> FormulaToFile(std::string_view local, const LanguageForms& forms,
                                         std::string* error);
// The value of a formula in file form over the sheet's cells (an empty cell or a text counts
// as nothing in a function and as 0 in arithmetic). nullopt and *error on a division by zero
// or a formula that does not parse.
std::optional<double> ComputeFormula(std::string_view file_text, const SheetModel& sheet,
                                     std::string* error);

// "A1" style names. Column 1 is "A", 27 "AA".
std::string ColumnName(int column);
// Parses "B7" or "$B$7" at text[*pos]; advances *pos. False when none is there.
bool ParseCellName(std::string_view text, std::size_t* pos, int* row, int* column);

}  // namespace rt::office
