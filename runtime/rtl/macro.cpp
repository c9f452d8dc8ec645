// The macro operator's public face: contexts of variables, compiled texts, MacroEval.
#include "runtime/rtl/macro.h"

#include <unordered_map>

#include "runtime/rtl/internal/macro_ast.h"

namespace rt {

namespace mi = macro_internal;

namespace {

std::string UpperName(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

}  // namespace

// Blocks hold the variables (shared_ptr), and variables may hold those blocks. Clearing the
// variables when the last context handle goes breaks such cycles; a block that outlives its
// context then finds no variables.
struct MacroContext::Handle {
  std::shared_ptr<mi::Vars> vars = std::make_shared<mi::Vars>();
  ~Handle() {
    auto doomed = std::move(vars->map);  // values may run destructors that look at the map
    vars->map.clear();
  }
};

MacroContext::MacroContext() : handle_(std::make_shared<Handle>()) {}

const Value* MacroContext::Find(std::string_view name) const {
  auto& map = handle_->vars->map;
  auto it = map.find(UpperName(name));
  return it == map.end() ? nullptr : &it->second;
}

void MacroContext::Set(std::string_view name, Value value) {
  handle_->vars->map[UpperName(name)] = std::move(value);
}

bool MacroContext::Remove(std::string_view name) {
  return handle_->vars->map.erase(UpperName(name)) != 0;
}

void MacroContext::Clear() {
  auto doomed = std::move(handle_->vars->map);
  handle_->vars->map.clear();
}

std::size_t MacroContext::size() const { return handle_->vars->map.size(); }

MacroContext& DefaultMacroContext() {
  static auto* ctx = new MacroContext();  // never destroyed: blocks may still refer to it
  return *ctx;
}

Macro Macro::Compile(std::string_view text) { return Macro(mi::Parse(text)); }

bool Macro::ok() const noexcept { return tree_ && tree_->ok; }

const std::string& Macro::text() const noexcept {
  static const std::string empty;
  return tree_ ? tree_->text : empty;
}

Value Macro::Eval(MacroContext* ctx) const {
  if (!ok()) return mi::SyntaxError(text());
  MacroContext& c = ctx != nullptr ? *ctx : DefaultMacroContext();
  return mi::Run(tree_, c.handle_->vars);
}

Value MacroEval(std::string_view text, MacroContext* ctx) {
  auto tree = mi::CompileCached(text);
  if (!tree->ok) return mi::SyntaxError(text);
  MacroContext& c = ctx != nullptr ? *ctx : DefaultMacroContext();
  return mi::Run(tree, c.handle_->vars);
}

namespace macro_internal {

std::shared_ptr<const Tree> CompileCached(std::string_view text) {
  // Texts are usually few and evaluated again and again; a bounded map is enough.
  constexpr std::size_t kLimit = 512;
  static auto* cache = new std::unordered_map<std::string, std::shared_ptr<const Tree>>();
  std::string key(text);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  if (cache->size() >= kLimit) cache->clear();
  auto tree = Parse(text);
  cache->emplace(std::move(key), tree);
  return tree;
}

}  // namespace macro_internal

}  // namespace rt
