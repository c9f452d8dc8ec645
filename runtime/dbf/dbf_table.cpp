// The DBF table file: header, field descriptors, fixed-length records, and the DBT memo file of
// 512-byte blocks; how a table is created, checked on opening, walked, and written back (see the
// header for when each part reaches the files). Field values are in dbf_fields.cpp.
#include "runtime/dbf/internal/dbf_table.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>  // the header's date of last update

#include "runtime/dbf/internal/dbf_format.h"
#include "runtime/rtl/safe_file.h"

namespace rt::dbf {

namespace {

bool HasMemo(const std::vector<FieldDesc>& fields) {
  return std::any_of(fields.begin(), fields.end(),
                     [](const FieldDesc& f) { return f.type == 'M'; });
}

// Version, date of last update and record count: the part of the header that changes.
void PutHeaderHead(unsigned char* h, std::uint32_t count) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h[0] = static_cast<unsigned char>(tm.tm_year % 256);
  h[1] = static_cast<unsigned char>(tm.tm_mon + 1);
  h[2] = static_cast<unsigned char>(tm.tm_mday);
  PutLe32(&h[3], count);
}

std::vector<unsigned char> BuildHeader(const std::vector<FieldDesc>& fields) {
  std::size_t record_length = 1;
  for (const FieldDesc& f : fields) record_length += static_cast<std::size_t>(f.length);
  const std::size_t header_length = kHeaderSize + kDescriptorSize * fields.size() + 1;
  std::vector<unsigned char> h(header_length, 0);
  h[0] = HasMemo(fields) ? 0x83 : 0x03;
  PutHeaderHead(&h[1], 0);
  PutLe16(&h[8], static_cast<unsigned>(header_length));
  PutLe16(&h[10], static_cast<unsigned>(record_length));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    unsigned char* d = &h[kHeaderSize + kDescriptorSize * i];
    std::memcpy(d, fields[i].name.data(), std::min<std::size_t>(fields[i].name.size(), 10));
    d[11] = static_cast<unsigned char>(fields[i].type);
    // Character fields longer than 255 keep the high byte of the length in the decimals byte.
    const int length = fields[i].length;
    d[16] = static_cast<unsigned char>(length & 0xFF);
    d[17] = static_cast<unsigned char>(fields[i].type == 'C' ? (length >> 8) & 0xFF
                                                             : fields[i].decimals);
  }
  h[header_length - 1] = static_cast<unsigned char>(kTerminator);
  return h;
}

// Whether a descriptor read from a file describes a field the driver can read and write inside
// its record: a date of 8 bytes, a logical of 1, a memo block number of 10 digits, a number
// with room for its point. A width of 0 is no field.
bool SoundField(const FieldDesc& f) {
  if (f.length < 1) return false;
  switch (f.type) {
    case 'D':
      return f.length == 8;
    case 'L':
      return f.length == 1;
    case 'M':
      return f.length == 10;
    case 'N':
    case 'F':
      return f.decimals == 0 || f.decimals < f.length - 1;
    default:
      return true;
  }
}

Status Corrupt(bool in_memo = false) { return {Fault::kCorrupt, 0, in_memo}; }

}  // namespace

Status DbfTable::Create(const std::string& path, const std::string& memo_path,
                        const std::vector<FieldDesc>& fields) {
  std::vector<unsigned char> header = BuildHeader(fields);
  header.push_back(static_cast<unsigned char>(kEndOfFile));
  SafeFile file, memo;
  auto bytes = [](const auto& data) {
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
  };
  if (!file.Open(path)) return {Fault::kCreate, file.error_number()};
  if (!file.Write(bytes(header))) return {Fault::kWrite, file.error_number()};
  if (HasMemo(fields)) {
    if (!memo.Open(memo_path)) return {Fault::kCreate, memo.error_number(), true};
    std::array<unsigned char, kMemoBlock> block = {};
    PutLe32(block.data(), 1);  // the next free block: block 0 is this header
    block[16] = 0x03;
    if (!memo.Write(bytes(block))) return {Fault::kWrite, memo.error_number(), true};
  }
  // Both ready before either moves; then the table first: a new empty table beside the
  // earlier memo file points into none of it.
  if (!file.Prepare()) return {Fault::kWrite, file.error_number()};
  if (memo.is_open() && !memo.Prepare()) return {Fault::kWrite, memo.error_number(), true};
  if (!file.Place()) return {Fault::kWrite, file.error_number()};
  if (memo.is_open() && !memo.Place()) return {Fault::kWrite, memo.error_number(), true};
  return {};
}

