// The function registry: upper-cased names to native functions.
#include "runtime/core/registry.h"

#include <string>
#include <unordered_map>

#include "runtime/core/error.h"
#include "runtime/core/no_destructor.h"

namespace rt {

namespace {

std::string Key(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return k;
}

std::unordered_map<std::string, FunctionFn>& Functions() {
  // Filled during static initialisation of other translation units, so built on first use.
  static NoDestructor<std::unordered_map<std::string, FunctionFn>> table;
  return *table;
}

}  // namespace

void RegisterFunction(std::string_view name, FunctionFn fn) { Functions()[Key(name)] = fn; }

FunctionFn FindFunction(std::string_view name) noexcept {
  auto& table = Functions();
  auto it = table.find(Key(name));
  return it == table.end() ? nullptr : it->second;
}

std::string FunctionName(FunctionFn fn) {
  // Only error and debug texts ask, so a scan is enough.
  for (const auto& [name, f] : Functions())
    if (f == fn) return name;
  return {};
}

Value CallFunction(std::string_view name, Args args) {
  if (FunctionFn fn = FindFunction(name)) return fn(args);
  return RuntimeError({EG_NOFUNC, 1001, "Undefined function", Key(name)}, args);
}

FunctionTable::FunctionTable(std::initializer_list<FunctionEntry> entries) {
  for (const FunctionEntry& e : entries) RegisterFunction(e.name, e.fn);
}

}  // namespace rt
