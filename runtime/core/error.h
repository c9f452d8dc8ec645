// Error objects, the process-wide error block, BREAK and the guarded stretch.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "object.h"
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// The runtime's error object (class ERROR). Fresh: strings "", numbers 0, args NIL, flags .F.
class Error final : public Object {
 public:
  const ClassDef& GetClass() const noexcept override;

  Value args;
  Value canDefault = false;
  Value canRetry = false;
  Value canSubstitute = false;
  Value cargo;
  Value description = "";
  Value filename = "";
  Value genCode = 0;
  Value operation = "";
  Value osCode = 0;
  Value severity = 0;
  Value subCode = 0;
  Value subSystem = "";
  Value tries = 0;
};

// Severity and generic codes of the runtime (error.ch).
inline constexpr int ES_WARNING = 1;
inline constexpr int ES_ERROR = 2;
inline constexpr int EG_ARG = 1;
inline constexpr int EG_BOUND = 2;
inline constexpr int EG_ZERODIV = 5;
inline constexpr int EG_STROVERFLOW = 3;
inline constexpr int EG_SYNTAX = 7;
inline constexpr int EG_COMPLEXITY = 8;
inline constexpr int EG_MEM = 11;
inline constexpr int EG_NOFUNC = 12;
inline constexpr int EG_NOMETHOD = 13;
inline constexpr int EG_NOVAR = 14;
inline constexpr int EG_NOVARMETHOD = 16;

// A fresh error object.
Ref<Error> ERRORNEW();
// Reads the calling thread's error block and, when `block` is a block, sets it. Returns the
// previous one. Each thread has its own, the default one until it sets another: an error raised
// in a thread reaches that thread's block only.
Value ERRORBLOCK(const Value& block = Value());

// What the default error block throws: a C++ exception carrying the error object. Cheap to copy.
class Failure : public std::exception {
 public:
  explicit Failure(Ref<Error> e);
  const char* what() const noexcept override { return text_.c_str(); }
  const Ref<Error>& error() const noexcept { return error_; }
  // Shortcuts to the fields callers read.
  std::string SubSystem() const;
  int SubCode() const;
  int GenCode() const;
  std::string Description() const;
  std::string Operation() const;

 private:
  Ref<Error> error_;
  std::string text_;
};

// The value of BREAK, carried out of a guarded stretch.
class BreakSignal {
 public:
  explicit BreakSignal(Value v) : value_(std::move(v)) {}
  const Value& value() const noexcept { return value_; }

 private:
  Value value_;
};

// Leaves the innermost guarded stretch with a value (the runtime's BREAK).
[[noreturn]] void BREAK(const Value& value = Value());

// Hands an error object to the error block and returns what the block gave.
Value LaunchError(const Ref<Error>& error);

// Builds a BASE error (severity 2) and launches it. `args` NIL when empty and `nil_args` set.
struct ErrorSpec {
  int gen_code;
  int sub_code;
  std::string_view description;
  std::string_view operation;
  bool can_substitute = false;
  bool can_retry = false;
  bool can_default = false;
  std::string_view subsystem = "BASE";
};
Value RuntimeError(const ErrorSpec& spec, Args args);
Value RuntimeError(const ErrorSpec& spec, std::initializer_list<Value> args);
// The usual "Argument error" of a runtime function (genCode 1, can substitute).
Value ArgumentError(int sub_code, std::string_view operation, Args args);

// Message text of the runtime's default handler: "Error BASE/1004  No exported method: FOO".
std::string ErrorMessage(const Error& e);

// A guarded stretch (BEGIN SEQUENCE WITH a break-on-error block): runs body with an error block
// that BREAKs with the error; a BREAK ends the stretch. The previous error block is restored on
// every path. Returns true when body completed; otherwise *broken (when given) gets the BREAK
// value (the error object for an error).
bool Sequence(const std::function<void()>& body, Value* broken = nullptr);

// Restores the error block on scope exit.
class ErrorBlockGuard {
 public:
  ErrorBlockGuard() : saved_(ERRORBLOCK()) {}
  explicit ErrorBlockGuard(const Value& install) : saved_(ERRORBLOCK(install)) {}
  ErrorBlockGuard(const ErrorBlockGuard&) = delete;
  ErrorBlockGuard& operator=(const ErrorBlockGuard&) = delete;
  ~ErrorBlockGuard();

 private:
  Value saved_;
};

}  // namespace rt

TALVERN_PUBLIC_END
