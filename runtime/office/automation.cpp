// The automation bridge: identifiers, the running instances, the last error's text, and the
// error that a failed automation call raises.
#include "runtime/office/automation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/office/internal/automation_object.h"
#include "runtime/office/internal/instances.h"
#include "runtime/rtl/strings.h"

namespace rt {

namespace office {

namespace {

// The reference held here keeps an application alive even when the program has dropped its own;
// InstanceEnded releases it.
struct Instance {
  AppKind kind;
  Ref<Object> app;
};

// Never destroyed: instances run until their Quit, and the process may end without one.
std::vector<Instance>& Running() {
  static auto* running = new std::vector<Instance>();
  return *running;
}

std::string& LastText() {
  static auto* text = new std::string("S_OK");
  return *text;
}

// Empty by default, which CREATEOBJECT reads as "no fault wanted".
CreateFault& Fault() {
  static auto* fault = new CreateFault();
  return *fault;
}

// Surrounding blanks and letter case are ignored; a value that is not a string gives nullopt, like
// an unknown name.
std::optional<AppKind> KindOf(const Value& id) {
  if (!id.IsString()) return std::nullopt;
  const std::string_view name = AllTrimView(id.AsStringView());
  if (EqualsNoCase(name, "Excel.Application")) return AppKind::kExcel;
  if (EqualsNoCase(name, "Word.Application")) return AppKind::kWord;
  return std::nullopt;
}

Value UnknownIdentifier(std::string_view operation, const Value& id) {
  return AutomationError(operation, "Invalid class string: '" + id.AsString() +
                                        "' names no automation server on this machine");
}

}  // namespace

Value AutomationError(std::string_view operation, std::string_view text) {
  // The text is stored before the error is raised, so an error handler that calls OLE2TXTERROR
  // already gets it.
  LastText() = std::string(text);
  std::string upper = AsciiUpper(operation);
  return RuntimeError({1001, 1001, text, upper, false, false, false, "WINOLE"}, Args());
}

// Changes the text without raising an error.
void SetLastAutomationText(std::string_view text) { LastText() = std::string(text); }

// Finds the instance by object identity, not by kind, so others of the same application keep
// running. An object that is not listed changes nothing.
void InstanceEnded(const Object* application) {
  auto& running = Running();
  running.erase(std::remove_if(running.begin(), running.end(),
                               [&](const Instance& i) { return i.app.get() == application; }),
                running.end());
}

int RunningInstances(std::string_view cId) {
  const std::optional<AppKind> kind = KindOf(Value(cId));
  if (!kind) return 0;
  return static_cast<int>(std::count_if(Running().begin(), Running().end(),
                                        [&](const Instance& i) { return i.kind == *kind; }));
}

// Passing an empty function removes the fault again.
void TEST_SetCreateFault(CreateFault fault) { Fault() = std::move(fault); }

// On false the error has already been raised, so the caller should just return.
bool AutomationObject::Alive(std::string_view operation) const {
  if (Connected()) return true;
  AutomationError(operation, "The object invoked has disconnected from its clients");
  return false;
}

// The Want functions share one contract: true with the output set, or false with the error raised
// and the output left alone.
bool WantLogical(const Value& v, std::string_view operation, bool* out) {
  if (v.IsLogical()) {
    *out = v.AsBool();
    return true;
  }
  // Automation turns numbers into logicals (0 is false), as VARIANT_BOOL does.
  if (v.IsNumeric()) {
    *out = v.AsDouble() != 0;
    return true;
  }
  AutomationError(operation, "Type mismatch: a logical value is expected");
  return false;
}

// Infinities and NaN are refused along with values that are not numbers, so callers can calculate
// with the result.
bool WantNumber(const Value& v, std::string_view operation, double* out) {
  if (v.IsNumeric() && std::isfinite(v.AsDouble())) {
    *out = v.AsDouble();
    return true;
  }
  AutomationError(operation, "Type mismatch: a number is expected");
  return false;
}

bool WantInt(const Value& v, std::string_view operation, std::int64_t lo, std::int64_t hi,
             std::int64_t* out) {
  double d = 0;
  if (!WantNumber(v, operation, &d)) return false;
  // Fractions and values out of range are refused before the cast below, since converting a double
  // that does not fit an integer is undefined. For 1 to 9, both 2.5 and 10 fail.
  if (d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
    char text[96];
    std::snprintf(text, sizeof text, "Invalid argument: %.15g lies outside %lld to %lld", d,
                  static_cast<long long>(lo), static_cast<long long>(hi));
    AutomationError(operation, text);
    return false;
  }
  *out = static_cast<std::int64_t>(d);
  return true;
}

// Numbers are not converted to text here, whereas WantLogical does accept them.
bool WantText(const Value& v, std::string_view operation, std::string* out) {
  if (v.IsString()) {
    *out = v.AsString();
    return true;
  }
  AutomationError(operation, "Type mismatch: a text is expected");
  return false;
}

// The step is added before returning, so the first handle is 0x10020 and later ones rise by 16
// without repeating.
std::int64_t NextWindowHandle() {
  static std::int64_t next = 0x10010;
  return next += 0x10;
}

const ClassDef& AutomationClass() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const ClassDef* def = [] {
    auto* d = new ClassDef("AutomationObject", &HBObjectClass(), false);
    d->SetErrorHandler([](Object&, std::string_view message, Args) {
      // A leading underscore marks an assignment: "_Colour" is reported as the property Colour,
      // "Colour" as a member. A lone underscore is taken as a member name.
      const bool assign = message.size() > 1 && message[0] == '_';
      return AutomationError(message, "Unknown name: the object has no " +
                                          std::string(assign ? "property " : "member ") +
                                          std::string(assign ? message.substr(1) : message));
    });
    return d;
  }();
  return *def;
}

}  // namespace office

