// RunMain: the program start, the default error report (ALERT, then stderr), exit codes.
#include "runtime/console/runmain.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "runtime/console/alert.h"
#include "runtime/console/console.h"
#include "runtime/core/array.h"
#include "runtime/rtl/std_descriptors.h"

namespace rt {

namespace {

// The error the user already answered with Quit, so the top does not ask again.
const Error* g_quit_error = nullptr;

void WriteStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Runtime rule (default handler on Quit): "\n", the message, "\n", one "Called from" line per
// frame, each ending in two blanks, no final newline. On a terminal the cursor then goes to the
// start of the next line.
void Report(const std::string& line) {
  bool tty = isatty(STDOUT_FILENO) != 0;
  CloseConsole();
  WriteStderr("\n" + line + "\nCalled from MAIN(0)  ");
  if (tty) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
}

}  // namespace

std::string ErrorReportLine(const Error& e) {
  std::string text = ErrorMessage(e);
  std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text[nl] = ' ';
  return text;
}

std::string DefaultErrorChoice(const Error& e, bool offer_choices) {
  std::vector<Value> options{Value("Quit")};
  if (offer_choices && e.canRetry.AsBool()) options.emplace_back("Retry");
  if (offer_choices && e.canDefault.AsBool()) options.emplace_back("Default");
  Value opts(options);
  Value message(ErrorMessage(e));  // the DOS error on a line of its own in the box
  Console& con = CurrentConsole();
  while (true) {
    int choice = static_cast<int>(ALERT(message, opts).AsInt());
    if (choice >= 1 && choice <= static_cast<int>(options.size()))
      return options[choice - 1].AsString();
    // The runtime's handler asks again after Esc; without a terminal that would never end.
    if (!con.backend().interactive()) return "Quit";
  }
}

int RunMain(const std::function<void()>& main_fn) {
  OpenClosedStandardDescriptors();
  Value handler = NewBlock(
      [](Args args) -> Value {
        auto* e = dynamic_cast<Error*>(Arg(args, 0).object());
        if (e == nullptr) {
          Ref<Error> wrapped = ERRORNEW();
          wrapped->description = "Error block called without an error object";
          throw Failure(wrapped);
        }
        Ref<Error> keep(e);
        if (e->canRetry.AsBool() || e->canDefault.AsBool()) {
          std::string choice = DefaultErrorChoice(*e);
          if (choice == "Retry") return true;
          if (choice == "Default") return false;
          g_quit_error = e;
        }
        throw Failure(keep);
      },
      "{|e| DefaultError(e) }");
  ErrorBlockGuard guard(handler);
  int code = 0;
  try {
    main_fn();
  } catch (const Failure& f) {
    if (f.error() && f.error().get() != g_quit_error) DefaultErrorChoice(*f.error(), false);
    Report(f.error() ? ErrorReportLine(*f.error()) : std::string(f.what()));
    code = 1;
  } catch (const BreakSignal&) {
    // A BREAK outside any sequence ends the program quietly, as in the runtime.
  } catch (const std::exception& e) {
    Report(e.what());
    code = 1;
  }
  g_quit_error = nullptr;
  CloseConsole();
  return code;
}

}  // namespace rt
