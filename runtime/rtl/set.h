// The runtime's SET() and __SETCENTURY(), and C++ helpers over the same settings (named date
// formats, a scoped date format). Entry point for the registry: RegisterSetFunctions().
#pragma once

#include <string>
#include <string_view>

#include "../core/settings.h"
#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// The setting numbers of the runtime's set.ch (_SET_EXACT ... _SET_EPOCH).
enum SetId : int {
  kSetExact = 1,
  kSetFixed = 2,
  kSetDecimals = 3,
  kSetDateFormat = 4,
  kSetEpoch = 5,
};

// Returns the setting's value before the call and, when `value` is given, changes it:
//   1, 2  logical, or the text "ON"/"OFF" (any case); other values leave it unchanged.
//   3, 5  number (truncated); a negative one raises BASE/2020 and leaves it unchanged.
//   4     text, stored as given; century turns on when it holds 4 or more y's, off otherwise.
// Other values (NIL, wrong types) leave the setting as it is. Unknown settings give NIL.
Value SET(const Value& setting, const Value& value = {});

// The runtime's __SETCENTURY([lOnOff | "ON" | "OFF"]): returns the century setting before the
// call. Switching it rewrites SET(4) in upper case with a 4- or 2-digit year ("mm/dd/yy" ->
// "MM/DD/YYYY"). C++ reserves names with a double underscore, hence this spelling; the registry
// knows it as "__SETCENTURY".
Value SETCENTURY(const Value& on_off = {});

// ---- C++ helpers --------------------------------------------------------------------------

// SET DATE <name>: BRITISH, FRENCH, ANSI, GERMAN, ITALIAN, JAPANESE, USA, AMERICAN (any case).
// The format gets a 4-digit year when century is on. Returns false (and changes nothing) for
// another name.
[[nodiscard]] bool SetDateFormatNamed(std::string_view name);

// SET DATE FORMAT TO format (the rule of SET(4)).
void SetDateFormat(std::string_view format);
// SET CENTURY ON/OFF; returns the previous setting.
bool SetCentury(bool on);

// Sets a date format for its lifetime and restores the previous format and century on every
// path (an export writing dates as "YYYY-MM-DD", say).
class ScopedDateFormat {
 public:
  explicit ScopedDateFormat(std::string_view format);
  ScopedDateFormat(const ScopedDateFormat&) = delete;
  ScopedDateFormat& operator=(const ScopedDateFormat&) = delete;
  ~ScopedDateFormat();

 private:
  std::string saved_format_;
  bool saved_century_;
};

// Registers SET and __SETCENTURY.
void RegisterSetFunctions();

}  // namespace rt

TALVERN_PUBLIC_END
