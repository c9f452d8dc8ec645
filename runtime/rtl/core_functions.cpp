// The core's runtime functions (TYPE, IIF, HB_VALTOSTR/HB_VALTOEXP/HB_CSTR, CLASSNAME,
// OUTSTD) and the registry entries of the core's error and block functions.
#include "runtime/rtl/core_functions.h"

#include <cstdio>  // fwrite for OUTSTD
#include <string>
#include <unordered_set>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/macro.h"
#include "runtime/rtl/numbers.h"

namespace rt {

namespace {

// STR pads its result with leading blanks; HB_VALTOSTR and HB_CSTR keep them, while ValToExp cuts
// them with LTrimmed.
std::string StrText(const Value& n) { return STR(n).AsString(); }
std::string DtocText(const Value& d) { return DTOC(d).AsString(); }

// DTOS gives 8 blanks for the blank date, which would leave no digits after a 0d prefix; zeros
// make it 0d00000000.
std::string DtosText(Date d) { return d.IsBlank() ? "00000000" : DTOS(Value(d)).AsString(); }

std::string LTrimmed(std::string s) {
  // Text of blanks only gives npos, and substr(npos) would throw, so that case returns an empty
  // string.
  std::size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? std::string() : s.substr(i);
}

// A string literal that reads back as s: "..." unless s holds a double quote, then '...',
// then [...]; otherwise pieces joined with +.
std::string StrToExp(std::string_view s) {
  if (s.find('"') == std::string_view::npos) return "\"" + std::string(s) + "\"";
  if (s.find('\'') == std::string_view::npos) return "'" + std::string(s) + "'";
  // Only a closing bracket would end this literal early; an opening one inside it does no harm.
  if (s.find(']') == std::string_view::npos) return "[" + std::string(s) + "]";
  // All three delimiters occur in s, so double quotes stay the delimiter and each one inside s
  // becomes a piece of its own: a"b'c] gives "a" + '"' + "b'c]".
  std::string out = "\"";
  for (char c : s) {
    if (c == '"')
      out += "\" + '\"' + \"";
    else
      out += c;
  }
  return out + "\"";
}

// Appends the text of v to out, calling itself for items, keys and values. The set open holds the
// addresses of the arrays and hashes being written on the path down to v, not of all those seen so
// far.
void ValToExp(const Value& v, std::string* out, std::unordered_set<const void*>* open) {
  switch (v.type()) {
    case Type::kNil:
      *out += "NIL";
      return;
    case Type::kCharacter:
      *out += StrToExp(v.AsStringView());
      return;
    case Type::kNumeric:
      *out += LTrimmed(StrText(v));
      return;
    case Type::kDate:
      *out += "0d" + DtosText(v.AsDate());
      return;
    case Type::kLogical:
      *out += v.AsBool() ? ".T." : ".F.";
      return;
    case Type::kBlock:
      *out += "{||...}";
      return;
    case Type::kSymbol:
      *out += "@" + FunctionName(v.symbol()) + "()";
      return;
    case Type::kObject:
      // The runtime's form re-creates the object through its class; this form only names it.
      *out += "{ " + v.object()->ClassName() + " Object }";
      return;
    case Type::kArray:
    case Type::kHash: {
      // The cast gives both branches one type; the array and hash pointers have none in common.
      const void* id = v.IsArray() ? static_cast<const void*>(v.array()) : v.hash();
      // This return skips the erase below on purpose: the entry belongs to the outer call that is
      // still writing the same container.
      if (!open->insert(id).second) {  // an array that contains itself
        *out += "NIL";
        return;
      }
      if (v.IsArray()) {
        *out += '{';
        bool first = true;
        for (const Value& item : v.items()) {
          if (!first) *out += ", ";
          first = false;
          ValToExp(item, out, open);
        }
        *out += '}';
      } else if (v.hash()->size() == 0) {
        *out += "{=>}";
      } else {
        *out += '{';
        bool first = true;
        for (const auto& [key, value] : v.hash()->entries()) {
          if (!first) *out += ", ";
          first = false;
          ValToExp(key, out, open);
          *out += "=>";
          ValToExp(value, out, open);
        }
        *out += '}';
      }
      // Taking the container out again lets it appear twice side by side: with a = {1}, {a, a}
      // gives {{1}, {1}}, not NIL for the second.
      open->erase(id);
      return;
    }
  }
}

const char* TypeName(const Value& v) {
  switch (v.type()) {
    case Type::kNil: return "NIL";
    case Type::kCharacter: return "CHARACTER";
    case Type::kNumeric: return "NUMERIC";
    case Type::kDate: return "DATE";
    case Type::kLogical: return "LOGICAL";
    case Type::kArray: return "ARRAY";
    case Type::kHash: return "HASH";
    case Type::kBlock: return "BLOCK";
    case Type::kObject: return "OBJECT";
    case Type::kSymbol: return "SYMBOL";
  }
  return "";
}

// What TYPE() learns from an error raised while it evaluates.
struct TypeProbeError {
  // The error's subcode, or 0 when the error block was given something other than an Error.
  int sub_code;
};

Value FnErrorNew(Args) { return Value(ERRORNEW()); }
// The first argument is the block and the rest are passed to it; subspan(1) needs at least one
// element, hence the test for an empty list.
Value FnEval(Args args) { return Eval(Arg(args, 0), args.empty() ? args : args.subspan(1)); }

}  // namespace

Value TYPE(const Value& text) {
  if (!text.IsString()) {
    const Value args[] = {text};
    return ArgumentError(1121, "TYPE", args);
  }
  Macro macro = Macro::Compile(text.AsStringView());
  if (!macro.ok()) return "UE";
  // The block throws instead of answering, so the first runtime error ends the evaluation and its
  // subcode reaches the catch below. Syntax errors have already returned by then.
  ErrorBlockGuard guard(NewBlock([](Args args) -> Value {
    auto* e = dynamic_cast<Error*>(Arg(args, 0).object());
    throw TypeProbeError{e != nullptr ? static_cast<int>(e->subCode.AsInt()) : 0};
  }));
  try {
    return Value(std::string(1, macro.Eval().ValType()));
  } catch (const TypeProbeError& e) {
    // An undefined variable or function: "U", as the reference runtime answers for both.
    if (e.sub_code == 1003 || e.sub_code == 1001) return "U";
    return "UE";
  } catch (const BreakSignal&) {
    // A BreakSignal from the evaluated text ends here as well and does not reach the caller of
    // TYPE.
    return "UE";
  }
}

Value IIF(const Value& cond, const Value& if_true, const Value& if_false) {
  if (cond.IsLogical()) return cond.AsBool() ? if_true : if_false;
  // The result of RuntimeError is dropped, so an error block cannot substitute its own value for
  // if_false.
  RuntimeError({EG_ARG, 1066, "Argument error", "conditional"}, {cond});
  return if_false;
}

Value HB_VALTOSTR(const Value& v) {
  switch (v.type()) {
    case Type::kNil: return "NIL";
    case Type::kCharacter: return v;
    case Type::kNumeric: return StrText(v);
    case Type::kDate: return DtocText(v);
    case Type::kLogical: return v.AsBool() ? ".T." : ".F.";
    // Symbols end here too, although HB_CSTR and HB_VALTOEXP have a text for them.
    default: return "";
  }
}

Value HB_VALTOEXP(const Value& v) {
  std::string out;
  std::unordered_set<const void*> open;
  ValToExp(v, &out, &open);
  return out;
}

Value HB_CSTR(const Value& v) {
  switch (v.type()) {
    case Type::kNil: return "NIL";
    case Type::kCharacter: return v;
    case Type::kNumeric: return StrText(v);
    case Type::kDate: return "0d" + DtosText(v.AsDate());
    case Type::kLogical: return v.AsBool() ? ".T." : ".F.";
    case Type::kBlock: return "{||...}";
    case Type::kSymbol: return "@" + FunctionName(v.symbol()) + "()";
    case Type::kObject: return "{ " + v.object()->ClassName() + " Object }";
    // Only the count is shown and no item is visited, so an array that contains itself needs no
    // guard here.
    case Type::kArray: return "{ Array of " + std::to_string(v.items().size()) + " Items }";
    case Type::kHash: return "{ Hash of " + std::to_string(v.hash()->size()) + " Items }";
  }
  return "";
}

Value CLASSNAME(const Value& v) {
  if (Object* o = v.object()) return o->ClassName();
  return TypeName(v);
}

Value OUTSTD(Args args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The blank depends on position, not on text: "a", {1}, "b" gives a and b with two blanks
    // between them. No line end is added.
    if (i > 0) line += ' ';
    line += HB_VALTOSTR(args[i]).AsStringView();
  }
  // Writing by length keeps zero bytes inside strings, where a C string function would stop at the
  // first.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return Value();
}

void RegisterCoreFunctions() {
  // Being static, the table is built on the first call only, so repeated calls do nothing more.
  // Functions that already take Args are entered directly; the others go through Adapt.
  static const FunctionTable kTable({
      {"ERRORNEW", FnErrorNew},
      {"ERRORBLOCK", Adapt<&ERRORBLOCK>},
      {"EVAL", FnEval},
      {"BREAK", Adapt<&BREAK>},
      {"TYPE", Adapt<&TYPE>},
      {"IIF", Adapt<&IIF>},
      {"HB_VALTOSTR", Adapt<&HB_VALTOSTR>},
      {"HB_VALTOEXP", Adapt<&HB_VALTOEXP>},
      {"HB_CSTR", Adapt<&HB_CSTR>},
      {"CLASSNAME", Adapt<&CLASSNAME>},
      {"OUTSTD", OUTSTD},
  });
  (void)kTable;
}

}  // namespace rt
