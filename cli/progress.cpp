// The progress bar of the long jobs, the Ctrl-C flag their callbacks read, and the signals that
// end the tool without leaving a temporary file behind.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "runtime/rtl/safe_file.h"

namespace talvern::cli {

namespace {

// The handler may run between any two instructions, so the flag is volatile sig_atomic_t, a type a
// signal handler may store to. Nothing here sets it back to 0: after the first Ctrl-C,
// InterruptRequested stays true.
volatile std::sig_atomic_t interrupted = 0;

// Ends the process by `signal` as if no handler were there, with the temporary files of the
// files being written removed first: the earlier files stay as they were.
void EndBySignal(int signal) {
  rt::RemoveSafeFileTemporaries();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// The first Ctrl-C asks the job to stop at its next callback, where the library ends it
// cleanly; a second one, for a job that does not come back, ends the tool at once.
extern "C" void OnInterrupt(int signal) {
  if (interrupted != 0) EndBySignal(signal);
  interrupted = 1;
}

extern "C" void OnTerminate(int signal) { EndBySignal(signal); }

// The steady clock is used so that a change of the system time can't bend the elapsed time or the
// rate.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Clock(double seconds) {
  // Rounds before the form is chosen, so 59.7 gives "1:00" and 3599.6 gives "1:00:00".
  const auto s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Restarted: the client library's reads and writes go on, and the job stops at its next
  // callback, where the library can end it cleanly.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  struct sigaction terminate {};
  terminate.sa_handler = OnTerminate;
  sigemptyset(&terminate.sa_mask);
  sigaction(SIGTERM, &terminate, nullptr);
}

bool InterruptRequested() noexcept { return interrupted != 0; }

Progress::Progress(bool forced, std::string unit)
    : terminal_(isatty(STDERR_FILENO) == 1), unit_(std::move(unit)), start_(Now()) {
  enabled_ = forced || terminal_;
}

// Ends the line of a bar that was drawn but not finished, so later output starts on a fresh line.
// Finish clears drawn_, which prevents a second newline here.
Progress::~Progress() {
  if (drawn_) std::fputs("\n", stderr);
}

// The count is stored before either early return, so Finish draws the latest value even when this
// call drew nothing. Draws are at least 0.1 s apart; a negative last_draw_ lets the first one
// through.
void Progress::Update(std::int64_t done) {
  done_ = done;
  if (!enabled_) return;
  const double now = Now();
  if (last_draw_ >= 0 && now - last_draw_ < 0.1) return;
  last_draw_ = now;
  Draw();
}

void Progress::Finish() {
  if (!enabled_) return;
  Draw();
  std::fputs("\n", stderr);
  drawn_ = false;
}

void Progress::Draw() {
  const double elapsed = Now() - start_;
  const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
  std::string line;
  constexpr int kBar = 30;
  // Capped at 1, since a count past the total would make kBar - filled negative and break the
  // string constructor. With 50 of 200, part is 0.25 and filled is 7, leaving 23 dashes.
  const double part =
      total_ > 0 ? std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)) : 0;
  const int filled = static_cast<int>(part * kBar);
  line += "[" + std::string(filled, '#') + std::string(kBar - filled, '-') + "] ";
  line += std::to_string(done_);
  if (total_ > 0) line += "/" + std::to_string(total_);
  line += " " + unit_;
  char figures[64];
  std::snprintf(figures, sizeof figures, "  %.0f %s/s", rate, unit_.c_str());
  line += figures;
  // The time left assumes the average rate since the start: 50 of 200 done in 10 s is 5 per
  // second, so the other 150 give "0:30 left".
  if (total_ > 0 && rate > 0 && done_ < total_)
    line += "  " + Clock(static_cast<double>(total_ - done_) / rate) + " left";
  else
    line += "  " + Clock(elapsed) + " elapsed";
  // Blanks over what a longer line before left.
  const std::size_t width = line.size();
  if (width < width_) line += std::string(width_ - width, ' ');
  // Keeps the length without the padding, because the blanks need to be written only once.
  width_ = width;
  std::fputs(("\r" + line).c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace talvern::cli
