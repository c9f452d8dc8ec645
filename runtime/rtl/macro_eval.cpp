// Evaluation of macro trees: variables, operators, sends, indexing, literals and blocks, with
// the runtime's errors for each (see the ERROR group of the reference vectors).
#include <algorithm>
#include <array>
#include <cstdint>

#include "runtime/core/arith.h"
#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/internal/macro_ast.h"

namespace rt::macro_internal {

namespace {

// What an evaluation runs against. Borrowed: the owners outlive the evaluation.
struct Env {
  const std::shared_ptr<const Tree>& tree;  // kept by blocks made here
  const std::shared_ptr<Vars>& vars;
  const std::shared_ptr<Frame>& frame;  // empty outside blocks
};

Value Eval(const Node& n, const Env& env);

// Evaluation recurses once per level of a tree and once per nested macro or block call, so
// `s := '&s', &s` would recurse until the stack ran out. Past this depth, or this much stack
// below the outermost evaluation, an evaluation is refused with BASE/1449 "Operation too
// complex" (genCode 8). Trees are at most 1000 levels tall; a level takes a few hundred bytes
// (several times that under the sanitizers), so any one text fits.
constexpr int kMaxEvalDepth = 2500;
constexpr std::uintptr_t kMaxEvalStack = (std::uintptr_t{2} << 20) * kStackFrameScale;
thread_local int eval_depth = 0;
thread_local std::uintptr_t eval_stack_base = 0;
// Set while that error is being raised: an error block that evaluates macros of its own at that
// depth gets NIL for them instead of raising the error again without end.
thread_local bool raising_depth_error = false;

[[gnu::cold, gnu::noinline]] Value TooDeep(const Env& env) {
  if (raising_depth_error) return Value();
  raising_depth_error = true;
  struct Reset {
    ~Reset() { raising_depth_error = false; }
  } reset;
  return RuntimeError({EG_COMPLEXITY, 1449, "Operation too complex", "&"}, {Value(env.tree->text)});
}

// Arguments of a call, on the stack for the usual few.
class ArgList {
 public:
  ArgList(const std::vector<std::unique_ptr<Node>>& kids, std::size_t first, const Env& env) {
    std::size_t n = kids.size() - first;
    if (n > small_.size()) heap_.resize(n);
    Value* out = n > small_.size() ? heap_.data() : small_.data();
    for (std::size_t i = 0; i < n; ++i) out[i] = Eval(*kids[first + i], env);
    args_ = Args(out, n);
  }
  Args args() const { return args_; }

