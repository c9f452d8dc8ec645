// Independent readers: a Python program run on the system python (which has dbfread, openpyxl
// and docx from Debian), so that files the library writes are checked by code it did not write.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace talvern::testing {

// Writes `program` to dir/read.py (kept next to the files it reads), runs it and returns what it
// printed, standard error included.
inline std::string RunPython(const std::string& program, const std::string& dir) {
  const std::string script = dir + "/read.py";
  std::ofstream(script) << program;
  std::string out;
  if (std::FILE* p = popen(("/usr/bin/python3 " + script + " 2>&1").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace talvern::testing
