// Text the file workers write: value texts appended without a runtime value per cell, the CSV
// field rule, and the positions the workers read their columns by.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"
#include "runtime/rtl/text_buffer.h"

namespace talvern::internal {

// Appends CLIP2STR(value, picture): ".T."/".F." for logicals, TRANSFORM for the rest. A value
// TRANSFORM refuses goes through CLIP2STR itself, so it reports as CLIP2STR does.
void AppendClip2Str(std::string& out, const rt::Value& value, const rt::Value& picture,
                    rt::TextBuffer& buf);

// Appends one CSV field (RFC 4180): as it is, or between double quotes with its quotes doubled
// when it holds a quote, the delimiter, CR or LF, or begins or ends with a blank (which some
// readers would otherwise drop).
void AppendCsvField(std::string& out, std::string_view text, char delimiter);

// For each exported name, the query's column number (1-based) to read it by, or the name itself
// when the query has no such column (so reading it reports as reading by that name does).
std::vector<rt::Value> ColumnKeys(const rt::Value& structure, const rt::Value& names);

}  // namespace talvern::internal
