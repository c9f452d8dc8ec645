// The locale separators, read from the locale the environment names.
#include "source/bridge/locale_separators.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace talvern {
namespace {

// Sets the locale variables for one case and puts them back.
class LocaleEnv {
 public:
  // Copies each variable, then unsets it, so a case sees nothing but what it sets itself. An
  // LC_ALL left over from the caller would override the LC_NUMERIC and LANG cases.
  LocaleEnv() {
    for (int i = 0; i < 3; ++i) {
      const char* v = std::getenv(kNames[i]);
      // nullopt keeps "was not set" apart from "was set to an empty text", which the destructor
      // needs to restore either state.
      saved_[i] = v ? std::optional<std::string>(v) : std::nullopt;
      ::unsetenv(kNames[i]);
    }
  }
  ~LocaleEnv() {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_NUMERIC", "LANG"};

 private:
  std::optional<std::string> saved_[3];
};

TEST(LocaleSeparators, FromTheEnvironmentsLocale) {
  struct Case {
    const char* var;
    const char* locale;
    const char* decimal;
    const char* thousands;
  };
  // The fallback pair is the same as the en_US one, so the German cases are those that prove a
  // locale was really read.
  const Case cases[] = {
      {"LC_ALL", "de_DE.UTF-8", ",", "."},      {"LC_ALL", "en_US.UTF-8", ".", ","},
      {"LC_NUMERIC", "de_DE.UTF-8", ",", "."},  {"LANG", "de_DE.UTF-8", ",", "."},
      {"LC_ALL", "xx_NOWHERE.UTF-8", ".", ","},  // cannot be loaded
  };
  // Copied into a string because a later setlocale call may overwrite the buffer it returns.
  const std::string process_locale = std::setlocale(LC_NUMERIC, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var) + "=" + c.locale);
    // Must come before setenv: the constructor clears the variables, and the destructor undoes the
    // case at the end of the pass.
    LocaleEnv env;
    ::setenv(c.var, c.locale, 1);
    EXPECT_EQ(GETDECIMALSEP().AsString(), c.decimal);
    EXPECT_EQ(GETTHOUSANDSEP().AsString(), c.thousands);
  }
  {
    LocaleEnv env;  // nothing named
    EXPECT_EQ(GETDECIMALSEP().AsString(), ".");
    EXPECT_EQ(GETTHOUSANDSEP().AsString(), ",");
  }
  {
    // LC_ALL wins over the others.
    LocaleEnv env;
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    ::setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    EXPECT_EQ(GETDECIMALSEP().AsString(), ".");
  }
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), process_locale) << "the process's own is kept";
}

}  // namespace
}  // namespace talvern
