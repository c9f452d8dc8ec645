// How C++ values become the bound parameters of a statement (talvern::Connection's execute and
// query): each argument type maps to one binary-protocol type, chosen at compile time.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "../bridge/statement.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

/// Bytes bound as a binary string (BLOB, VARBINARY), not as text: `Blob{data}`.
struct Blob {
  std::string_view bytes;  ///< borrowed; must outlive the call it is passed to
};

namespace cxx_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

template <class T>
struct IsSysTime : std::false_type {};
template <class D>
struct IsSysTime<std::chrono::sys_time<D>> : std::true_type {};

inline CivilTime DateFields(std::chrono::year_month_day d) {
  CivilTime t;
  t.year = static_cast<unsigned>(static_cast<int>(d.year()));
  t.month = static_cast<unsigned>(d.month());
  t.day = static_cast<unsigned>(d.day());
  return t;
}

}  // namespace cxx_detail

/// The parameter a C++ value binds as. Supported: integers and bool (BIGINT, unsigned kept),
/// float and double, `std::string`, `std::string_view` and `const char*` (text; any bytes,
/// NUL bytes included), `Blob` and `std::span<const std::byte>` (bytes),
/// `std::chrono::year_month_day` and `sys_days` (DATE), `sys_time` of a finer duration
/// (DATETIME; the server keeps microseconds, finer parts are cut), a `std::chrono::duration`
/// (TIME), `std::nullopt`, `nullptr` and a null `const char*` (NULL), and `std::optional` of any of these (NULL when
/// empty). Text and bytes are borrowed for the length of the call.
template <class T>
BoundValue Bind(const T& v) {
  using U = std::remove_cvref_t<T>;
  using Type = BoundValue::Type;
  BoundValue b;
  if constexpr (cxx_detail::IsOptional<U>::value) {
    if (v) return Bind(*v);
  } else if constexpr (std::is_same_v<U, std::nullopt_t> || std::is_same_v<U, std::nullptr_t>) {
    // NULL: the default
  } else if constexpr (std::is_same_v<U, bool>) {
    b.type = Type::kInt;
    b.i = v ? 1 : 0;
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    b.type = Type::kInt;
    b.i = v;
  } else if constexpr (std::is_integral_v<U>) {
    b.type = Type::kUInt;
    b.u = v;
  } else if constexpr (std::is_same_v<U, float>) {
    b.type = Type::kFloat;
    b.f = v;
  } else if constexpr (std::is_floating_point_v<U>) {
    b.type = Type::kDouble;
    b.d = static_cast<double>(v);
  } else if constexpr (std::is_same_v<U, Blob>) {
    b.type = Type::kBytes;
    b.text = v.bytes;
  } else if constexpr (std::is_convertible_v<const U&, std::span<const std::byte>>) {
    const std::span<const std::byte> s = v;
    b.type = Type::kBytes;
    b.text = std::string_view(reinterpret_cast<const char*>(s.data()), s.size());
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    if (v != nullptr) {  // a null pointer is NULL
      b.type = Type::kText;
      b.text = std::string_view(v);
    }
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    b.type = Type::kText;
    b.text = std::string_view(v);
  } else if constexpr (std::is_same_v<U, std::chrono::year_month_day>) {
    b.type = Type::kDate;
    b.time = cxx_detail::DateFields(v);
  } else if constexpr (std::is_same_v<U, std::chrono::sys_days>) {
    b.type = Type::kDate;
    b.time = cxx_detail::DateFields(std::chrono::year_month_day(v));
  } else if constexpr (cxx_detail::IsSysTime<U>::value) {
    using namespace std::chrono;
    const auto day = floor<days>(v);
    b.type = Type::kDateTime;
    b.time = cxx_detail::DateFields(year_month_day(day));
    const auto in_day = duration_cast<microseconds>(v - day);
    const hh_mm_ss<microseconds> hms(in_day);
    b.time.hour = static_cast<unsigned>(hms.hours().count());
    b.time.minute = static_cast<unsigned>(hms.minutes().count());
    b.time.second = static_cast<unsigned>(hms.seconds().count());
    b.time.microsecond = static_cast<unsigned long>(hms.subseconds().count());
  } else if constexpr (cxx_detail::IsDuration<U>::value) {
    using namespace std::chrono;
    const hh_mm_ss<microseconds> hms(duration_cast<microseconds>(v));
    b.type = Type::kTime;
    b.time.negative = hms.is_negative();
    b.time.hour = static_cast<unsigned>(hms.hours().count());
    b.time.minute = static_cast<unsigned>(hms.minutes().count());
    b.time.second = static_cast<unsigned>(hms.seconds().count());
    b.time.microsecond = static_cast<unsigned long>(hms.subseconds().count());
  } else {
    static_assert(sizeof(U) == 0, "talvern: no parameter type for this argument");
  }
  return b;
}

}  // namespace talvern

TALVERN_PUBLIC_END
