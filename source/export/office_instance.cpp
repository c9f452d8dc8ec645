// Attach-or-start and the quiet clean-up calls of the office workers.
#include "source/export/internal/office_instance.h"

#include "runtime/core/error.h"
#include "runtime/core/object.h"
#ifdef TALVERN_WITH_OFFICE
#include "runtime/office/automation.h"
#endif

namespace talvern::internal {

#ifdef TALVERN_WITH_OFFICE

rt::Value AttachOrStart(std::string_view id, bool* opened) {
  rt::Value app;
  const rt::Value name{id};
  *opened = false;
  if (rt::Sequence([&] { app = rt::GETACTIVEOBJECT(name); }) && app.IsObject()) {
    *opened = true;
    return app;
  }
  app = rt::Value();
  if (rt::Sequence([&] { app = rt::CREATEOBJECT(name); }) && app.IsObject()) return app;
  return {};
}

rt::Value AutomationErrorText() { return rt::OLE2TXTERROR(); }

#else

// A build without the office layer behaves as a machine without the applications.
rt::Value AttachOrStart(std::string_view, bool* opened) {
  *opened = false;
  return {};
}

rt::Value AutomationErrorText() {
  return "this build of the library has no office layer (TALVERN_WITH_OFFICE=OFF)";
}

#endif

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
