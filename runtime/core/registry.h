// The runtime's dynamic symbols: functions registered by name, found without regard to case.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "value.h"
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

using FunctionFn = Value (*)(Args args);

// Registers (or replaces) a function under name. Names match without case.
void RegisterFunction(std::string_view name, FunctionFn fn);
// The function registered under name, or nullptr.
FunctionFn FindFunction(std::string_view name) noexcept;
// The upper-cased name a function is registered under ("" when it is not); several names for
// one function give any of them.
std::string FunctionName(FunctionFn fn);
// Calls a registered function; an unknown name raises BASE/1001 "Undefined function".
Value CallFunction(std::string_view name, Args args);

// Registers a group of functions once, at static-initialisation time of a translation unit:
//   static const rt::FunctionTable kTable({{"STR", StrFn}, ...});
struct FunctionEntry {
  std::string_view name;
  FunctionFn fn;
};
class FunctionTable {
 public:
  FunctionTable(std::initializer_list<FunctionEntry> entries);
};

// Adapts a C++ runtime function taking `const Value&` parameters by position (missing ones are
// NIL) to a registry entry: rt::FunctionEntry{"STR", rt::Adapt<&rt::STR>}.
template <auto F>
Value Adapt(Args args) {
  return [&]<class R, class... P>(R (*f)(P...)) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      if constexpr (std::is_void_v<R>) {
        f(Arg(args, I)...);
        return Value();
      } else {
        return Value(f(Arg(args, I)...));
      }
    }(std::index_sequence_for<P...>{});
  }(F);
}

}  // namespace rt

TALVERN_PUBLIC_END
