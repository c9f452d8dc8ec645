// What kind of statement a text is, by its first word: whether running it again only reads.
#pragma once

#include <string_view>
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// True for a statement that only reads and returns rows, which a reconnect may run again:
// SELECT (also after WITH, or in parentheses), SHOW, DESCRIBE and DESC. Blanks, line ends and
// comments before the first word are passed over. False for everything else, EXPLAIN included
// (EXPLAIN ANALYZE runs its statement).
bool IsReadingStatement(std::string_view statement) noexcept;

}  // namespace talvern

TALVERN_PUBLIC_END
