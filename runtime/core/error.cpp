// Error objects, the error block and its default (throwing rt::Failure), BREAK, sequences.
#include "runtime/core/error.h"

#include "runtime/core/array.h"
#include "runtime/core/limits.h"
#include "runtime/core/no_destructor.h"
#include "runtime/core/per_thread.h"

namespace rt {

// Raises runtime errors and carries them to whoever handles them. RuntimeError fills an Error from
// a spec and passes it to LaunchError, which evaluates the calling thread's error block; if that
// block returns, its value becomes the result of the failed operation. The default block throws
// Failure instead, while the one Sequence installs throws BreakSignal, which Sequence turns into a
// false return. ERRORBLOCK, LaunchError and ErrorBlockGuard all work on the one per-thread slot
// behind CurrentErrorBlock.
const ClassDef& Error::GetClass() const noexcept {
  // Built once, on the first call, even if several threads arrive together.
  static const NoDestructor<ClassDef> def([] {
    ClassDef d("ERROR", &HBObjectClass(), false);
    d.AddMember("args", SlotOf<&Error::args>)
        .AddMember("canDefault", SlotOf<&Error::canDefault>)
        .AddMember("canRetry", SlotOf<&Error::canRetry>)
        .AddMember("canSubstitute", SlotOf<&Error::canSubstitute>)
        .AddMember("cargo", SlotOf<&Error::cargo>)
        .AddMember("description", SlotOf<&Error::description>)
        .AddMember("filename", SlotOf<&Error::filename>)
        .AddMember("genCode", SlotOf<&Error::genCode>)
        .AddMember("operation", SlotOf<&Error::operation>)
        .AddMember("osCode", SlotOf<&Error::osCode>)
        .AddMember("severity", SlotOf<&Error::severity>)
        .AddMember("subCode", SlotOf<&Error::subCode>)
        .AddMember("subSystem", SlotOf<&Error::subSystem>)
        .AddMember("tries", SlotOf<&Error::tries>);
    return d;
  }());
  return *def;
}

Ref<Error> ERRORNEW() { return MakeRef<Error>(); }

namespace {

Value DefaultErrorBlock() {
  return NewBlock(
      [](Args args) -> Value {
        const Value& e = Arg(args, 0);
        // The new Ref adds a reference of its own, so the error outlives the argument list while
        // the exception unwinds.
        if (auto* err = dynamic_cast<Error*>(e.object())) throw Failure(Ref<Error>(err));
        Ref<Error> wrapped = ERRORNEW();
        wrapped->description = "Error block called without an error object";
        throw Failure(wrapped);
      },
      "{|e| default error handler }");
}

struct ErrorBlockSlot {
  Value block = DefaultErrorBlock();
};

Value& CurrentErrorBlock() {
  thread_local PerThread<ErrorBlockSlot> slot;
  return slot->block;
}

}  // namespace

Value ERRORBLOCK(const Value& block) {
  // Copied before the assignment below, which would otherwise overwrite the value to return.
  Value previous = CurrentErrorBlock();
  // Anything but a block, NIL included, leaves the slot alone, so a call without arguments only
  // reads it.
  if (block.IsBlock()) CurrentErrorBlock() = block;
  return previous;
}

// Has to run on the thread that built the guard, since the slot belongs to the running thread.
ErrorBlockGuard::~ErrorBlockGuard() { CurrentErrorBlock() = saved_; }

// The text is formatted here, so what() can stay noexcept; later changes to the shared error
// object do not show in it.
Failure::Failure(Ref<Error> e) : error_(std::move(e)) {
  text_ = error_ ? ErrorMessage(*error_) : std::string("Error");
}

// This and the next four read the live error object and need a non-null handle.
std::string Failure::SubSystem() const { return error_->subSystem.AsString(); }
int Failure::SubCode() const { return static_cast<int>(error_->subCode.AsInt()); }
int Failure::GenCode() const { return static_cast<int>(error_->genCode.AsInt()); }
std::string Failure::Description() const { return error_->description.AsString(); }
std::string Failure::Operation() const { return error_->operation.AsString(); }

void BREAK(const Value& value) { throw BreakSignal(value); }

Value LaunchError(const Ref<Error>& error) {
  Value block = CurrentErrorBlock();  // the block may replace itself while it runs
  return EVAL(block, Value(error));
}

Value RuntimeError(const ErrorSpec& spec, Args args) {
  Ref<Error> e = ERRORNEW();
  e->subSystem = spec.subsystem;
  e->genCode = spec.gen_code;
  e->subCode = spec.sub_code;
  e->description = spec.description;
  e->operation = spec.operation;
  e->severity = ES_ERROR;
  e->canSubstitute = spec.can_substitute;
  e->canRetry = spec.can_retry;
  e->canDefault = spec.can_default;
  // Copies the values into a new array that can outlive the call; an empty list leaves args NIL,
  // not an empty array.
  if (!args.empty()) e->args = Value(std::vector<Value>(args.begin(), args.end()));
  return LaunchError(e);
}

Value RuntimeError(const ErrorSpec& spec, std::initializer_list<Value> args) {
  return RuntimeError(spec, Args(args.begin(), args.size()));
}

Value ArgumentError(int sub_code, std::string_view operation, Args args) {
  return RuntimeError({EG_ARG, sub_code, "Argument error", operation, true}, args);
}

namespace {
constexpr std::size_t kDefaultMaxText = 0xFFFFFFFFu;
// Out of line, so that every library of a shared build sees the one limit a test lowers.
std::size_t max_text_length = kDefaultMaxText;
}  // namespace

std::size_t MaxTextLength() noexcept { return max_text_length; }
// The + 1 keeps the limit at least 1 when a test lowers the text limit below sizeof(Value).
std::size_t MaxArrayLength() noexcept { return max_text_length / sizeof(Value) + 1; }
void TEST_SetSizeLimit(std::size_t text_bytes) noexcept {
  max_text_length = text_bytes == 0 ? kDefaultMaxText : text_bytes;
}

Value StringOverflow(std::string_view operation, Args args) {
  return RuntimeError({EG_STROVERFLOW, 1234, "String overflow", operation, true}, args);
}

// Unlike StringOverflow, leaves canSubstitute false.
Value ArrayTooLarge(std::string_view operation, Args args) {
  return RuntimeError({EG_BOUND, 1131, "Bound error", operation}, args);
}

// Severity 2, BASE, 1234, "String overflow" and operation "+" give "Error BASE/1234  String
// overflow: +". A filename takes the place of the operation, and a severity below ES_ERROR, such
// as a fresh object's 0, reads "Warning".
std::string ErrorMessage(const Error& e) {
  std::string text = e.severity.AsInt() >= ES_ERROR ? "Error " : "Warning ";
  text += e.subSystem.AsString();
  text += '/';
  text += std::to_string(e.subCode.AsInt());
  text += "  ";
  text += e.description.AsString();
  if (!e.filename.AsStringView().empty()) {
    text += ": ";
    text += e.filename.AsString();
  } else if (!e.operation.AsStringView().empty()) {
    text += ": ";
    text += e.operation.AsString();
  }
  if (e.osCode.AsInt() != 0) text += "\n(DOS Error " + std::to_string(e.osCode.AsInt()) + ")";
  return text;
}

bool Sequence(const std::function<void()>& body, Value* broken) {
  // Declared outside the try, so the previous block returns on every exit, even when another
  // exception such as Failure passes through uncaught.
  ErrorBlockGuard guard(NewBlock([](Args args) -> Value { BREAK(Arg(args, 0)); }, "{|e| Break(e)}"));
  try {
    body();
    return true;
  } catch (const BreakSignal& signal) {
    if (broken != nullptr) *broken = signal.value();
    return false;
  }
}

}  // namespace rt
