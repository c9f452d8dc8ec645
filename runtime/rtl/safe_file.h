// rt::SafeFile: the one way every file of the library and the tool is written. The bytes go to a
// new temporary file of a random name in the target's own folder and replace the target only
// when the caller commits; until then, and whatever fails, the earlier target stays as it was.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

struct SafeFileOptions {
  // A new file (none stood at the target) is made 0600 instead of following the umask: for files
  // that hold a whole database. A file that is replaced keeps its own mode either way.
  bool private_new = false;
  // The temporary file starts as a copy of the target's content, for a writer that appends.
  bool keep_content = false;
  // Put at the end of the temporary name, for readers that go by extension (".dbf").
  std::string_view suffix;
};

// One file being written. Use:
//   SafeFile f;
//   if (!f.Open(path)) report(f.error());         // nothing was touched
//   f.Write(...) / write(f.fd(), ...) / library(f.temp_path())
//   if (!f.Commit()) report(f.error());           // the earlier file is still there
// The destructor discards an uncommitted file. Every failure leaves error() as
// "cannot <what> <target>: <the system's reason>" and error_number() as the errno behind it.
// Not thread-safe; each SafeFile belongs to one thread at a time.
class SafeFile {
 public:
  SafeFile() = default;
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;
  ~SafeFile();

  // Checks the target and makes the temporary file (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600 until
  // the commit). Refuses, before anything is written, a target that exists and is not a regular
  // file: a directory, a device, a FIFO, a socket, or a symbolic link of any kind (replacing a
  // link would destroy it, writing through it would write where the link points).
  // REQUIRES: not open.
  [[nodiscard]] bool Open(const std::string& target, const SafeFileOptions& options = {});
  // Opens a second file that is committed beside `first` (a table's memo file): its temporary
  // name is first's with `suffix` in place of first's suffix, so a library that derives one name
  // from the other finds it. REQUIRES: first is open and was opened with a suffix.
  [[nodiscard]] bool OpenBeside(const SafeFile& first, const std::string& target,
                                std::string_view suffix, const SafeFileOptions& options = {});

  // Writes all of `bytes` at the file's current position, through the runtime's file seam; false
  // (ENOSPC for a write that takes nothing) when the disk refuses part of it.
  [[nodiscard]] bool Write(std::string_view bytes);

  // The temporary file's descriptor, for C-style writes; -1 when not open. Closed by Commit and
  // Discard: the caller never closes it.
  int fd() const noexcept { return fd_; }
  // The temporary file's name, for a library that wants a path and opens (or even replaces) the
  // file itself. It stays valid until Commit or Discard.
  const std::string& temp_path() const noexcept { return temp_; }
  // The target's folder ("." for a bare name), for a library's own temporary files.
  const std::string& folder() const noexcept { return folder_; }
  const std::string& target() const noexcept { return target_; }
  // Whether a file stood at the target when Open looked.
  bool replaces() const noexcept { return had_target_; }
  bool is_open() const noexcept { return !temp_.empty(); }
  bool committed() const noexcept { return committed_; }

  // The descriptor as a handle of the runtime's file functions (FWRITE, FSEEK), for members that
  // hold one (hFile). Released by Commit and Discard.
  Value Handle();

  // Syncs the file, gives it its mode (the replaced file's mode and, where permitted, owner), and
  // renames it over the target; then syncs the folder. On failure the temporary file is removed
  // and the target is as it was. REQUIRES: open.
  [[nodiscard]] bool Commit();
  // Commit in two steps, for files placed together (a table and its memo file): Prepare does
  // all that can fail for want of room or rights (sync, mode, close, the target's check) and
  // Place only renames, so a failure of the second file's Prepare comes before the first file
  // replaced anything. After Prepare the file can still be discarded. Place without Prepare
  // prepares first.
  [[nodiscard]] bool Prepare();
  [[nodiscard]] bool Place();
  // Closes and removes the temporary file, if any; the target is untouched. Never fails.
  void Discard() noexcept;
  // Records a failure that the caller met while writing (a library's error), in the form of the
  // others, and discards the file. Returns false, for `return f.Fail(...)`.
  bool Fail(std::string_view what, std::string_view reason, int error_number = 0);

  // Where the last failure happened, for callers that report each with a code of its own.
  enum class Stage { kNone, kRefused, kCreate, kWrite, kPlace };
  Stage failed_stage() const noexcept { return stage_; }
  const std::string& error() const noexcept { return error_; }
  // The error's reason alone (after the target's name), for reports that name the file already.
  std::string_view reason() const noexcept {
    return std::string_view(error_).substr(std::min(error_.size(), reason_at_));
  }
  int error_number() const noexcept { return errno_; }

 private:
  bool Refuse(const std::string& target);
  bool Create(const std::string& temp, const SafeFileOptions& options);
  bool CopyTarget();
  bool Opened(const SafeFileOptions& options);
  bool SetError(std::string_view what, int error_number);
  bool Report(std::string_view what, std::string_view reason);

  std::string target_, temp_, folder_, stem_, error_;
  int fd_ = -1;
  int errno_ = 0;
  std::size_t reason_at_ = 0;
  Stage stage_ = Stage::kNone;
  int slot_ = -1;  // in the registry of live temporary files, or -1
  int handle_ = -1;  // fd_ as a runtime file handle, or -1
  bool had_target_ = false, committed_ = false;
  bool failed_ = false;
  bool prepared_ = false;  // synced, given its mode and closed: only the rename is left  // a write or a step failed: the file can only be discarded
  unsigned mode_ = 0;  // the replaced file's
  unsigned uid_ = 0, gid_ = 0;
};

// Removes every temporary file that a SafeFile of this process has open. Async-signal-safe: for
// a handler of SIGTERM or SIGINT that ends the process. The SafeFiles themselves are left as
// they are; the process is expected to end.
void RemoveSafeFileTemporaries() noexcept;

// The errno text of `error_number`, as the reports give it.
std::string SystemReason(int error_number);

}  // namespace rt

TALVERN_PUBLIC_END
