// Parser of macro texts: tokens to the expression tree, with the runtime's precedence and the
// compile-time folding the runtime's compiler applies to literals.
//
// Precedence, lowest first: comma list; := and op= (right to left); .OR.; .AND.; .NOT. and !;
// = == != <> #; < <= > >= $; + -; * / %; ** ^; unary - + ++ --; postfix () [] : ++ --.
#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/rtl/internal/macro_ast.h"

namespace rt::macro_internal {

namespace {

// Deeper nesting than this is refused as a syntax error instead of exhausting the stack.
constexpr int kMaxDepth = 200;
// Chains of one operator (n+n+..., a[1][1]..., o:x:x...) are parsed by loops but make trees as
// tall as they are long, and evaluating or freeing a tree recurses once per level; taller trees
// are refused as a syntax error too. A release build crashed at 30,000 levels.
constexpr int kMaxHeight = 1000;

std::unique_ptr<Node> Make(NodeKind k) { return std::make_unique<Node>(k); }

std::unique_ptr<Node> Const(Value v) {
  auto n = Make(NodeKind::kConst);
  n->value = std::move(v);
  return n;
}

bool IsIntConst(const Node& n) {
  return n.kind == NodeKind::kConst && n.value.IsNumeric() && n.value.num_kind() == NumKind::kInt;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : toks_(std::move(tokens)) {}

  std::unique_ptr<Node> ParseAll() {
    auto root = List(Tok::kEnd);
    if (!failed_ && Peek().kind != Tok::kEnd) Fail();
    return failed_ ? nullptr : std::move(root);
  }
  std::size_t error_pos() const { return error_pos_; }

 private:
  const Token& Peek(std::size_t ahead = 0) const {
    return toks_[std::min(pos_ + ahead, toks_.size() - 1)];
  }
  bool Accept(Tok k) {
    if (Peek().kind != k) return false;
    ++pos_;
    return true;
  }
  void Expect(Tok k) {
    if (!Accept(k)) Fail();
  }
  std::unique_ptr<Node> Fail() {
    if (!failed_) error_pos_ = Peek().pos;
    failed_ = true;
    return Const(Value());
  }

  // Makes kid the last child of parent; a tree past kMaxHeight fails the parse.
  void Adopt(Node* parent, std::unique_ptr<Node> kid) {
    if (kid->height >= parent->height) parent->height = kid->height + 1;
    if (parent->height > kMaxHeight) Fail();
    parent->kids.push_back(std::move(kid));
  }

  // Guards recursion depth; parsing stops (failed_) past kMaxDepth.
  struct DepthGuard {
    explicit DepthGuard(Parser* p) : p_(p) {
      if (++p_->depth_ > kMaxDepth) p_->Fail();
    }
    ~DepthGuard() { --p_->depth_; }
    Parser* p_;
  };

  // expr {, expr} up to `end` (not consumed). One expression stays itself.
  std::unique_ptr<Node> List(Tok end) {
    auto first = Assignment();
    if (failed_ || Peek().kind != Tok::kComma) return first;
    auto list = Make(NodeKind::kList);
    Adopt(list.get(), std::move(first));
    while (!failed_ && Accept(Tok::kComma)) Adopt(list.get(), Assignment());
    if (!failed_ && Peek().kind != end) Fail();
    return list;
  }

  std::unique_ptr<Node> Assignment() {
    DepthGuard guard(this);
    if (failed_) return Const(Value());
    auto left = Or();
    if (failed_) return left;
    Tok k = Peek().kind;
    Op op = Op::kPlus;
    bool compound = true;
    switch (k) {
      case Tok::kAssign: compound = false; break;
      case Tok::kPlusEq: op = Op::kPlus; break;
      case Tok::kMinusEq: op = Op::kMinus; break;
      case Tok::kMulEq: op = Op::kMul; break;
      case Tok::kDivEq: op = Op::kDiv; break;
      case Tok::kModEq: op = Op::kMod; break;
      case Tok::kPowEq: op = Op::kPow; break;
      default: return left;
    }
    if (!IsStorable(*left)) return Fail();
    ++pos_;
    auto node = Make(NodeKind::kAssign);
    node->has_op = compound;
    node->op = op;
    Adopt(node.get(), std::move(left));
    Adopt(node.get(), Assignment());
    return node;
  }

  std::unique_ptr<Node> Or() {
    auto left = And();
    while (!failed_ && Accept(Tok::kOr)) left = Pair(NodeKind::kOr, std::move(left), And());
    return left;
  }

  std::unique_ptr<Node> And() {
    auto left = Not();
    while (!failed_ && Accept(Tok::kAnd)) left = Pair(NodeKind::kAnd, std::move(left), Not());
    return left;
  }

  std::unique_ptr<Node> Not() {
    DepthGuard guard(this);
    if (failed_) return Const(Value());
    if (Accept(Tok::kNot)) {
      auto n = Make(NodeKind::kNot);
      Adopt(n.get(), Not());
      return n;
    }
    return Equality();
  }

  std::unique_ptr<Node> Equality() {
    auto left = Relational();
    while (!failed_) {
      Op op;
      switch (Peek().kind) {
        case Tok::kEq: op = Op::kEq; break;
        case Tok::kEqEq: op = Op::kEqEq; break;
        case Tok::kNe: op = Op::kNe; break;
        default: return left;
      }
      ++pos_;
      left = Binary(op, std::move(left), Relational());
    }
    return left;
  }

  std::unique_ptr<Node> Relational() {
    auto left = Additive();
    while (!failed_) {
      Op op;
      switch (Peek().kind) {
        case Tok::kLt: op = Op::kLt; break;
        case Tok::kLe: op = Op::kLe; break;
        case Tok::kGt: op = Op::kGt; break;
        case Tok::kGe: op = Op::kGe; break;
        case Tok::kDollar: op = Op::kContains; break;
        default: return left;
      }
      ++pos_;
      left = Binary(op, std::move(left), Additive());
    }
    return left;
  }

  std::unique_ptr<Node> Additive() {
    auto left = Multiplicative();
    while (!failed_) {
      Op op;
      switch (Peek().kind) {
        case Tok::kPlus: op = Op::kPlus; break;
        case Tok::kMinus: op = Op::kMinus; break;
        default: return left;
      }
      ++pos_;
      left = Binary(op, std::move(left), Multiplicative());
    }
    return left;
  }

  std::unique_ptr<Node> Multiplicative() {
    auto left = Power();
    while (!failed_) {
      Op op;
      switch (Peek().kind) {
        case Tok::kMul: op = Op::kMul; break;
        case Tok::kDiv: op = Op::kDiv; break;
        case Tok::kMod: op = Op::kMod; break;
        default: return left;
      }
      ++pos_;
      left = Binary(op, std::move(left), Power());
    }
    return left;
  }

  std::unique_ptr<Node> Power() {
    auto left = Unary();
    while (!failed_ && Accept(Tok::kPow)) left = Binary(Op::kPow, std::move(left), Unary());
    return left;
  }

  std::unique_ptr<Node> Unary() {
    DepthGuard guard(this);
    if (failed_) return Const(Value());
    if (Accept(Tok::kMinus)) return Negate(Unary());
    if (Accept(Tok::kPlus)) return Unary();
    if (Peek().kind == Tok::kInc || Peek().kind == Tok::kDec) {
      bool inc = Peek().kind == Tok::kInc;
      ++pos_;
      auto target = Unary();
      if (!IsStorable(*target)) return Fail();
      auto n = Make(NodeKind::kIncDec);
      n->op = inc ? Op::kPlus : Op::kMinus;
      Adopt(n.get(), std::move(target));
      return n;
    }
    return Postfix(Primary());
  }

  std::unique_ptr<Node> Postfix(std::unique_ptr<Node> left) {
    while (!failed_) {
      if (Accept(Tok::kLBracket)) {
        // a[i, j] is a[i][j]
        do {
          auto n = Make(NodeKind::kIndex);
          Adopt(n.get(), std::move(left));
          Adopt(n.get(), Assignment());
          left = std::move(n);
        } while (!failed_ && Accept(Tok::kComma));
        Expect(Tok::kRBracket);
      } else if (Accept(Tok::kColon)) {
        if (Peek().kind != Tok::kIdent) return Fail();
        auto n = Make(NodeKind::kSend);
        n->name = Peek().text;
        ++pos_;
        Adopt(n.get(), std::move(left));
        if (Accept(Tok::kLParen)) {
          n->flag = true;
          Arguments(n.get());
        }
        left = std::move(n);
      } else if (Peek().kind == Tok::kInc || Peek().kind == Tok::kDec) {
        if (!IsStorable(*left)) return left;
        auto n = Make(NodeKind::kIncDec);
        n->op = Peek().kind == Tok::kInc ? Op::kPlus : Op::kMinus;
        n->flag = true;
        ++pos_;
        Adopt(n.get(), std::move(left));
        left = std::move(n);
      } else {
        return left;
      }
    }
    return left;
  }

  // Arguments after "(" up to and including ")"; an empty place is NIL (f(a,,b)).
  void Arguments(Node* call) {
    if (Accept(Tok::kRParen)) return;
    while (!failed_) {
      if (Peek().kind == Tok::kComma || Peek().kind == Tok::kRParen)
        Adopt(call, Const(Value()));
      else
        Adopt(call, Assignment());
      if (Accept(Tok::kRParen)) return;
      Expect(Tok::kComma);
    }
  }

  std::unique_ptr<Node> Primary() {
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::kLiteral: {
        ++pos_;
        return Const(t.value);
      }
      case Tok::kIdent:
        return Name();
      case Tok::kLParen: {
        ++pos_;
        auto inner = List(Tok::kRParen);
        Expect(Tok::kRParen);
        return inner;
      }
      case Tok::kLBrace:
        return Brace();
      case Tok::kAmp: {
        ++pos_;
        auto n = Make(NodeKind::kMacro);
        if (Accept(Tok::kLParen)) {
          Adopt(n.get(), List(Tok::kRParen));
          Expect(Tok::kRParen);
        } else if (Peek().kind == Tok::kIdent) {
          Adopt(n.get(), Variable(Peek().text));
          ++pos_;
        } else {
          return Fail();
        }
        return n;
      }
      case Tok::kAt: {
        // @name() is a reference to the function; variables by reference have no meaning here.
        ++pos_;
        if (Peek().kind != Tok::kIdent || Peek(1).kind != Tok::kLParen ||
            Peek(2).kind != Tok::kRParen)
          return Fail();
        auto n = Make(NodeKind::kFuncRef);
        n->name = Peek().text;
        pos_ += 3;
        return n;
      }
      default:
        return Fail();
    }
  }

