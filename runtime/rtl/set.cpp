// SET() and __SETCENTURY() over the process's Settings.
#include "runtime/rtl/set.h"

#include "runtime/core/error.h"
#include "runtime/core/registry.h"

namespace rt {

namespace {

char Upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// "ON" and "OFF" switch logical settings; only the first 2 or 3 letters count.
bool LogicalOr(const Value& v, bool current) noexcept {
  if (v.IsLogical()) return v.AsBool();
  if (v.IsString()) {
    std::string_view s = v.AsStringView();
    if (s.size() >= 2 && Upper(s[0]) == 'O' && Upper(s[1]) == 'N') return true;
    if (s.size() >= 3 && Upper(s[0]) == 'O' && Upper(s[1]) == 'F' && Upper(s[2]) == 'F')
      return false;
  }
  return current;
}

void SetNonNegative(const Value& v, int* target) {
  if (!v.IsNumeric()) return;
  long long n = v.AsInt();
  if (n < 0 || n > 0x7fffffff) {
    RuntimeError({EG_ARG, 2020, "Argument error", "SET"}, Args());
    return;
  }
  *target = static_cast<int>(n);
}

// Upper-cases the format and replaces its first run of Y's with YY or YYYY; a format without a
// year gets one in front (the runtime does the same).
std::string RewriteForCentury(std::string_view format, bool century) {
  std::string upper(format);
  for (char& c : upper) c = Upper(c);
  std::size_t start = upper.find('Y');
  std::size_t stop = 0;
  if (start == std::string::npos) {
    start = 0;
  } else {
    stop = upper.find_first_not_of('Y', start);
    if (stop == std::string::npos) stop = upper.size();
  }
  return upper.substr(0, start) + (century ? "YYYY" : "YY") + upper.substr(stop);
}

}  // namespace

void SetDateFormat(std::string_view format) {
  Settings& s = CurrentSettings();
  s.date_format.assign(format);
  int ys = 0;
  for (char c : format) ys += Upper(c) == 'Y';
  s.century = ys >= 4;
}

bool SetCentury(bool on) {
  Settings& s = CurrentSettings();
  bool previous = s.century;
  // Only a change rewrites the format: SET CENTURY ON twice keeps "yyyy-mm-dd" as typed.
  if (previous != on) {
    s.century = on;
    s.date_format = RewriteForCentury(s.date_format, on);
  }
  return previous;
}

Value SET(const Value& setting, const Value& value) {
  Settings& s = CurrentSettings();
  switch (setting.IsNumeric() ? setting.AsInt() : 0) {
    case kSetExact: {
      bool previous = s.exact;
      s.exact = LogicalOr(value, s.exact);
      return previous;
    }
    case kSetFixed: {
      bool previous = s.fixed;
      s.fixed = LogicalOr(value, s.fixed);
      return previous;
    }
    case kSetDecimals: {
      Value previous(s.decimals);
      SetNonNegative(value, &s.decimals);
      return previous;
    }
    case kSetDateFormat: {
      Value previous(s.date_format);
      if (value.IsString()) SetDateFormat(value.AsStringView());
      return previous;
    }
    case kSetEpoch: {
      Value previous(s.epoch);
      SetNonNegative(value, &s.epoch);
      return previous;
    }
    default:
      return Value();
  }
}

Value SETCENTURY(const Value& on_off) {
  bool previous = CurrentSettings().century;
  if (on_off.IsLogical() || on_off.IsString()) SetCentury(LogicalOr(on_off, previous));
  return previous;
}

bool SetDateFormatNamed(std::string_view name) {
  struct Named {
    const char* name;
    const char* format;  // 2-digit year form
  };
  static constexpr Named kNamed[] = {
      {"AMERICAN", "mm/dd/yy"}, {"ANSI", "yy.mm.dd"},    {"BRITISH", "dd/mm/yy"},
      {"FRENCH", "dd/mm/yy"},   {"GERMAN", "dd.mm.yy"},  {"ITALIAN", "dd-mm-yy"},
      {"JAPANESE", "yy/mm/dd"}, {"USA", "mm-dd-yy"},
  };
  std::string upper(name);
  for (char& c : upper) c = Upper(c);
  for (const Named& n : kNamed) {
    if (upper != n.name) continue;
    // The named formats keep the century setting: the year gets 4 places when it is on.
    std::string format = n.format;
    if (CurrentSettings().century) format.replace(format.find("yy"), 2, "yyyy");
    SetDateFormat(format);
    return true;
  }
  return false;
}

ScopedDateFormat::ScopedDateFormat(std::string_view format)
    : saved_format_(CurrentSettings().date_format), saved_century_(CurrentSettings().century) {
  SetDateFormat(format);
}

ScopedDateFormat::~ScopedDateFormat() {
  Settings& s = CurrentSettings();
  s.date_format = std::move(saved_format_);
  s.century = saved_century_;
}

void RegisterSetFunctions() {
  static const FunctionTable kTable({
      {"SET", Adapt<&SET>},
      {"__SETCENTURY", Adapt<&SETCENTURY>},
  });
}

}  // namespace rt