std::unique_ptr<DbfTable> DbfTable::Open(const std::string& path, const std::string& memo_path,
                                         bool read_only, Status* status) {
  const int mode = read_only ? O_RDONLY : O_RDWR;
  auto table = std::make_unique<DbfTable>(Key());
  table->read_only_ = read_only;
  table->path_ = path;
  table->memo_path_ = memo_path;
  auto fail = [status](Status s) {
    *status = s;
    return nullptr;
  };
  if (const int e = table->file_.Open(path, mode)) return fail({Fault::kOpen, e});
  std::uint64_t size = 0;
  if (const int e = table->file_.Size(&size)) return fail({Fault::kRead, e});

  unsigned char head[kHeaderSize];
  std::size_t got = 0;
  if (const int e = table->file_.ReadAt(0, head, sizeof head, &got)) return fail({Fault::kRead, e});
  if (got < sizeof head) return fail(Corrupt());
  const std::uint32_t count = GetLe32(&head[4]);
  const std::size_t header_length = GetLe16(&head[8]);
  const std::size_t record_length = GetLe16(&head[10]);
  if (header_length < kHeaderSize + kDescriptorSize + 1 || header_length > size ||
      record_length < 2)
    return fail(Corrupt());
  // The count must fit the file: a count past the file's records would send the next append
  // anywhere (0xFFFFFFFF records of a few bytes is a write hundreds of GB in).
  if (header_length + static_cast<std::uint64_t>(count) * record_length > size)
    return fail(Corrupt());

  std::vector<unsigned char> descriptors(header_length - kHeaderSize);
  if (const int e = table->file_.ReadAt(kHeaderSize, descriptors.data(), descriptors.size(), &got))
    return fail({Fault::kRead, e});
  if (got < descriptors.size()) return fail(Corrupt());
  std::size_t offset = 1;
  for (std::size_t at = 0; at < descriptors.size() && descriptors[at] != kTerminator;
       at += kDescriptorSize) {
    if (at + kDescriptorSize > descriptors.size()) return fail(Corrupt());
    const unsigned char* d = &descriptors[at];
    FieldDesc f;
    f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
    f.type = static_cast<char>(d[11]);
    f.length = d[16];
    f.decimals = d[17];
    if (f.type == 'C') {
      f.length += f.decimals * 256;
      f.decimals = 0;
    }
    if (!SoundField(f)) return fail(Corrupt());
    f.offset = offset;
    offset += static_cast<std::size_t>(f.length);
    table->fields_.push_back(std::move(f));
  }
  if (table->fields_.empty() || offset != record_length) return fail(Corrupt());
  table->header_length_ = header_length;
  table->count_ = table->disk_records_ = table->header_count_ = count;

  if (HasMemo(table->fields_)) {
    if (const int e = table->memo_.Open(memo_path, mode)) return fail({Fault::kOpen, e, true});
    std::uint64_t memo_size = 0;
    if (const int e = table->memo_.Size(&memo_size)) return fail({Fault::kRead, e, true});
    unsigned char memo_head[4];
    if (const int e = table->memo_.ReadAt(0, memo_head, sizeof memo_head, &got))
      return fail({Fault::kRead, e, true});
    const std::uint64_t blocks = (memo_size + kMemoBlock - 1) / kMemoBlock;
    const std::uint32_t next = GetLe32(memo_head);
    // A next block past the file's end is a damaged header (0xFFFFFFFF would put the next memo
    // 2 TiB in, and the one after it wrap onto block 1). New memos always go at the file's end,
    // so a next block below it never makes them overwrite a memo in use.
    if (got < sizeof memo_head || blocks > 0xFFFFFFFFu || next > blocks) return fail(Corrupt(true));
    table->memo_disk_blocks_ = table->memo_next_ = static_cast<std::uint32_t>(blocks);
    table->memo_header_next_ = next;
  }
  table->record_.assign(record_length, ' ');
  *status = table->GoTop();
  if (!*status) return nullptr;
  return table;
}

DbfTable::~DbfTable() { (void)Close(); }