  std::unique_ptr<Node> Name() {
    std::string name = Peek().text;
    ++pos_;
    if (!Accept(Tok::kLParen)) return Variable(name);
    if (name == "IIF" || name == "IF") {
      auto n = Make(NodeKind::kIif);
      Arguments(n.get());
      if (n->kids.size() != 3) return Fail();
      return n;
    }
    auto n = Make(NodeKind::kCall);
    n->name = std::move(name);
    Arguments(n.get());
    if (n->name == "INT" && n->kids.size() == 1) return FoldInt(std::move(n));
    return n;
  }

  // A block parameter of an enclosing block, else a context variable.
  std::unique_ptr<Node> Variable(const std::string& name) {
    for (std::size_t d = 0; d < scopes_.size(); ++d) {
      const auto& params = scopes_[scopes_.size() - 1 - d];
      auto it = std::find(params.begin(), params.end(), name);
      if (it != params.end()) {
        auto n = Make(NodeKind::kLocal);
        n->depth = static_cast<int>(d);
        n->index = static_cast<int>(it - params.begin());
        n->name = name;
        return n;
      }
    }
    auto n = Make(NodeKind::kVar);
    n->name = name;
    return n;
  }

  // {|params| body}, {=>}, {k => v, ...} or {a, b, ...}.
  std::unique_ptr<Node> Brace() {
    DepthGuard guard(this);
    ++pos_;
    if (failed_) return Const(Value());
    if (Accept(Tok::kPipe)) {
      std::vector<std::string> params;
      if (!Accept(Tok::kPipe)) {
        while (!failed_) {
          if (Peek().kind != Tok::kIdent) return Fail();
          if (std::find(params.begin(), params.end(), Peek().text) != params.end()) return Fail();
          params.push_back(Peek().text);
          ++pos_;
          if (Accept(Tok::kPipe)) break;
          Expect(Tok::kComma);
        }
      }
      auto n = Make(NodeKind::kBlock);
      n->index = static_cast<int>(params.size());
      scopes_.push_back(std::move(params));
      if (Peek().kind != Tok::kRBrace) {
        Adopt(n.get(), Assignment());
        while (!failed_ && Accept(Tok::kComma)) Adopt(n.get(), Assignment());
      }
      scopes_.pop_back();
      Expect(Tok::kRBrace);
      return n;
    }
    if (Accept(Tok::kArrow)) {
      Expect(Tok::kRBrace);
      return Make(NodeKind::kHash);
    }
    if (Accept(Tok::kRBrace)) return Make(NodeKind::kArray);
    // The first element decides between an array and a hash literal.
    std::unique_ptr<Node> first =
        Peek().kind == Tok::kComma ? Const(Value()) : Assignment();
    if (!failed_ && Accept(Tok::kArrow)) {
      auto n = Make(NodeKind::kHash);
      Adopt(n.get(), std::move(first));
      Adopt(n.get(), Assignment());
      while (!failed_ && Accept(Tok::kComma)) {
        Adopt(n.get(), Assignment());
        Expect(Tok::kArrow);
        Adopt(n.get(), Assignment());
      }
      Expect(Tok::kRBrace);
      return n;
    }
    auto n = Make(NodeKind::kArray);
    Adopt(n.get(), std::move(first));
    while (!failed_ && Accept(Tok::kComma)) {
      if (Peek().kind == Tok::kComma || Peek().kind == Tok::kRBrace)
        Adopt(n.get(), Const(Value()));
      else
        Adopt(n.get(), Assignment());
    }
    Expect(Tok::kRBrace);
    return n;
  }

