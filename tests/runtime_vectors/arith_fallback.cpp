// Stand-in operators for test builds made before runtime/core/arith.cpp exists (CMake adds this
// file only then). Plain arithmetic and comparisons, enough to exercise the macro evaluator; the
// runtime's width/decimals rules are the real implementation's business.
#include <cmath>

#include "runtime/core/arith.h"
#include "runtime/core/error.h"
#include "runtime/core/settings.h"

namespace rt {

namespace {

// Read anew on each call, so a SET made between two operations takes effect at once.
int Dec() { return CurrentSettings().decimals; }

bool BothInt(const Value& a, const Value& b) {
  return a.num_kind() == NumKind::kInt && b.num_kind() == NumKind::kInt;
}

// Shared body of the binary operators. sub_code and name describe the argument error; a zero
// divisor has codes of its own. What RuntimeError returns becomes the operator's result.
Value Arith(const Value& a, const Value& b, char op, int sub_code, const char* name) {
  if (!a.IsNumeric() || !b.IsNumeric()) return RuntimeError({EG_ARG, sub_code, "Argument error", name, true}, {a, b});
  double x = a.AsDouble(), y = b.AsDouble();
  // A sum or difference shows as many decimals as its more precise operand; a product adds them
  // up, so one and two decimals give three.
  int d = std::max(a.decimals(), b.decimals());
  switch (op) {
    case '+':
      // Two integers are added as integers, because the doubles above lose exactness beyond 2^53.
      if (BothInt(a, b)) return Value(static_cast<long long>(a.AsInt() + b.AsInt()));
      return Value::Double(x + y, 10, d);
    case '-':
      if (BothInt(a, b)) return Value(static_cast<long long>(a.AsInt() - b.AsInt()));
      return Value::Double(x - y, 10, d);
    case '*':
      if (BothInt(a, b)) return Value(static_cast<long long>(a.AsInt() * b.AsInt()));
      return Value::Double(x * y, 10, a.decimals() + b.decimals());
    case '/':
      // Checked before dividing, since a floating-point division by zero would quietly give
      // infinity or NaN.
      if (y == 0) return RuntimeError({EG_ZERODIV, 1340, "Zero divisor", "/", true}, {a, b});
      return Value::Double(x / y, 10, Dec());
    case '%':
      if (y == 0) return RuntimeError({EG_ZERODIV, 1341, "Zero divisor", "%", true}, {a, b});
      // fmod takes the sign of the dividend: -7 % 3 is -1.
      return Value::Double(std::fmod(x, y), 10, Dec());
    // Power passes '^' and lands here, as would any operator without a case above.
    default:
      return Value::Double(std::pow(x, y), 10, Dec());
  }
}

// Maps the three-way result of Compare to a logical: lt, eq and gt say which outcomes count as
// true, so "<=" passes true, true, false. Types that cannot be compared raise the argument error.
Value Cmp(const Value& a, const Value& b, int sub_code, const char* name, bool lt, bool eq,
          bool gt) {
  bool ok = false;
  int c = Compare(a, b, &ok);
  if (!ok) return RuntimeError({EG_ARG, sub_code, "Argument error", name, true}, {a, b});
  return (c < 0 && lt) || (c == 0 && eq) || (c > 0 && gt);
}

}  // namespace

Value Plus(const Value& a, const Value& b) {
  if (a.IsString() && b.IsString()) return a.AsString() + b.AsString();
  return Arith(a, b, '+', 1081, "+");
}
Value Minus(const Value& a, const Value& b) {
  if (a.IsString() && b.IsString()) return a.AsString() + b.AsString();
  return Arith(a, b, '-', 1082, "-");
}
Value Multiply(const Value& a, const Value& b) { return Arith(a, b, '*', 1083, "*"); }
Value Divide(const Value& a, const Value& b) { return Arith(a, b, '/', 1084, "/"); }
Value Modulus(const Value& a, const Value& b) { return Arith(a, b, '%', 1085, "%"); }
Value Power(const Value& a, const Value& b) { return Arith(a, b, '^', 1088, "^"); }
Value Negate(const Value& a) {
  if (!a.IsNumeric()) return RuntimeError({EG_ARG, 1080, "Argument error", "-", true}, {a});
  if (a.num_kind() == NumKind::kInt) return Value(static_cast<long long>(-a.AsInt()));
  // Keeps the operand's own width and decimals, as a change of sign is no reason to reformat the
  // number.
  return Value::Double(-a.AsDouble(), a.width(), a.decimals());
}

Value Equal(const Value& a, const Value& b) {
  // NIL equals NIL and nothing else. Deciding it here keeps NIL out of Compare, which cannot order
  // it and would cause an argument error.
  if (a.IsNil() || b.IsNil()) return a.IsNil() && b.IsNil();
  // With EXACT off the right side needs only to be a prefix of the left, so the order matters:
  // "abc" = "ab" is true, "ab" = "abc" is false.
  if (a.IsString() && b.IsString() && !CurrentSettings().exact)
    return a.AsStringView().substr(0, b.StringLength()) == b.AsStringView();
  return Cmp(a, b, 1071, "=", false, true, false);
}
Value ExactEqual(const Value& a, const Value& b) {
  if (a.IsNil() || b.IsNil()) return a.IsNil() && b.IsNil();
  // Containers, objects and blocks are compared with Same before Cmp is reached, because Compare
  // has no order for them.
  if (a.type() == b.type() && (a.IsArray() || a.IsHash() || a.IsObject() || a.IsBlock()))
    return a.Same(b);
  return Cmp(a, b, 1070, "==", false, true, false);
}
Value NotEqual(const Value& a, const Value& b) {
  Value eq = Equal(a, b);
  // An error block may have supplied a result that is not logical; that value is passed on as it
  // is, not negated.
  return eq.IsLogical() ? Value(!eq.AsBool()) : eq;
}
Value Less(const Value& a, const Value& b) { return Cmp(a, b, 1073, "<", true, false, false); }
Value LessEqual(const Value& a, const Value& b) { return Cmp(a, b, 1074, "<=", true, true, false); }
Value Greater(const Value& a, const Value& b) { return Cmp(a, b, 1075, ">", false, false, true); }
Value GreaterEqual(const Value& a, const Value& b) {
  return Cmp(a, b, 1076, ">=", false, true, true);
}
Value Contains(const Value& a, const Value& b) {
  if (!a.IsString() || !b.IsString()) return RuntimeError({EG_ARG, 1109, "Argument error", "$", true}, {a, b});
  // The left operand is searched for in the right one, so "b" $ "abc" is true.
  return b.AsStringView().find(a.AsStringView()) != std::string_view::npos;
}

// Returns -1, 0 or 1. Types that do not match also give 0, so a caller has to look at *ok before
// taking 0 as equal; ok may be null.
int Compare(const Value& a, const Value& b, bool* ok) noexcept {
  if (ok) *ok = true;
  if (a.IsNumeric() && b.IsNumeric()) {
    double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.IsString() && b.IsString()) {
    int c = a.AsStringView().compare(b.AsStringView());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // The second comparison yields 0 or 1 as a bool, which completes the three-way result.
  if (a.IsDate() && b.IsDate()) return a.AsDate() < b.AsDate() ? -1 : a.AsDate() > b.AsDate();
  // False sorts before true: the difference of the two bools is -1, 0 or 1.
  if (a.IsLogical() && b.IsLogical()) return a.AsBool() - b.AsBool();
  if (ok) *ok = false;
  return 0;
}

}  // namespace rt
