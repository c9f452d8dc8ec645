// The decimal and thousands separators of the user's locale, for spreadsheet number formats.
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// The separators of the locale that the environment names (LC_ALL, else LC_NUMERIC, else LANG),
// read without touching the process's own locale (rt::UserDecimalSeparator): de_DE.UTF-8 gives
// "," and ".", en_US.UTF-8 "." and ",". At most 3 characters. When no locale is named or it
// cannot be loaded: "." and ",", the separators of an unconfigured Windows user.
rt::Value GETDECIMALSEP();
rt::Value GETTHOUSANDSEP();

}  // namespace talvern

TALVERN_PUBLIC_END