  std::unique_ptr<Node> Pair(NodeKind k, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
    auto n = Make(k);
    Adopt(n.get(), std::move(a));
    Adopt(n.get(), std::move(b));
    return n;
  }

  // The compiler folds a few operations on literals, and those results differ from the run-time
  // operators: an exact quotient of two integers stays an integer (10/5 is int 2 while i/5 is
  // 2.00), integer % integer is an integer with the sign of the dividend (-10%3 is -1).
  std::unique_ptr<Node> Binary(Op op, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
    if ((op == Op::kDiv || op == Op::kMod) && IsIntConst(*a) && IsIntConst(*b)) {
      std::int64_t x = a->value.AsInt(), y = b->value.AsInt();
      bool safe = y != 0 && !(x == std::numeric_limits<std::int64_t>::min() && y == -1);
      if (safe && op == Op::kMod) return Const(Value::Int(x % y, ConstIntWidth(x % y)));
      if (safe && x % y == 0) return Const(Value::Int(x / y, ConstIntWidth(x / y)));
    }
    auto n = Pair(NodeKind::kBinary, std::move(a), std::move(b));
    n->op = op;
    return n;
  }

  // A negated numeric literal is folded too: an integer gets the default width of its new
  // value (-2147483648 is w20), a double keeps its width and decimals (-0.0 is w10 d1).
  std::unique_ptr<Node> Negate(std::unique_ptr<Node> a) {
    if (a->kind == NodeKind::kConst && a->value.IsNumeric()) {
      const Value& v = a->value;
      if (v.num_kind() == NumKind::kInt && v.AsInt() != std::numeric_limits<std::int64_t>::min()) {
        std::int64_t n = -v.AsInt();
        return Const(Value::Int(n, ConstIntWidth(n)));
      }
      if (v.num_kind() == NumKind::kDouble)
        return Const(Value::Double(-v.AsDouble(), v.width(), v.decimals()));
    }
    auto n = Make(NodeKind::kNegate);
    Adopt(n.get(), std::move(a));
    return n;
  }

