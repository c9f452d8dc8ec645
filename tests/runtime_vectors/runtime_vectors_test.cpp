// The reference vectors of the original runtime, one test per row, run through the macro
// evaluator; a pass/fail summary by group is printed at the end.
//
// Usage:
//   runtime_vectors                    every row of the file named by TALVERN_RUNTIME_VECTORS,
//                                      else TALVERN_DEFAULT_VECTORS (CTest sets it), else the
//                                      repository's tests/runtime_vectors/runtime-vectors.tsv
//   TALVERN_VECTOR_GROUPS=STR,HASH runtime_vectors
//                                      only those groups (names as in the file's first column)
//   runtime_vectors --gtest_filter='*/HASH_*'
//                                      by test name: <group>_<line>, every character of the group
//                                      but letters and digits read as _ (TRANSFORM/N at line 316
//                                      is Vectors/RuntimeVector.Case/TRANSFORM_N_316); the
//                                      variable above picks groups exactly
// A failing row prints its line, setup, expression, expected and actual results.
//
// Each row starts from fresh state: default SETs, the default error block, no variables but the
// named constants _SET_EXACT.._SET_EPOCH. The setup's "; "-separated expressions run first; then
// the expression runs under an error block that catches the error; its result is written in the
// file's notation (see the file header) and compared as text, int and long counting as one kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/rt.h"
#include "runtime/rtl/macro.h"
#include "runtime/rtl/rtl.h"
#include "source/talvern.h"

namespace {

struct Row {
  int line = 0;
  std::string group, setup, expression, expected, type;
};

// What GoogleTest prints for a row's parameter.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.group << " line " << row.line << ": " << row.expression;
}

// ---- the file -------------------------------------------------------------------------------

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cols;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    cols.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return cols;
    start = tab + 1;
  }
}

// Splits at `sep` outside quotes and brackets (group lists hold "STR(VAL,n[,d])", setups hold
// strings with ';').
std::vector<std::string> SplitTopLevel(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  int depth = 0;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == sep && depth == 0) {
      parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  parts.push_back(cur);
  return parts;
}

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string VectorsPath() {
  for (const char* var : {"TALVERN_RUNTIME_VECTORS", "TALVERN_DEFAULT_VECTORS"})
    if (const char* p = std::getenv(var); p != nullptr && *p != '\0') return p;
  return TALVERN_VECTORS_SOURCE;
}

std::vector<Row> LoadRows() {
  std::vector<std::string> wanted;
  if (const char* g = std::getenv("TALVERN_VECTOR_GROUPS"); g != nullptr && *g != '\0')
    for (const std::string& name : SplitTopLevel(g, ','))
      if (!Trim(name).empty()) wanted.push_back(Trim(name));
  std::string path = VectorsPath();
  std::ifstream in(path);
  std::vector<Row> rows;
  if (!in) {
    Row missing;
    missing.group = "FILE";
    missing.expression = "cannot read " + path;
    rows.push_back(missing);
    return rows;
  }
  std::string line;
  bool header_seen = false;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!header_seen) {  // the column names
      header_seen = true;
      continue;
    }
    std::vector<std::string> cols = SplitTabs(line);
    cols.resize(5);
    Row row{n, cols[0], cols[1], cols[2], cols[3], cols[4]};
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), row.group) == wanted.end())
      continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- writing results in the file's notation --------------------------------------------------

std::string Quote(std::string_view s) {
  std::string out = "«";
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "»";
}

std::string NumberValue(const rt::Value& v) {
  if (v.num_kind() == rt::NumKind::kInt) return std::to_string(v.AsInt());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v.AsDouble());
  return buf;
}

std::string StrText(const rt::Value& v) { return rt::STR(v).AsString(); }

std::string Plain(const rt::Value& v, int depth = 0) {
  if (depth > 16) return "...";
  switch (v.type()) {
    case rt::Type::kNil: return "NIL";
    case rt::Type::kCharacter: return Quote(v.AsStringView());
    case rt::Type::kNumeric: return NumberValue(v);
    case rt::Type::kDate: return "D" + Quote(rt::DTOS(v).AsStringView());
    case rt::Type::kLogical: return v.AsBool() ? ".T." : ".F.";
    case rt::Type::kBlock: return "{||...}";
    case rt::Type::kSymbol: return "S:" + rt::FunctionName(v.symbol());
    case rt::Type::kObject: return "O:" + v.object()->ClassName();
    case rt::Type::kArray: {
      std::string out = "{";
      for (std::size_t i = 0; i < v.items().size(); ++i)
        out += (i ? ", " : "") + Plain(v.items()[i], depth + 1);
      return out + "}";
    }
    case rt::Type::kHash: {
      if (v.hash()->size() == 0) return "{=>}";
      std::string out = "{";
      bool first = true;
      for (const auto& [key, value] : v.hash()->entries()) {
        out += (first ? "" : ", ") + Plain(key, depth + 1) + "=>" + Plain(value, depth + 1);
        first = false;
      }
      return out + "}";
    }
  }
  return "?";
}

std::string Top(const rt::Value& v) {
  if (!v.IsNumeric()) return Plain(v);
  const char* kind = v.num_kind() != rt::NumKind::kInt ? "double"
                     : (v.AsInt() >= INT32_MIN && v.AsInt() <= INT32_MAX) ? "int"
                                                                           : "long";
  return NumberValue(v) + " [" + kind + " w" + std::to_string(v.width()) + " d" +
         std::to_string(v.decimals()) + "] str" + Quote(StrText(v));
}