bool DbfTable::IsFile(const std::string& path) const noexcept {
  struct stat mine, other;
  return file_.is_open() && ::fstat(file_.fd(), &mine) == 0 && ::stat(path.c_str(), &other) == 0 &&
         mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

Status DbfTable::Store() {
  if (!dirty_) return {};
  if (recno_ > disk_records_) {
    std::memcpy(
        tail_.data() + static_cast<std::size_t>(recno_ - disk_records_ - 1) * record_.size(),
        record_.data(), record_.size());
  } else {
    // A record in the file may now point to memos still in memory: they go first.
    if (Status s = FlushMemo(true); !s) return s;
    if (const int e = file_.WriteAt(RecordOffset(recno_), record_.data(), record_.size()))
      return {Fault::kWrite, e};
  }
  dirty_ = false;
  return {};
}

Status DbfTable::FlushMemo(bool header) {
  if (!memo_tail_.empty()) {
    if (const int e = memo_.WriteAt(static_cast<std::uint64_t>(memo_disk_blocks_) * kMemoBlock,
                                    memo_tail_.data(), memo_tail_.size()))
      return {Fault::kWrite, e, true};
    memo_disk_blocks_ += static_cast<std::uint32_t>(memo_tail_.size() / kMemoBlock);
    memo_tail_.clear();
  }
  if (header && memo_.is_open() && memo_header_next_ != memo_next_) {
    unsigned char next[4];
    PutLe32(next, memo_next_);
    if (const int e = memo_.WriteAt(0, next, sizeof next)) return {Fault::kWrite, e, true};
    memo_header_next_ = memo_next_;
  }
  return {};
}

Status DbfTable::Sync() {
  if (read_only_ || !file_.is_open()) return {};
  if (Status s = Store(); !s) return s;
  if (Status s = FlushMemo(true); !s) return s;
  if (!tail_.empty()) {
    tail_.push_back(kEndOfFile);
    const int e = file_.WriteAt(RecordOffset(disk_records_ + 1), tail_.data(), tail_.size());
    tail_.pop_back();
    if (e) return {Fault::kWrite, e};
    disk_records_ = count_;
    tail_.clear();
  }
  if (header_count_ != count_) {
    unsigned char head[7];
    PutHeaderHead(head, count_);
    if (const int e = file_.WriteAt(1, head, sizeof head)) return {Fault::kWrite, e};
    header_count_ = count_;
  }
  return {};
}

Status DbfTable::Commit() { return Sync(); }

Status DbfTable::Close() {
  Status s = Sync();
  const int file_error = file_.Close();
  const int memo_error = memo_.Close();
  if (s && file_error) s = {Fault::kWrite, file_error};
  if (s && memo_error) s = {Fault::kWrite, memo_error, true};
  return s;
}

Status DbfTable::Load(std::uint32_t recno) {
  if (Status s = Store(); !s) return s;
  if (recno < 1 || recno > count_) {
    recno_ = count_ + 1;
    eof_ = true;
    std::fill(record_.begin(), record_.end(), ' ');
    return {};
  }
  if (recno > disk_records_) {
    const char* from =
        tail_.data() + static_cast<std::size_t>(recno - disk_records_ - 1) * record_.size();
    std::copy(from, from + record_.size(), record_.begin());
  } else {
    std::size_t got = 0;
    if (const int e = file_.ReadAt(RecordOffset(recno), record_.data(), record_.size(), &got))
      return {Fault::kRead, e};
    if (got < record_.size()) return Corrupt();  // the file was cut short under the table
  }
  recno_ = recno;
  eof_ = false;
  return {};
}

Status DbfTable::GoTo(std::int64_t recno) {
  bof_ = false;
  return Load(recno < 1 || recno > count_ ? 0 : static_cast<std::uint32_t>(recno));
}

Status DbfTable::GoTop() {
  const Status s = Load(count_ > 0 ? 1 : 0);
  bof_ = count_ == 0;
  return s;
}

Status DbfTable::GoBottom() {
  const Status s = Load(count_);
  bof_ = count_ == 0;
  return s;
}

Status DbfTable::Skip(std::int64_t n) {
  if (n == 0) return Load(recno_);
  if (n > 0) {
    if (eof_) return {};
    bof_ = false;
    const std::int64_t to = static_cast<std::int64_t>(recno_) + n;
    return Load(to > count_ ? 0 : static_cast<std::uint32_t>(to));
  }
  const std::int64_t to = static_cast<std::int64_t>(eof_ ? count_ + 1 : recno_) + n;
  if (to < 1) {
    const Status s = Load(count_ > 0 ? 1 : 0);
    bof_ = true;
    return s;
  }
  bof_ = false;
  return Load(static_cast<std::uint32_t>(to));
}

Status DbfTable::Append() {
  if (read_only_) return {Fault::kReadOnly, 0};
  if (count_ == 0xFFFFFFFFu) return {Fault::kWrite, EFBIG};
  if (Status s = Store(); !s) return s;
  if (tail_.size() >= kFlushBytes) {
    if (Status s = Sync(); !s) return s;
  }
  tail_.append(record_.size(), ' ');
  ++count_;
  recno_ = count_;
  eof_ = bof_ = false;
  std::fill(record_.begin(), record_.end(), ' ');
  dirty_ = false;
  return {};
}

}  // namespace rt::dbf
