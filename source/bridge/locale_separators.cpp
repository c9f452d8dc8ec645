// Locale separators: the runtime's reading of the user's locale.
#include "source/bridge/locale_separators.h"

#include "runtime/rtl/user_locale.h"

namespace talvern {

rt::Value GETDECIMALSEP() { return rt::Value(rt::UserDecimalSeparator()); }

rt::Value GETTHOUSANDSEP() { return rt::Value(rt::UserThousandsSeparator()); }

}  // namespace talvern
