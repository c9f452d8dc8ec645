// Attach-or-start and the quiet clean-up calls of the office workers.
#include "source/export/internal/office_instance.h"

#include "runtime/core/error.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"

namespace talvern::internal {

namespace {

// The automation functions are reached through the registry: a build without the office layer
// has none, and then behaves as a machine without the application.
constexpr char kNoOfficeLayer[] =
    "this build of the library has no office layer (TALVERN_WITH_OFFICE=OFF)";

bool Call(std::string_view function, const rt::Value& name, rt::Value* result) {
  rt::FunctionFn fn = rt::FindFunction(function);
  if (fn == nullptr) return false;
  const rt::Value args[] = {name};
  return rt::Sequence([&] { *result = fn(rt::Args(args)); }) && result->IsObject();
}

}  // namespace

rt::Value AttachOrStart(std::string_view id, bool* opened) {
  rt::Value app;
  const rt::Value name{id};
  *opened = false;
  if (Call("GETACTIVEOBJECT", name, &app)) {
    *opened = true;
    return app;
  }
  app = rt::Value();
  if (Call("CREATEOBJECT", name, &app)) return app;
  return {};
}

rt::Value AutomationErrorText() {
  rt::FunctionFn fn = rt::FindFunction("OLE2TXTERROR");
  return fn ? fn({}) : rt::Value(kNoOfficeLayer);
}

void SendQuietly(const rt::Value& target, std::string_view message, const rt::Value& arg,
                 bool with_arg) {
  (void)rt::Sequence([&] {
    if (with_arg)
      rt::Send(target, message, arg);
    else
      rt::Send(target, message);
  });
}

}  // namespace talvern::internal
