// The checks made before an embedded start: options that end the process instead of starting,
// and a data directory another server holds.
#include "source/bridge/internal/start_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace talvern::internal {

namespace {

// The option's name as the server's parser sees it: without dashes, value and "loose-", with
// '_' for '-'.
std::string OptionName(std::string_view option) {
  option.remove_prefix(2);
  option = option.substr(0, option.find('='));
  std::string name(option);
  for (char& c : name)
    if (c == '_') c = '-';
  if (name.starts_with("loose-")) name.erase(0, 6);
  return name;
}

// The value of the last option named `name` (the last one wins, as on a command line).
std::string LastValue(const ArgVector& options, std::string_view name) {
  std::string value;
  for (int i = 1; i < options.count(); ++i) {
    const std::string_view o = options.at(i);
    if (!o.starts_with("--") || OptionName(o) != name) continue;
    const std::size_t eq = o.find('=');
    if (eq != std::string_view::npos) value = std::string(o.substr(eq + 1));
  }
  return value;
}

}  // namespace

std::string RefusedStartOption(const ArgVector& options) {
  static constexpr std::string_view kEnding[] = {"help", "version", "print-defaults", "bootstrap"};
  for (int i = 1; i < options.count(); ++i) {
    const std::string_view o = options.at(i);
    bool ends = o == "-?" || o == "-V";
    if (o.starts_with("--") && o.size() > 2) {
      const std::string name = OptionName(o);
      // A prefix counts when it names one option only; four letters tell these apart from the
      // server's other options ("--ver" is also --verbose).
      for (std::string_view ending : kEnding)
        if (name == ending || (name.size() >= 4 && ending.starts_with(name))) ends = true;
    }
    if (ends)
      return "The option " + std::string(o) +
             " makes the embedded server print and end the process instead of starting; it "
             "cannot be given to the embedded server";
  }
  return {};
}

std::string DataDirectoryInUse(const ArgVector& options) {
  std::string folder = LastValue(options, "aria-log-dir-path");
  if (folder.empty()) folder = LastValue(options, "datadir");
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  const std::string control = folder + "aria_log_control";
  const int fd = ::open(control.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  // The server holds a write lock on the whole file while it runs. The process has no lock of
  // its own on it before the start, so closing this descriptor releases nothing.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  if (!held) return {};
  return "Can't lock aria control file '" + control +
         "' for exclusive use: another server (process " + std::to_string(probe.l_pid) +
         ") is using the data directory";
}

}  // namespace talvern::internal