 private:
  std::array<Value, 6> small_;
  std::vector<Value> heap_;
  Args args_;
};

// ---- variables ------------------------------------------------------------------------------

Value ReadVar(const std::string& name, Vars& vars) {
  auto it = vars.map.find(name);
  if (it != vars.map.end()) return it->second;
  // The handler may create the variable and ask for a retry.
  Value retry = RuntimeError({EG_NOVAR, 1003, "Variable does not exist", name, false, true},
                             Args{});
  if (retry.IsLogical() && retry.AsBool()) {
    it = vars.map.find(name);
    if (it != vars.map.end()) return it->second;
  }
  return Value();
}

Value& LocalSlot(const Node& n, const Env& env) {
  Frame* f = env.frame.get();
  for (int d = 0; d < n.depth; ++d) f = f->parent.get();
  return f->slots[static_cast<std::size_t>(n.index)];
}

// ---- indexing -------------------------------------------------------------------------------

Value IndexGet(const Value& c, const Value& i) {
  if (ArrayData* a = c.array()) {
    if (!i.IsNumeric())
      return RuntimeError({EG_ARG, 1068, "Argument error", "array access"}, {c, i});
    std::int64_t k = i.AsInt();
    if (k >= 1 && static_cast<std::size_t>(k) <= a->items.size())
      return a->items[static_cast<std::size_t>(k - 1)];
    return RuntimeError({EG_BOUND, 1132, "Bound error", "array access"}, {c, i});
  }
  if (HashData* h = c.hash()) {
    if (!HashData::IsValidKey(i))
      return RuntimeError({EG_ARG, 1068, "Argument error", "array access"}, {c, i});
    if (const Value* v = h->Find(i)) return *v;
    if (h->auto_add() & 1) {  // auto-add on access: the default value is stored and given
      Value d = h->default_value();
      h->Set(i, d);
      return d;
    }
    return RuntimeError({EG_BOUND, 1132, "Bound error", "array access"}, {c, i});
  }
  return RuntimeError({EG_ARG, 1068, "Argument error", "array access"}, {c, i});
}

// The runtime reports a failed array assignment with the index alone, a failed hash assignment
// with the hash, key and value.
void IndexSet(const Value& c, const Value& i, const Value& v) {
  if (ArrayData* a = c.array()) {
    if (!i.IsNumeric()) {
      RuntimeError({EG_ARG, 1069, "Argument error", "array assign"}, {i});
      return;
    }
    std::int64_t k = i.AsInt();
    if (k >= 1 && static_cast<std::size_t>(k) <= a->items.size()) {
      a->items[static_cast<std::size_t>(k - 1)] = v;
      return;
    }
    RuntimeError({EG_BOUND, 1133, "Bound error", "array assign"}, {i});
    return;
  }
  if (HashData* h = c.hash()) {
    if (HashData::IsValidKey(i)) {
      if (Value* slot = h->Find(i)) {
        *slot = v;
        return;
      }
      if (h->auto_add() & 2) {
        h->Set(i, v);
        return;
      }
    }
    RuntimeError({EG_BOUND, 1133, "Bound error", "array assign"}, {c, i, v});
    return;
  }
  RuntimeError({EG_ARG, 1069, "Argument error", "array assign"}, {i});
}

// ---- operators ------------------------------------------------------------------------------

Value Apply(Op op, const Value& a, const Value& b) {
  switch (op) {
    case Op::kPlus: return Plus(a, b);
    case Op::kMinus: return Minus(a, b);
    case Op::kMul: return Multiply(a, b);
    case Op::kDiv: return Divide(a, b);
    case Op::kMod: return Modulus(a, b);
    case Op::kPow: return Power(a, b);
    case Op::kEq: return Equal(a, b);
    case Op::kEqEq: return ExactEqual(a, b);
    case Op::kNe: return NotEqual(a, b);
    case Op::kLt: return Less(a, b);
    case Op::kLe: return LessEqual(a, b);
    case Op::kGt: return Greater(a, b);
    case Op::kGe: return GreaterEqual(a, b);
    case Op::kContains: return Contains(a, b);
  }
  return Value();
}

// A condition that is not a logical raises BASE/1066 and counts as false (the runtime's jump
// on a failed condition is not taken back).
bool Condition(const Value& v) {
  if (v.IsLogical()) return v.AsBool();
  RuntimeError({EG_ARG, 1066, "Argument error", "conditional"}, {v});
  return false;
}

// ---- macros inside macros -------------------------------------------------------------------

// The compiled tree named by a &(...) operand, or nullptr after raising its error (*failed gets
// what the error block returned).
std::shared_ptr<const Tree> MacroTree(const Node& n, const Env& env, Value* failed) {
  Value text = Eval(*n.kids[0], env);
  if (!text.IsString()) {
    *failed = RuntimeError({EG_ARG, 1065, "Argument error", "&", true}, {text});
    return nullptr;
  }
  auto tree = CompileCached(text.AsStringView());
  if (!tree->ok) {
    *failed = SyntaxError(text.AsStringView());
    return nullptr;
  }
  return tree;
}

// ---- assignment -----------------------------------------------------------------------------

void Store(const Node& target, const Env& env, const Value& v);

// Reads target, gives the old value to `change` and stores what it returns. Each part of the
// target (container, index, receiver) is evaluated once. Returns {old, new}.
template <class F>
std::pair<Value, Value> Update(const Node& target, const Env& env, F&& change) {
  Value old, now;
  switch (target.kind) {
    case NodeKind::kVar:
      old = ReadVar(target.name, *env.vars);
      now = change(old);
      env.vars->map[target.name] = now;
      break;
    case NodeKind::kLocal:
      old = LocalSlot(target, env);
      now = change(old);
      LocalSlot(target, env) = now;
      break;
    case NodeKind::kIndex: {
      Value c = Eval(*target.kids[0], env);
      Value i = Eval(*target.kids[1], env);
      old = IndexGet(c, i);
      now = change(old);
      IndexSet(c, i, now);
      break;
    }
    case NodeKind::kSend: {
      Value recv = Eval(*target.kids[0], env);
      old = Send(recv, target.name);
      now = change(old);
      Send(recv, "_" + target.name, now);
      break;
    }
    case NodeKind::kMacro: {
      Value failed;
      auto tree = MacroTree(target, env, &failed);
      if (!tree) return {failed, failed};
      if (!IsStorable(*tree->root)) {
        Value v = SyntaxError(tree->text);
        return {v, v};
      }
      static const std::shared_ptr<Frame> kNoFrame;
      Env inner{tree, env.vars, kNoFrame};
      return Update(*tree->root, inner, change);
    }
    default:
      break;
  }
  return {old, now};
}

void Store(const Node& target, const Env& env, const Value& v) {
  switch (target.kind) {
    case NodeKind::kVar:
      env.vars->map[target.name] = v;
      return;
    case NodeKind::kLocal:
      LocalSlot(target, env) = v;
      return;
    case NodeKind::kIndex: {
      Value c = Eval(*target.kids[0], env);
      Value i = Eval(*target.kids[1], env);
      IndexSet(c, i, v);
      return;
    }
    case NodeKind::kSend: {
      Value recv = Eval(*target.kids[0], env);
      Send(recv, "_" + target.name, v);
      return;
    }
    case NodeKind::kMacro: {
      Value failed;
      auto tree = MacroTree(target, env, &failed);
      if (!tree) return;
      if (!IsStorable(*tree->root)) {
        SyntaxError(tree->text);
        return;
      }
      static const std::shared_ptr<Frame> kNoFrame;
      Store(*tree->root, Env{tree, env.vars, kNoFrame}, v);
      return;
    }
    default:
      return;
  }
}

// ---- literals -------------------------------------------------------------------------------

Value MakeHash(const Node& n, const Env& env) {
  Value hash = NewHash();
  HashData* h = hash.hash();
  for (std::size_t i = 0; i + 1 < n.kids.size(); i += 2) {
    Value key = Eval(*n.kids[i], env);
    Value value = Eval(*n.kids[i + 1], env);
    if (HashData::IsValidKey(key))
      h->Set(key, std::move(value));
    else
      RuntimeError({EG_BOUND, 1133, "Bound error", "array assign"}, {hash, key, value});
  }
  return hash;
}

// A block keeps the tree, the variables and the frame it was made in (its parameters close
// over those of the enclosing blocks).
Value MakeBlock(const Node& n, const Env& env) {
  return NewBlock([tree = env.tree, vars = env.vars, parent = env.frame, node = &n](Args args) {
    auto frame = std::make_shared<Frame>();
    frame->parent = parent;
    frame->slots.resize(static_cast<std::size_t>(node->index));
    std::copy_n(args.begin(), std::min(args.size(), frame->slots.size()), frame->slots.begin());
    Env inner{tree, vars, frame};
    Value result;
    for (const auto& k : node->kids) result = Eval(*k, inner);
    return result;
  });
}

Value EvalNode(const Node& n, const Env& env);

Value Eval(const Node& n, const Env& env) {
  char here;  // where this frame is: the stack grows down from the outermost evaluation
  const auto at = reinterpret_cast<std::uintptr_t>(&here);
  if (eval_depth == 0) eval_stack_base = at;
  if (eval_depth >= kMaxEvalDepth || eval_stack_base - at > kMaxEvalStack) return TooDeep(env);
  ++eval_depth;
  struct Leave {
    ~Leave() { --eval_depth; }
  } leave;
  return EvalNode(n, env);
}

Value EvalNode(const Node& n, const Env& env) {
  switch (n.kind) {
    case NodeKind::kConst:
      return n.value;
    case NodeKind::kVar:
      return ReadVar(n.name, *env.vars);
    case NodeKind::kLocal:
      return LocalSlot(n, env);
    case NodeKind::kList: {
      Value last;
      for (const auto& k : n.kids) last = Eval(*k, env);
      return last;
    }
    case NodeKind::kAssign: {
      if (!n.has_op) {
        Value v = Eval(*n.kids[1], env);
        Store(*n.kids[0], env, v);
        return v;
      }
      return Update(*n.kids[0], env, [&](const Value& old) {
               return Apply(n.op, old, Eval(*n.kids[1], env));
             }).second;
    }
    case NodeKind::kIncDec: {
      auto [old, now] = Update(*n.kids[0], env,
                               [&](const Value& v) { return Apply(n.op, v, Value(1)); });
      return n.flag ? old : now;
    }
    case NodeKind::kBinary: {
      Value a = Eval(*n.kids[0], env);
      Value b = Eval(*n.kids[1], env);
      return Apply(n.op, a, b);
    }
    case NodeKind::kNegate:
      return Negate(Eval(*n.kids[0], env));
    case NodeKind::kNot: {
      Value v = Eval(*n.kids[0], env);
      if (v.IsLogical()) return !v.AsBool();
      return RuntimeError({EG_ARG, 1077, "Argument error", ".NOT.", true}, {v});
    }
    case NodeKind::kAnd: {
      // `y .AND. i` with y .T. gives i as it is: only the left side must be a logical.
      Value left = Eval(*n.kids[0], env);
      if (!Condition(left)) return left;
      return Eval(*n.kids[1], env);
    }
    case NodeKind::kOr: {
      Value left = Eval(*n.kids[0], env);
      if (Condition(left)) return left;
      return Eval(*n.kids[1], env);
    }
    case NodeKind::kIif:
      return Eval(*n.kids[Condition(Eval(*n.kids[0], env)) ? 1 : 2], env);
    case NodeKind::kCall: {
      ArgList args(n.kids, 0, env);
      return CallFunction(n.name, args.args());
    }
    case NodeKind::kFuncRef:
      if (FunctionFn fn = FindFunction(n.name)) return Value::Symbol(fn);
      // Not registered (yet): bound by name when it is called.
      return NewBlock([name = n.name](Args args) { return CallFunction(name, args); },
                      "@" + n.name + "()");
    case NodeKind::kSend: {
      Value recv = Eval(*n.kids[0], env);
      ArgList args(n.kids, 1, env);
      return Send(recv, n.name, args.args());
    }
    case NodeKind::kIndex: {
      Value c = Eval(*n.kids[0], env);
      Value i = Eval(*n.kids[1], env);
      return IndexGet(c, i);
    }
    case NodeKind::kArray: {
      std::vector<Value> items;
      items.reserve(n.kids.size());
      for (const auto& k : n.kids) items.push_back(Eval(*k, env));
      return Value(std::move(items));
    }
    case NodeKind::kHash:
      return MakeHash(n, env);
    case NodeKind::kBlock:
      return MakeBlock(n, env);
    case NodeKind::kMacro: {
      Value failed;
      auto tree = MacroTree(n, env, &failed);
      if (!tree) return failed;
      return Run(tree, env.vars);
    }
  }
  return Value();
}

}  // namespace

Value Run(const std::shared_ptr<const Tree>& tree, const std::shared_ptr<Vars>& vars) {
  static const std::shared_ptr<Frame> kNoFrame;
  return Eval(*tree->root, Env{tree, vars, kNoFrame});
}

Value SyntaxError(std::string_view text) {
  return RuntimeError({EG_SYNTAX, 1449, "Syntax error", "&", true}, {Value(text)});
}

}  // namespace rt::macro_internal
