// The program start of the runtime layer: runs a program's MAIN and reports a failure nobody
// caught as the runtime's default error handler does.
#pragma once

#include <functional>
#include <string>

#include "../core/error.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Runs main_fn and returns the process's exit code: 0 when it returns, 1 after an error report.
//
// While it runs, errors that can be retried or defaulted (canRetry/canDefault) are reported
// where they happen, as the runtime's default handler does: an ALERT with the message and the
// choices Quit, Retry, Default; Retry makes the error block return .T. (the operation tries
// again), Default .F. (the operation goes on with its failure value), Quit ends the program.
// Other errors go on as rt::Failure, so C++ code can catch them; one that reaches the top is
// reported the same way with Quit alone. Then the terminal is given back (the program's screen
// stays, the cursor where it was), and stderr gets "\n" + the message + "\n" +
// "Called from MAIN(0)  ": C++ has no procedure frames, so the program's entry is the only
// one reported, with line 0. Other C++ exceptions end the program the same way with their
// what() text. The console is closed at the end in every case.
int RunMain(const std::function<void()>& main_fn);

// The default handler's message for an error: rt::ErrorMessage with the DOS error on the same
// line ("... : some.file (DOS Error 2)"), as the handler writes it to stderr.
std::string ErrorReportLine(const Error& e);

// Shows the default handler's ALERT for e and returns the choice: "Quit", "Retry" or
// "Default" (Quit for Esc without a terminal; on a terminal Esc shows the box again).
std::string DefaultErrorChoice(const Error& e, bool offer_choices = true);

// Closes the process's console if one was opened: the last frame is shown and the terminal
// restored. Safe to call more than once.
void CloseConsole();

}  // namespace rt

TALVERN_PUBLIC_END
