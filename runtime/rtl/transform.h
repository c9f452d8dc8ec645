// TRANSFORM: values formatted under a picture (the console browse's cells, the exports' text).
#pragma once

#include <optional>
#include <string_view>

#include "../core/value.h"
#include "text_buffer.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// A picture is "@<functions> <template>": after a leading '@', function letters up to the first
// blank (or the end), then the template. Functions: B left-justify, C " CR" after positives,
// X " DB" after negatives (no minus), ( and ) negatives in parentheses (at the far left / just
// before the number), L or 0 pad with zeros, Z blanks for zero (for text: always), E day/month
// order and "," as the decimal point, D date layout, R insert template literals, ! upper case,
// S<n> keep the first n characters; K and T change nothing here.
//
// Numbers: 9 # are digit places, $ * digit places that show themselves instead of leading
// blanks, . the decimal point, , a group separator shown after a digit; other characters are
// copied. Rounds half away from zero to the template's decimals; '*' in every digit place when
// the number (and its minus sign) does not fit. Without a template: the STR() text (with SET
// DECIMALS decimals under SET FIXED). Exact decimals print every digit.
// Text: ! upper-cases, A N X 9 # L copy, Y gives Y for t T y Y and N otherwise; other template
// characters replace the value's character (with R they are inserted); the result is as long as
// the shorter of template and value (with R: the template, blanks for missing characters).
// Dates: the DTOC text whatever the template; E day/month/year; Z blanks. Logicals: T/F, or the
// first template place: Y -> Y/N, L # -> T/F, anything else itself.
//
// NIL, arrays, hashes, blocks and objects, or a picture that is neither text nor NIL, raise
// BASE/1122 "Argument error" (operation TRANSFORM) and give what the error block returned.
Value TRANSFORM(const Value& value, const Value& picture = {});

// The TRANSFORM text of value under picture, without allocating for text up to
// TextBuffer::kInline bytes; nothing (and no error) for the values TRANSFORM refuses. The view
// points into buf, or into value's own text when the picture leaves text unchanged; it is valid
// while both stay unchanged.
[[nodiscard]] std::optional<std::string_view> TransformInto(const Value& value,
                                                            std::string_view picture,
                                                            TextBuffer& buf);

// Registers TRANSFORM under its runtime name.
void RegisterTransformFunctions();

}  // namespace rt

TALVERN_PUBLIC_END
