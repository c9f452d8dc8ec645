// SplitScript: the statements of a script's text, split at the ";" that end statements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// The statements of `text` in order, split at each ";" outside quoted literals ('...', "..."),
// backquoted names and comments (-- to the line's end, # to the line's end, /* ... */), so
// that INSERT ... VALUES ('a;b') and a script of the library's own SQL export stay whole.
// Inside quotes a quote doubled, and (with backslash_escapes, the server's default mode) a
// backslash, escape the next character. Line comments are left out of the statements, and
// pieces holding nothing but blanks and comments are dropped. Line ends come out as "\n": a
// CR LF pair outside literals becomes "\n", and inside a literal (with backslash_escapes) the
// escapes \r\n, so that MultiQuery, which removes CR LF pairs, keeps the literal's value.
// A literal, name or comment left open at the end keeps the rest in the last statement, for
// the server to refuse.
std::vector<std::string> SplitScript(std::string_view text, bool backslash_escapes = true);

}  // namespace talvern

TALVERN_PUBLIC_END
