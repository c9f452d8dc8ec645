// LibreOffice as an independent reader: a file opened headless and converted (to CSV for a
// workbook, to plain text for a document), with a private profile, so that parallel tests do
// not share one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace talvern::testing {

// Converts `file` to `format` ("csv", "txt:Text (encoded):UTF8") in `dir` and returns the
// converted file's content; "" when LibreOffice could not open the file. *log gets what it
// printed.
inline std::string LibreOfficeConvert(const std::string& file, const std::string& format,
                                      const std::string& dir, std::string* log = nullptr) {
  namespace fs = std::filesystem;
  const fs::path out_dir = fs::path(dir) / "lo-out";
  fs::create_directories(out_dir);
  const std::string profile = "file://" + (fs::path(dir) / "lo-profile").string();
  // A fixed locale, so that the converted numbers and dates read the same on every machine.
  const std::string cmd = "LC_ALL=en_US.UTF-8 soffice -env:UserInstallation=" + profile +
                          " --headless --norestore --convert-to '" + format + "' --outdir '" +
                          out_dir.string() + "' '" + file + "' 2>&1";
  std::string out;
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  if (log) *log = out;
  const std::string ext = format.substr(0, format.find(':'));
  const fs::path converted = out_dir / (fs::path(file).stem().string() + "." + ext);
  std::ifstream in(converted, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace talvern::testing
