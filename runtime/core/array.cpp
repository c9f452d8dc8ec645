// Arrays and blocks: construction and evaluation.
#include "runtime/core/array.h"

#include "runtime/core/error.h"

namespace rt {

Value NewArray(std::size_t n) { return Value(std::vector<Value>(n)); }

Value NewBlock(BlockData::Fn fn, std::string text) {
  return Value(MakeRef<BlockData>(std::move(fn), std::move(text)));
}

Value Eval(const Value& block, Args args) {
  if (BlockData* b = block.block()) {
    Ref<BlockData> keep(b);  // the block may drop the last other reference to itself
    return b->fn(args);
  }
  if (SymbolFn fn = block.symbol()) return fn(args);
  return NoMessageError(block, "EVAL", args);
}

}  // namespace rt
