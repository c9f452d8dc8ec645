// Arrays and code blocks: shared containers of values.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "value.h"
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// A runtime array. Values holding it share it (reference semantics).
class ArrayData final : public Counted {
 public:
  ArrayData() = default;
  explicit ArrayData(std::vector<Value> v) : items(std::move(v)) {}
  std::vector<Value> items;
};

// A code block over a C++ callable. `text` is what the runtime would show for it ("{||...}").
class BlockData final : public Counted {
 public:
  using Fn = std::function<Value(Args)>;
  explicit BlockData(Fn f, std::string t = "{||...}") : fn(std::move(f)), text(std::move(t)) {}
  Fn fn;
  std::string text;
};

// An empty array of n NIL items (the runtime's ARRAY(n)).
Value NewArray(std::size_t n = 0);
// A block calling fn with the evaluation's arguments.
Value NewBlock(BlockData::Fn fn, std::string text = "{||...}");

// Evaluates a block with arguments. A non-block raises the runtime's error (BASE/1004 EVAL).
Value Eval(const Value& block, Args args = {});
template <class... A>
Value EVAL(const Value& block, const A&... args) {
  const Value list[] = {Value(), Value(args)...};
  return Eval(block, Args(list + 1, sizeof...(A)));
}

}  // namespace rt

TALVERN_PUBLIC_END
