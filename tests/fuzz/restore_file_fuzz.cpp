// Fuzz target: Restore's reader of a backup file, as Restore runs it without a server: the
// file opened by FOPEN and read in blocks into lines, the first pass's check that it is a whole
// backup, and on a whole one the second pass's reading of each line (database lines, table
// markers, runnable statements).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/rtl/files.h"
#include "source/server/internal/backup_file.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchPath("backup.sql");
  fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::Guarded([&] {
    const rt::Value handle = rt::FOPEN(path, rt::FO_READ);
    if (handle.AsInt() == rt::F_ERROR) std::abort();  // the file was just written
    talvern::internal::LineReader reader(handle);
    const talvern::internal::BackupCheck check = talvern::internal::CheckBackup(reader);
    std::int64_t lines = 0;
    if (check.statements && check.whole()) {
      reader.Rewind();
      std::string line;
      while (reader.Next(line)) {
        ++lines;
        if (line.starts_with(talvern::internal::kCreateDatabase)) {
          (void)talvern::internal::DatabaseOfLine(line);
          continue;
        }
        if (!line.empty() && line.back() == ';') line.pop_back();
        (void)talvern::internal::Runnable(line);
      }
      // The second pass reads the lines the first one counted.
      if (lines != check.lines) std::abort();
    }
    rt::FCLOSE(handle);
  });
  return 0;
}
