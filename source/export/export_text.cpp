// The file workers' text helpers (internal/export_text.h).
#include "source/export/internal/export_text.h"

#include <cctype>

#include "runtime/rtl/transform.h"
#include "source/common/conversion.h"

namespace talvern::internal {

// Appends values and delimited fields to a growing output string, and turns column names into
// positions in a structure. A logical or a value TransformInto can format goes straight into
// `out`; otherwise CLIP2STR supplies the text.
void AppendClip2Str(std::string& out, const rt::Value& value, const rt::Value& picture,
                    rt::TextBuffer& buf) {
  if (value.IsLogical()) {
    out += value.AsBool() ? ".T." : ".F.";
    return;
  }
  if (picture.IsNil() || picture.IsString()) {
    if (const auto text = rt::TransformInto(value, picture.AsStringView(), buf)) {
      out += *text;
      return;
    }
  }
  out += CLIP2STR(value, picture).AsStringView();
}

void AppendCsvField(std::string& out, std::string_view text, char delimiter) {
  // A blank at either end forces quotes, as does a quote, the delimiter, CR or LF anywhere; with
  // delimiter ';' the text a"b becomes "a""b", while a,b stays bare.
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  for (char c : text)
    if (c == '"' || c == delimiter || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  if (!quote) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::vector<rt::Value> ColumnKeys(const rt::Value& structure, const rt::Value& names) {
  std::vector<rt::Value> keys;
  keys.reserve(names.items().size());
  for (const rt::Value& name : names.items()) {
    rt::Value key = name;
    const std::string_view wanted = name.AsStringView();
    std::size_t position = 0;
    for (const rt::Value& d : structure.items()) {
      ++position;
      const std::string_view col = d.at(1).AsStringView();
      // Sizes must match first: std::equal reads as many characters from `wanted` as `col` has.
      if (name.IsString() && col.size() == wanted.size() &&
          std::equal(col.begin(), col.end(), wanted.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        // The first match wins, counted from 1; an unmatched name stays as its own key, so the
        // result keeps the length and order of `names`.
        key = rt::Value(static_cast<long long>(position));
        break;
      }
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace talvern::internal
