// Attach-or-start and the quiet clean-up calls of the office workers.
#include "source/export/internal/office_instance.h"

#include "runtime/core/error.h"
#include "runtime/core/object.h"
#include "runtime/office/automation.h"

namespace talvern::internal {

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
