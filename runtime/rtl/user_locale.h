// The user's locale as the environment names it, read without touching the process's own
// locale: the number separators (for spreadsheet number formats) and the locale's name.
#pragma once

#include <string>
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// The environment's name for a locale category, as setlocale(category, "") would take it:
// LC_ALL, else the category's own variable ("LC_NUMERIC", "LC_MESSAGES"), else LANG; "" when
// none is set.
std::string UserLocaleName(const char* category_variable);

// The separators of the numeric locale the environment names: de_DE.UTF-8 gives "," and ".",
// en_US.UTF-8 "." and ",". At most 3 characters. When no locale is named or it cannot be
// loaded: "." and ",", the separators of an unconfigured Windows user.
std::string UserDecimalSeparator();
std::string UserThousandsSeparator();

}  // namespace rt

TALVERN_PUBLIC_END