std::string ErrorLine(const rt::Error& e) {
  return "ERROR subsystem=" + Plain(e.subSystem) + " subCode=" + Plain(e.subCode) +
         " genCode=" + Plain(e.genCode) + " description=" + Plain(e.description) +
         " operation=" + Plain(e.operation) + " severity=" + Plain(e.severity) +
         " args=" + Plain(e.args);
}

// int and long are one kind here (both are the runtime's integers).
std::string Normalized(std::string s) {
  if (std::size_t p = s.find(" [long "); p != std::string::npos) s.replace(p, 7, " [int ");
  return s;
}

// ---- running a row --------------------------------------------------------------------------

// Thrown by the error block the expression runs under.
struct CaughtError {
  rt::Value error;
};

rt::Value& InitialErrorBlock() {
  static rt::Value block;
  return block;
}

// The test helper CATCH(block): the block's value, or the error it raised (or BREAK value).
rt::Value Catch(rt::Args args) {
  rt::Value result, broken;
  if (rt::Sequence([&] { result = rt::Eval(rt::Arg(args, 0)); }, &broken)) return result;
  return broken;
}

void ResetRuntime() {
  rt::ResetSettings();
  talvern::ResetLibraryState();
  rt::ERRORBLOCK(InitialErrorBlock());
  rt::MacroContext& ctx = rt::DefaultMacroContext();
  ctx.Clear();
  ctx.Set("_SET_EXACT", 1);
  ctx.Set("_SET_FIXED", 2);
  ctx.Set("_SET_DECIMALS", 3);
  ctx.Set("_SET_DATEFORMAT", 4);
  ctx.Set("_SET_EPOCH", 5);
}

// Evaluates text, turning every way out into the file's notation. *failed is set when the
// evaluation did not end with a value.
std::string RunText(const std::string& text, bool* failed) {
  *failed = true;
  rt::ErrorBlockGuard guard(rt::NewBlock([](rt::Args args) -> rt::Value {
    throw CaughtError{rt::Arg(args, 0)};
  }));
  try {
    rt::Value v = rt::MacroEval(text);
    *failed = false;
    return Top(v);
  } catch (const CaughtError& c) {
    if (auto* e = dynamic_cast<rt::Error*>(c.error.object())) return ErrorLine(*e);
    return "ERROR (not an error object) " + Plain(c.error);
  } catch (const rt::BreakSignal& b) {
    return "BREAK " + Plain(b.value());
  } catch (const rt::Failure& f) {
    return std::string("FAILURE ") + f.what();
  } catch (const std::exception& e) {
    return std::string("C++ EXCEPTION ") + e.what();
  }
}

struct Tally {
  int passed = 0, failed = 0, skipped = 0;
};
std::vector<std::string> g_group_order;
std::map<std::string, Tally> g_tally;

Tally& TallyOf(const std::string& group) {
  if (!g_tally.count(group)) g_group_order.push_back(group);
  return g_tally[group];
}

void PrintSummary() {
  if (g_group_order.empty()) return;
  Tally total;
  std::printf("\nruntime vectors by group (passed / failed / skipped):\n");
  for (const std::string& g : g_group_order) {
    const Tally& t = g_tally[g];
    std::printf("  %-20s %4d %4d %4d%s\n", g.c_str(), t.passed, t.failed, t.skipped,
                t.failed ? "  <--" : "");
    total.passed += t.passed;
    total.failed += t.failed;
    total.skipped += t.skipped;
  }
  std::printf("  %-20s %4d %4d %4d\n", "TOTAL", total.passed, total.failed, total.skipped);
}

class RuntimeVector : public ::testing::TestWithParam<Row> {};

TEST_P(RuntimeVector, Case) {
  const Row& row = GetParam();
  ASSERT_NE(row.group, "FILE") << row.expression;
  ResetRuntime();
  std::string actual;
  bool failed = false;
  if (!Trim(row.setup).empty()) {
    for (const std::string& part : SplitTopLevel(row.setup, ';')) {
      if (Trim(part).empty()) continue;
      std::string result = RunText(Trim(part), &failed);
      if (failed) {
        actual = "SETUP FAILED at " + Trim(part) + ": " + result;
        break;
      }
    }
  }
  if (!failed) actual = RunText(row.expression, &failed);
  bool pass = Normalized(actual) == Normalized(row.expected);
  Tally& t = TallyOf(row.group);
  ++(pass ? t.passed : t.failed);
  EXPECT_TRUE(pass) << "line " << row.line << " [" << row.group << "]\n"
                    << "  setup:      " << row.setup << "\n"
                    << "  expression: " << row.expression << "\n"
                    << "  expected:   " << row.expected << "\n"
                    << "  actual:     " << actual;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (char c : info.param.group)
    name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name + "_" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(Vectors, RuntimeVector, ::testing::ValuesIn(LoadRows()), RowName);

}  // namespace

int main(int argc, char** argv) {
  talvern::RegisterLibraryFunctions();
  rt::RegisterConsoleFunctions();
  rt::RegisterFunction("CATCH", Catch);
  InitialErrorBlock() = rt::ERRORBLOCK();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  PrintSummary();
  return rc;
}
