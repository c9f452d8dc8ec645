// talvern::Error: what the C++ layer throws for every failure it meets.
#pragma once

#include <stdexcept>

#include "../../runtime/core/error.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

/// A failure of the C++ layer: a refused statement, a lost connection, a value that does not fit
/// the type it is read into. It carries the runtime's error object that the library's error
/// road built (subsystem "MYSQL" with the server's error number, or "TTALVERN" with the
/// library's own code), the same one a server's `bOnError` block or the error block was given.
///
/// The layer reports every failure on that road first, so an application block sees it as it
/// sees the xBase-style API's; when the block returns instead of throwing, the layer still
/// throws, since a C++ call has no failure value to answer with. Cheap to copy.
class Error : public std::runtime_error {
 public:
  /// Wraps error object `e` (its description is what()).
  explicit Error(rt::Ref<rt::Error> e);
  /// The error object: SubSystem, SubCode, GenCode, Description, Operation, ...
  const rt::Ref<rt::Error>& error() const noexcept { return error_; }
  /// "MYSQL" for the server's errors, "TTALVERN" for the library's own.
  std::string subsystem() const;
  /// The server's error number (1062, 2006, ...) or the library's code (9000 and up).
  int code() const;
  /// The text of the error object.
  std::string description() const;

 private:
  rt::Ref<rt::Error> error_;
};

}  // namespace talvern

TALVERN_PUBLIC_END
