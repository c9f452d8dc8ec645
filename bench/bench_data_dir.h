// The benchmarks' embedded-server data directory: a copy of the test command's template when
// TALVERN_TEST_DATADIR_TEMPLATE names one, else made by mariadb-install-db, in the temporary
// directory under the program's name and PID.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

inline std::filesystem::path MakeDataDir(const std::string& program) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (program + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  if (const char* tmpl = std::getenv("TALVERN_TEST_DATADIR_TEMPLATE"); tmpl && *tmpl) {
    fs::copy(tmpl, dir, fs::copy_options::recursive);
    return dir;
  }
  const std::string cmd =
      "mariadb-install-db --no-defaults --force --skip-test-db "
      "--auth-root-authentication-method=normal --datadir=" +
      dir.string() + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "%s: mariadb-install-db failed\n", program.c_str());
    std::exit(1);
  }
  return dir;
}

}  // namespace bench
