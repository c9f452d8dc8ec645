// The runtime's macro operator `&`: expression text compiled to a tree and evaluated against a
// context of variables. Entry points: rt::MacroEval, and rt::Macro for texts evaluated often.
//
// The language is the runtime's expressions: literals (numbers with the runtime's width and
// decimals, "..", '..' and [..] strings, .T./.F./.Y./.N., NIL, dates 0dYYYYMMDD), variables and
// :=, += and friends, ++/--, function calls through the registry, the operators with the
// runtime's precedence, :message sends and :member := value, {array} and {k => v} literals,
// indexing, code blocks {|x| ...}, @name() function references, nested &(...) and &name, comma
// lists (the value of the last one). IIF(), .AND. and .OR. evaluate only what they need.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

TALVERN_INTERNAL_BEGIN
namespace macro_internal {
struct Tree;
struct Vars;
}  // namespace macro_internal
TALVERN_INTERNAL_END

// The variables macros read and assign: one flat scope, names matched without case (the
// runtime's memvars, reduced to what expression texts need). Assigning an unknown name creates
// it. Copies of a context share its variables. They live until the last copy is destroyed; a
// block made in the context and evaluated after that finds no variables (reads raise 1003).
class MacroContext {
 public:
  MacroContext();

  // The variable's value, or nullptr. Valid until the variable is set, removed or cleared.
  const Value* Find(std::string_view name) const;
  void Set(std::string_view name, Value value);
  bool Remove(std::string_view name);
  void Clear();
  std::size_t size() const;

 private:
  friend class Macro;
  friend Value MacroEval(std::string_view text, MacroContext* ctx);
  struct Handle;
  std::shared_ptr<Handle> handle_;
};

// The calling thread's context, used when an evaluation names none: each thread has its own.
MacroContext& DefaultMacroContext();

// An expression text compiled once and evaluated any number of times. Cheap to copy (copies
// share the tree). A default-constructed Macro holds the empty text, a syntax error.
class Macro {
 public:
  Macro() = default;
  // Never raises: a syntax error is kept, and raised by every Eval().
  static Macro Compile(std::string_view text);

  // False when the text has a syntax error.
  bool ok() const noexcept;
  const std::string& text() const noexcept;

  // Evaluates in ctx (nullptr: DefaultMacroContext()). Runtime errors, and the syntax error of
  // a text that did not compile (BASE/1449 "Syntax error", operation "&", args {text}), go to
  // the error block; the result is then what the block returned.
  Value Eval(MacroContext* ctx = nullptr) const;

 private:
  explicit Macro(std::shared_ptr<const macro_internal::Tree> tree) : tree_(std::move(tree)) {}
  std::shared_ptr<const macro_internal::Tree> tree_;
};

// Compiles (through a small cache of recent texts) and evaluates text: the runtime's &(text).
Value MacroEval(std::string_view text, MacroContext* ctx = nullptr);

}  // namespace rt

TALVERN_PUBLIC_END