  // INT() of a numeric literal is folded as well: an integral result becomes an integer
  // constant with the constant width (INT(12345678901.5) is w12; the function keeps the
  // argument's width).
  static std::unique_ptr<Node> FoldInt(std::unique_ptr<Node> call) {
    const Node& arg = *call->kids[0];
    if (arg.kind != NodeKind::kConst || !arg.value.IsNumeric()) return call;
    const Value& v = arg.value;
    if (v.num_kind() == NumKind::kInt) return Const(Value::Int(v.AsInt(), ConstIntWidth(v.AsInt())));
    if (v.num_kind() != NumKind::kDouble) return call;
    double d = std::trunc(v.AsDouble());
    if (d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
      auto n = static_cast<std::int64_t>(d);
      return Const(Value::Int(n, ConstIntWidth(n)));
    }
    return Const(Value::Double(v.AsDouble(), v.width(), 0));
  }

  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  std::size_t error_pos_ = 0;
  int depth_ = 0;
  std::vector<std::vector<std::string>> scopes_;  // parameters of the enclosing blocks
};

}  // namespace

std::shared_ptr<const Tree> Parse(std::string_view text) {
  auto tree = std::make_shared<Tree>();
  tree->text = std::string(text);
  tree->bytes = sizeof(Tree) + text.size();
  std::vector<Token> tokens;
  std::size_t bad = 0;
  if (!Tokenize(text, &tokens, &bad)) {
    tree->error_pos = bad;
    return tree;
  }
  if (tokens.size() == 1) {  // nothing but blanks
    tree->error_pos = 0;
    return tree;
  }
  // Each token makes about one node; tokens own copies of names and literals too.
  tree->bytes = sizeof(Tree) + text.size() + tokens.size() * (sizeof(Node) + sizeof(Token));
  Parser parser(std::move(tokens));
  tree->root = parser.ParseAll();
  tree->ok = tree->root != nullptr;
  if (!tree->ok) tree->error_pos = parser.error_pos();
  return tree;
}

}  // namespace rt::macro_internal
