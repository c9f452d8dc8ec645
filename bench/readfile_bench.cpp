// bench_readfile: T_READFILE of a whole file against the least a raw reader does (fstat, one
// buffer of the file's size, reads until the end), each run in a child process of its own, so
// that the peak resident memory of each side is its own. Ends with one line per size:
//   readfile mib=N lib_s=... raw_s=... time_ratio=... mem_ratio=...
// Usage: bench_readfile [--mib N[,N...]] [--repeat R]   (default 64,512 MiB, 5 runs)
// The file is sparse (no disk is used for it), in the temporary directory, removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "source/bridge/utility.h"

namespace {

// The raw side: the file's bytes in one malloc'd buffer.
std::size_t RawRead(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) std::exit(2);
  auto* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(st.st_size)));
  std::size_t done = 0;
  for (ssize_t n; done < static_cast<std::size_t>(st.st_size); done += static_cast<std::size_t>(n))
    if ((n = ::read(fd, buffer + done, static_cast<std::size_t>(st.st_size) - done)) <= 0) break;
  ::close(fd);
  volatile char keep = done ? buffer[done - 1] : 0;  // the bytes are used
  (void)keep;
  std::free(buffer);
  return done;
}

struct Run {
  double seconds = 0;
  long max_rss_kib = 0;
};

// One side in a child process: its time (written back through a pipe) and its peak RSS.
Run InChild(bool library, const std::string& path, std::size_t expected) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(2);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto t0 = std::chrono::steady_clock::now();
    // Both sides release their buffer inside the timed stretch.
    const std::size_t got =
        library ? talvern::T_READFILE(path).StringLength() : RawRead(path.c_str());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (got != expected) _exit(3);
    if (::write(fds[1], &s, sizeof s) != sizeof s) _exit(4);
    _exit(0);
  }
  ::close(fds[1]);
  Run r;
  if (::read(fds[0], &r.seconds, sizeof r.seconds) != sizeof r.seconds) r.seconds = -1;
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || r.seconds < 0) {
    std::fprintf(stderr, "bench_readfile: the %s side failed\n", library ? "library" : "raw");
    std::exit(1);
  }
  r.max_rss_kib = usage.ru_maxrss;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes{64, 512};
  int repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) {
      sizes.clear();
      for (const char* p = argv[i + 1]; *p;) {
        char* end;
        sizes.push_back(std::strtol(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (std::strcmp(argv[i], "--repeat") == 0) {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    }
  }
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / ("bench_readfile_" + std::to_string(getpid()));
  for (const long mib : sizes) {
    const std::size_t bytes = static_cast<std::size_t>(mib) << 20;
    if (std::FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
    fs::resize_file(path, bytes);
    std::vector<double> lib_s, raw_s, time_ratio, mem_ratio;
    for (int run = 0; run < repeat; ++run) {
      // The sides take turns at going first.
      Run lib, raw;
      if (run % 2 == 0) {
        lib = InChild(true, path, bytes);
        raw = InChild(false, path, bytes);
      } else {
        raw = InChild(false, path, bytes);
        lib = InChild(true, path, bytes);
      }
      lib_s.push_back(lib.seconds);
      raw_s.push_back(raw.seconds);
      time_ratio.push_back(lib.seconds / raw.seconds);
      mem_ratio.push_back(static_cast<double>(lib.max_rss_kib) / raw.max_rss_kib);
    }
    std::printf("readfile mib=%ld lib_s=%.3f raw_s=%.3f time_ratio=%.2f mem_ratio=%.2f\n", mib,
                Median(lib_s), Median(raw_s), Median(time_ratio), Median(mem_ratio));
  }
  fs::remove(path);
  return 0;
}
