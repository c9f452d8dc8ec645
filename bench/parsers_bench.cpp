// bench_parsers: the key decoder on big inputs, at two sizes, so that a cost growing faster than
// the input shows as a ratio above 10: a run of keys fed at once, and an unfinished escape
// sequence fed a byte at a time (both were quadratic: 1 MB took 7.8 s, 100 KB took 4.0 s).
// Usage: bench_parsers
#include <chrono>
#include <cstdio>
#include <string>

#include "runtime/console/keys.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t sink = 0;

double AtOnce(std::size_t bytes) {
  std::string input;
  while (input.size() < bytes) input += "ab\x1b[B";
  const auto start = Clock::now();
  rt::KeyDecoder d;
  d.Feed(input);
  while (d.Next()) ++sink;
  return Seconds(start);
}

double ByteByByte(std::size_t bytes) {
  const auto start = Clock::now();
  rt::KeyDecoder d;
  d.Feed("\x1b[");
  for (std::size_t i = 0; i < bytes; ++i) d.Feed(i % 2 ? ";" : "1");
  d.Feed("~");
  while (d.Next()) ++sink;
  return Seconds(start);
}

void Report(const char* what, double (*run)(std::size_t), std::size_t small) {
  const double a = run(small), b = run(small * 10);
  std::printf("%-40s %8zu B %9.4f s   %8zu B %9.4f s   ratio %5.1f (10 = linear)\n", what, small,
              a, small * 10, b, b / a);
}

}  // namespace

int main() {
  Report("key decoder, keys fed at once", AtOnce, 1 << 17);
  Report("key decoder, open escape byte by byte", ByteByByte, 100000);
  return sink == 0;
}