Value CREATEOBJECT(const Value& cId) {
  const std::optional<office::AppKind> kind = office::KindOf(cId);
  if (!kind) return office::UnknownIdentifier("CREATEOBJECT", cId);
  if (office::Fault()) {
    // The fault function gets the identifier trimmed but in the caller's own letter case. A
    // refusal comes before anything is created or listed.
    if (std::optional<std::string> refused = office::Fault()(AllTrimView(cId.AsStringView())))
      return office::AutomationError("CREATEOBJECT", *refused);
  }
  // Read once per instance: a later change of the interface language affects new instances only.
  const int language = office::InterfaceLanguage();
  Ref<Object> app = *kind == office::AppKind::kExcel ? office::NewExcelApplication(language)
                                                     : office::NewWordApplication(language);
  office::Running().push_back({*kind, app});
  office::LastText() = "S_OK";
  return Value(app);
}

Value GETACTIVEOBJECT(const Value& cId) {
  const std::optional<office::AppKind> kind = office::KindOf(cId);
  if (!kind) return office::UnknownIdentifier("GETACTIVEOBJECT", cId);
  // CREATEOBJECT appends to the list, so the first match is the instance that has been running
  // longest.
  for (const office::Instance& i : office::Running()) {
    if (i.kind == *kind) {
      office::LastText() = "S_OK";
      return Value(i.app);
    }
  }
  return office::AutomationError("GETACTIVEOBJECT",
                                 "Operation unavailable: no instance of " +
                                     std::string(AllTrimView(cId.AsStringView())) + " is running");
}

Value OLE2TXTERROR() { return Value(office::LastText()); }

void RegisterOfficeFunctions() {
  static const FunctionTable table({
      {"CREATEOBJECT", Adapt<&CREATEOBJECT>},
      {"GETACTIVEOBJECT", Adapt<&GETACTIVEOBJECT>},
      {"OLE2TXTERROR", Adapt<&OLE2TXTERROR>},
  });
  (void)table;
}

}  // namespace rt
