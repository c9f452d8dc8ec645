// The user's locale through a POSIX locale object, so the process's own locale stays as it is.
#include "runtime/rtl/user_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

#include "runtime/rtl/strings.h"  // Utf8Prefix

namespace rt {

namespace {

std::string Separator(nl_item item, const char* fallback) {
  const std::string name = UserLocaleName("LC_NUMERIC");
  locale_t loc = name.empty()
                     ? static_cast<locale_t>(0)
                     : ::newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(0));
  if (!loc) return fallback;
  const std::string text = ::nl_langinfo_l(item, loc);
  ::freelocale(loc);
  return text.substr(0, Utf8Prefix(text, 3));
}

}  // namespace

std::string UserLocaleName(const char* category_variable) {
  for (const char* var : {"LC_ALL", category_variable, "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return {};
}

std::string UserDecimalSeparator() { return Separator(RADIXCHAR, "."); }

std::string UserThousandsSeparator() { return Separator(THOUSEP, ","); }

}  // namespace rt
