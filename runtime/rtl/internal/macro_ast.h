// The macro evaluator's inner parts: tokens, the expression tree, variables and block frames.
// Only runtime/rtl/macro*.cpp include this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/core/value.h"

namespace rt::macro_internal {

// Width of an integer constant, the virtual machine's rule for constants it pushes: 10, one
// more per digit past nine (1234567890 is w11), and 20 for negatives of ten digits or more.
inline int ConstIntWidth(std::int64_t n) {
  if (n <= -1000000000LL) return 20;
  int width = 10;
  for (; n >= 1000000000LL; n /= 10) ++width;
  return width;
}

// ---- tokens ---------------------------------------------------------------------------------

enum class Tok : std::uint8_t {
  kEnd,
  kLiteral,  // number, string, date, logical or NIL; the value is in Token::value
  kIdent,    // Token::text is the name in upper case
  kLParen, kRParen, kLBracket, kRBracket, kLBrace, kRBrace,
  kComma, kPipe, kColon, kAt, kAmp, kArrow,  // kArrow is =>
  kAssign, kPlusEq, kMinusEq, kMulEq, kDivEq, kModEq, kPowEq,
  kInc, kDec,
  kPlus, kMinus, kMul, kDiv, kMod, kPow,
  kEqEq, kEq, kNe, kLt, kLe, kGt, kGe, kDollar,
  kAnd, kOr, kNot,
};

struct Token {
  Tok kind = Tok::kEnd;
  std::size_t pos = 0;  // byte offset in the text
  std::string text;     // identifiers: upper case
  Value value;          // literals
};

// Splits text into tokens ending with kEnd. False (and *error_pos) on a malformed token.
[[nodiscard]] bool Tokenize(std::string_view text, std::vector<Token>* out,
                            std::size_t* error_pos);

// ---- the tree -------------------------------------------------------------------------------

enum class NodeKind : std::uint8_t {
  kConst,     // value
  kVar,       // a context variable: name
  kLocal,     // a block parameter: depth (0 = innermost block), index
  kList,      // comma list: the value of the last kid
  kAssign,    // kids[0] target := kids[1]; with has_op, kids[0] op= kids[1]
  kIncDec,    // ++/-- on kids[0]; op kPlus/kMinus; postfix when flag
  kBinary,    // kids[0] op kids[1]
  kNegate,    // - kids[0]
  kNot,       // .NOT. kids[0]
  kAnd,       // short-circuit
  kOr,
  kIif,       // IIF(kids[0], kids[1], kids[2]), evaluating one branch only
  kCall,      // name(kids...)
  kFuncRef,   // @name()
  kSend,      // kids[0]:name(kids[1..]); flag: written with parentheses
  kIndex,     // kids[0][kids[1]]
  kArray,     // {kids...}
  kHash,      // {kids[0] => kids[1], ...}
  kBlock,     // {|params| kids...}; index = parameter count
  kMacro,     // &(kids[0])
};

enum class Op : std::uint8_t {
  kPlus, kMinus, kMul, kDiv, kMod, kPow,
  kEq, kEqEq, kNe, kLt, kLe, kGt, kGe, kContains,
};

struct Node {
  explicit Node(NodeKind k) : kind(k) {}

  NodeKind kind;
  Op op = Op::kPlus;
  bool flag = false;
  bool has_op = false;  // compound assignment
  int depth = 0;
  int index = 0;
  int height = 1;  // levels of the tree below and including this node
  Value value;
  std::string name;  // upper case
  std::vector<std::unique_ptr<Node>> kids;
};

// Whether a node can take an assignment: a variable, an element, a macro or a member (a send
// written without parentheses).
inline bool IsStorable(const Node& n) noexcept {
  switch (n.kind) {
    case NodeKind::kVar:
    case NodeKind::kLocal:
    case NodeKind::kIndex:
    case NodeKind::kMacro:
      return true;
    case NodeKind::kSend:
      return !n.flag;
    default:
      return false;
  }
}

// A compiled text. Immutable once built; shared by blocks made from it, so it lives as long as
// the longest of them.
struct Tree {
  std::string text;
  bool ok = false;
  std::size_t error_pos = 0;
  std::unique_ptr<Node> root;
  // About what the tree and its text take in memory (the compile cache is bounded by it).
  std::size_t bytes = 0;
};

// Parses text into a tree; a syntax error leaves ok false.
std::shared_ptr<const Tree> Parse(std::string_view text);

// ---- evaluation state -----------------------------------------------------------------------

// Context variables by upper-case name.
struct Vars {
  std::unordered_map<std::string, Value> map;
};

// One evaluation of a block: its parameters, and the frame the block was made in.
struct Frame {
  std::shared_ptr<Frame> parent;
  std::vector<Value> slots;
};

// Evaluates a tree's root with the given variables and no enclosing block.
// REQUIRES: tree->ok.
Value Run(const std::shared_ptr<const Tree>& tree, const std::shared_ptr<Vars>& vars);

// Raises the macro syntax error for text (BASE/1449) and returns the error block's result.
Value SyntaxError(std::string_view text);

// A compiled tree for text, from a cache of recent texts holding at most kMacroCacheBytes (a
// text bigger than a quarter of that is compiled but not kept).
inline constexpr std::size_t kMacroCacheBytes = std::size_t{8} << 20;
std::shared_ptr<const Tree> CompileCached(std::string_view text);
// What the cache holds now, by the trees' estimate.
std::size_t TEST_CompileCacheBytes();

}  // namespace rt::macro_internal
