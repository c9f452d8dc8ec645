// Locale separators through a POSIX locale object of the user's locale.
#include "source/bridge/locale_separators.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "runtime/rtl/strings.h"  // Utf8Prefix
#include "source/bridge/internal/args.h"

namespace talvern {

namespace {

// The environment's name for the numeric locale, as setlocale(LC_NUMERIC, "") would take it.
const char* LocaleName() {
  for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return nullptr;
}

rt::Value Separator(nl_item item, const char* fallback) {
  const char* name = LocaleName();
  locale_t loc = name ? ::newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0))
                      : static_cast<locale_t>(0);
  if (!loc) return rt::Value(fallback);
  const std::string text = ::nl_langinfo_l(item, loc);
  ::freelocale(loc);
  return rt::Value(text.substr(0, rt::Utf8Prefix(text, 3)));
}

}  // namespace

rt::Value GETDECIMALSEP() { return Separator(RADIXCHAR, "."); }

rt::Value GETTHOUSANDSEP() { return Separator(THOUSEP, ","); }

}  // namespace talvern
