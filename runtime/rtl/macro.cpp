// The macro operator's public face: contexts of variables, compiled texts, MacroEval.
#include "runtime/rtl/macro.h"

#include <unordered_map>

#include "runtime/core/per_thread.h"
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
  // Each thread's own; the first thread's lives on, as blocks may still refer to it at exit.
  thread_local PerThread<MacroContext> ctx;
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

namespace {

// Texts are usually few and evaluated again and again. The cache is bounded by bytes, not by
// count: 512 distinct texts of 1 MB each once held 2.1 GB. Each thread has its own: a tree's
// constants are values whose texts are shared with every copy made while it runs.
struct CompileCache {
  std::unordered_map<std::string, std::shared_ptr<const Tree>> map;
  std::size_t bytes = 0;
};

CompileCache& Cache() {
  thread_local PerThread<CompileCache> cache;  // trees may be asked for by destructors at exit
  return *cache;
}

}  // namespace

std::shared_ptr<const Tree> CompileCached(std::string_view text) {
  CompileCache& cache = Cache();
  auto it = cache.map.find(std::string(text));
  if (it != cache.map.end()) return it->second;
  auto tree = Parse(text);
  const std::size_t cost = tree->bytes + text.size();  // the key is a second copy of the text
  if (cost > kMacroCacheBytes / 4) return tree;
  if (cache.bytes + cost > kMacroCacheBytes) {
    cache.map.clear();
    cache.bytes = 0;
  }
  cache.map.emplace(std::string(text), tree);
  cache.bytes += cost;
  return tree;
}

std::size_t TEST_CompileCacheBytes() { return Cache().bytes; }

}  // namespace macro_internal

}  // namespace rt
