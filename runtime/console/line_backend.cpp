// The line console for runs without a terminal: output and keys over stdout/stdin.
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/console/console.h"
#include "runtime/console/keys.h"

namespace rt {

namespace {

class LineBackend final : public ConsoleBackend {
 public:
  int rows() const override { return 25; }
  int cols() const override { return 80; }
  bool interactive() const override { return false; }
  void Present(const Screen&, int, int, bool) override { std::fflush(stdout); }
  void WriteText(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  std::optional<int> ReadKey(int timeout_ms) override {
    while (true) {
      if (std::optional<int> k = decoder_.Next()) return k;
      if (eof_) return AtEndOfInput(timeout_ms);
      int wait = decoder_.Pending() ? decoder_.PendingWaitMs() : timeout_ms;
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int ready = poll(&p, 1, wait);
      if (ready <= 0) {
        if (decoder_.Pending()) {
          decoder_.Flush();
          continue;
        }
        return std::nullopt;
      }
      char buf[64];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        eof_ = true;
        decoder_.Flush();
        continue;
      }
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
  }

 private:
  // No key can come any more. A wait without limit would never end, and answering it with
  // nothing makes a key loop spin: it gets Esc, which ends the loops of the runtime's programs
  // (a browse, ALERT). A wait with a limit waits it out, as there is simply no key.
  static std::optional<int> AtEndOfInput(int timeout_ms) {
    if (timeout_ms < 0) return K_ESC;
    if (timeout_ms > 0) poll(nullptr, 0, timeout_ms);
    return std::nullopt;
  }

  KeyDecoder decoder_;
  bool eof_ = false;
};

}  // namespace

std::unique_ptr<ConsoleBackend> OpenLineBackend() { return std::make_unique<LineBackend>(); }

}  // namespace rt
