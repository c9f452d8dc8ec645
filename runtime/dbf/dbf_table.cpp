// The DBF table file: header, field descriptors, fixed-length records, and the DBT memo file of
// 512-byte blocks. An appended record is written blank with the new count at once; the values
// put into the current record are buffered and written when it goes cold (a move, an append, a
// commit or the close).
#include "runtime/dbf/internal/dbf_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>  // the header's date of last update

#include "runtime/rtl/numbers.h"  // STR: numbers are stored as the runtime shows them

namespace rt::dbf {

namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kMemoBlock = 512;
constexpr char kTerminator = 0x0D;
constexpr char kEndOfFile = 0x1A;

void PutLe16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void PutLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t GetLe32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
unsigned GetLe16(const unsigned char* p) { return p[0] | (p[1] << 8); }

bool HasMemo(const std::vector<FieldDesc>& fields) {
  return std::any_of(fields.begin(), fields.end(),
                     [](const FieldDesc& f) { return f.type == 'M'; });
}

bool WriteAt(std::FILE* f, long offset, const void* data, std::size_t size) {
  return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(data, 1, size, f) == size;
}
bool ReadAt(std::FILE* f, long offset, void* data, std::size_t size) {
  return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(data, 1, size, f) == size;
}

std::vector<unsigned char> BuildHeader(const std::vector<FieldDesc>& fields, std::uint32_t count) {
  std::size_t record_length = 1;
  for (const FieldDesc& f : fields) record_length += static_cast<std::size_t>(f.length);
  const std::size_t header_length = kHeaderSize + kDescriptorSize * fields.size() + 1;
  std::vector<unsigned char> h(header_length, 0);
  h[0] = HasMemo(fields) ? 0x83 : 0x03;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h[1] = static_cast<unsigned char>(tm.tm_year % 256);
  h[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  h[3] = static_cast<unsigned char>(tm.tm_mday);
  PutLe32(&h[4], count);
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

// Length of the longest prefix of text of at most max bytes that does not split a UTF-8 sequence.
std::size_t Utf8Cut(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t cut = max;
  // Back up over continuation bytes to the lead byte of the sequence the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // A run of continuation bytes with no lead (not UTF-8) is cut at the length.
  return cut == 0 && (static_cast<unsigned char>(text[0]) & 0xC0) == 0x80 ? max : cut;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

Value ReadNumber(std::string_view text, int length, int decimals) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  Int128 mantissa = 0;
  int scale = -1;  // decimals seen after the point; -1 before it
  for (char c : text) {
    if (c == '.' && scale < 0) {
      scale = 0;
    } else if (c >= '0' && c <= '9') {
      if (scale >= decimals) continue;  // more decimals than the field has: ignored
      if (mantissa < kMaxDecimalMantissa / 10) mantissa = mantissa * 10 + (c - '0');
      if (scale >= 0) ++scale;
    } else {
      break;
    }
  }
  for (int s = std::max(scale, 0); s < decimals; ++s) mantissa *= 10;
  if (negative) mantissa = -mantissa;
  if (decimals == 0) return Value::Int(static_cast<std::int64_t>(mantissa), length, 0);
  return Value::Decimal(mantissa, decimals, std::max(length - decimals - 1, 1));
}

}  // namespace

Status DbfTable::Create(const std::string& path, const std::string& memo_path,
                        const std::vector<FieldDesc>& fields) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return {Fault::kCreate, errno};
  const std::vector<unsigned char> header = BuildHeader(fields, 0);
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size() ||
      std::fputc(kEndOfFile, file.get()) == EOF)
    return {Fault::kWrite, errno};
  if (std::fclose(file.release()) != 0) return {Fault::kWrite, errno};
  if (!HasMemo(fields)) return {};
  FilePtr memo(std::fopen(memo_path.c_str(), "wb"));
  if (!memo) return {Fault::kCreate, errno, true};
  unsigned char block[kMemoBlock] = {};
  PutLe32(block, 1);  // the next free block: block 0 is this header
  block[16] = 0x03;
  if (std::fwrite(block, 1, sizeof block, memo.get()) != sizeof block)
    return {Fault::kWrite, errno, true};
  if (std::fclose(memo.release()) != 0) return {Fault::kWrite, errno, true};
  return {};
}

std::unique_ptr<DbfTable> DbfTable::Open(const std::string& path, const std::string& memo_path,
                                         bool read_only, Status* status) {
  const char* mode = read_only ? "rb" : "r+b";
  auto table = std::make_unique<DbfTable>(Key());
  table->read_only_ = read_only;
  table->file_.reset(std::fopen(path.c_str(), mode));
  if (!table->file_) {
    *status = {Fault::kOpen, errno};
    return nullptr;
  }
  unsigned char head[kHeaderSize];
  if (!ReadAt(table->file_.get(), 0, head, sizeof head)) {
    *status = {Fault::kCorrupt, 0};
    return nullptr;
  }
  table->count_ = GetLe32(&head[4]);
  table->header_length_ = GetLe16(&head[8]);
  const std::size_t record_length = GetLe16(&head[10]);
  std::size_t offset = 1;
  for (std::size_t at = kHeaderSize; at + kDescriptorSize <= table->header_length_;
       at += kDescriptorSize) {
    unsigned char d[kDescriptorSize];
    if (!ReadAt(table->file_.get(), static_cast<long>(at), d, 1) || d[0] == kTerminator) break;
    if (!ReadAt(table->file_.get(), static_cast<long>(at), d, sizeof d)) break;
    FieldDesc f;
    f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
    f.type = static_cast<char>(d[11]);
    f.length = d[16];
    f.decimals = d[17];
    if (f.type == 'C') {
      f.length += f.decimals * 256;
      f.decimals = 0;
    }
    f.offset = offset;
    offset += static_cast<std::size_t>(f.length);
    table->fields_.push_back(std::move(f));
  }
  if (table->fields_.empty() || offset != record_length) {
    *status = {Fault::kCorrupt, 0};
    return nullptr;
  }
  if (HasMemo(table->fields_)) {
    table->memo_.reset(std::fopen(memo_path.c_str(), mode));
    if (!table->memo_) {
      *status = {Fault::kOpen, errno, true};
      return nullptr;
    }
  }
  table->record_.assign(record_length, ' ');
  *status = table->GoTop();
  if (!*status) return nullptr;
  return table;
}

DbfTable::~DbfTable() { (void)Commit(); }

bool DbfTable::IsFile(const std::string& path) const noexcept {
  struct stat mine, other;
  return ::fstat(fileno(file_.get()), &mine) == 0 && ::stat(path.c_str(), &other) == 0 &&
         mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

Status DbfTable::WriteHeader() {
  unsigned char part[8];
  const std::vector<unsigned char> header = BuildHeader(fields_, count_);
  std::memcpy(part, header.data(), sizeof part);
  if (!WriteAt(file_.get(), 0, part, sizeof part)) return {Fault::kWrite, errno};
  header_dirty_ = false;
  return {};
}

Status DbfTable::Store() {
  if (!dirty_) return {};
  const long at = static_cast<long>(header_length_ + (recno_ - 1) * record_.size());
  if (!WriteAt(file_.get(), at, record_.data(), record_.size())) return {Fault::kWrite, errno};
  if (recno_ == count_ && std::fputc(kEndOfFile, file_.get()) == EOF) return {Fault::kWrite, errno};
  dirty_ = false;
  return {};
}

Status DbfTable::Commit() {
  if (read_only_ || !file_) return {};
  Status s = Store();
  if (s && header_dirty_) s = WriteHeader();
  if (s && std::fflush(file_.get()) != 0) s = {Fault::kWrite, errno};
  if (s && memo_ && std::fflush(memo_.get()) != 0) s = {Fault::kWrite, errno};
  return s;
}

Status DbfTable::Load(std::uint32_t recno) {
  if (Status s = Store(); !s) return s;
  // Going cold keeps the header's count in step, so the file is whole after every record.
  if (header_dirty_) {
    if (Status s = WriteHeader(); !s) return s;
  }
  if (recno < 1 || recno > count_) {
    recno_ = count_ + 1;
    eof_ = true;
    std::fill(record_.begin(), record_.end(), ' ');
    return {};
  }
  const long at = static_cast<long>(header_length_ + (recno - 1) * record_.size());
  if (!ReadAt(file_.get(), at, record_.data(), record_.size())) return {Fault::kRead, errno};
  recno_ = recno;
  eof_ = false;
  return {};
}

Status DbfTable::GoTo(std::int64_t recno) {
  bof_ = false;
  const Status s = Load(recno < 1 || recno > count_ ? 0 : static_cast<std::uint32_t>(recno));
  return s;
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
  if (Status s = Store(); !s) return s;
  ++count_;
  recno_ = count_;
  eof_ = bof_ = false;
  std::fill(record_.begin(), record_.end(), ' ');
  dirty_ = header_dirty_ = true;
  // The blank record and the count go out at once, so the file always holds whole records.
  if (Status st = Store(); !st) return st;
  if (Status st = WriteHeader(); !st) return st;
  if (std::fflush(file_.get()) != 0) return {Fault::kWrite, errno};
  return {};
}

std::string DbfTable::ReadMemo(std::string_view block_field) {
  block_field = Trim(block_field);
  std::uint64_t block = 0;
  for (char c : block_field) {
    if (c < '0' || c > '9') return {};
    block = block * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (block == 0 || !memo_ ||
      std::fseek(memo_.get(), static_cast<long>(block * kMemoBlock), SEEK_SET) != 0)
    return {};
  std::string text;
  char chunk[kMemoBlock];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, memo_.get());
    const char* end = static_cast<const char*>(std::memchr(chunk, kEndOfFile, got));
    text.append(chunk, end ? static_cast<std::size_t>(end - chunk) : got);
    if (end || got < sizeof chunk) break;
  }
  return text;
}

bool DbfTable::WriteMemo(std::string_view text, std::uint32_t* block) {
  unsigned char head[4];
  if (!ReadAt(memo_.get(), 0, head, sizeof head)) return false;
  *block = std::max<std::uint32_t>(GetLe32(head), 1);
  std::string bytes(text);
  bytes.append(2, kEndOfFile);
  const std::size_t blocks = (bytes.size() + kMemoBlock - 1) / kMemoBlock;
  bytes.resize(blocks * kMemoBlock, '\0');
  if (!WriteAt(memo_.get(), static_cast<long>(*block * kMemoBlock), bytes.data(), bytes.size()))
    return false;
  PutLe32(head, *block + static_cast<std::uint32_t>(blocks));
  return WriteAt(memo_.get(), 0, head, sizeof head);
}

Value DbfTable::Get(std::size_t index) {
  const FieldDesc& f = fields_[index];
  const std::string_view raw(record_.data() + f.offset, static_cast<std::size_t>(f.length));
  switch (f.type) {
    case 'N':
    case 'F':
      return ReadNumber(raw, f.length, f.decimals);
    case 'D': {
      int ymd[3] = {0, 0, 0};
      const int widths[3] = {4, 2, 2};
      std::size_t at = 0;
      for (int part = 0; part < 3; ++part)
        for (int i = 0; i < widths[part]; ++i, ++at) {
          if (raw[at] < '0' || raw[at] > '9') return Value(Date{});
          ymd[part] = ymd[part] * 10 + (raw[at] - '0');
        }
      return Value(Date::FromYmd(ymd[0], ymd[1], ymd[2]));
    }
    case 'L':
      return Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    case 'M':
      return Value(ReadMemo(raw));
    default:
      return Value(raw);
  }
}

PutResult DbfTable::Put(std::size_t index, const Value& value) {
  if (read_only_) return PutResult::kReadOnly;
  if (eof_) return PutResult::kDone;  // the phantom record takes no values
  const FieldDesc& f = fields_[index];
  char* out = record_.data() + f.offset;
  const std::size_t length = static_cast<std::size_t>(f.length);
  // NIL leaves the field blank, whatever its type.
  std::string text;
  PutResult result = PutResult::kDone;
  if (!value.IsNil()) {
    switch (f.type) {
      case 'C':
        if (!value.IsString()) return PutResult::kTypeMismatch;
        text = value.AsStringView().substr(0, Utf8Cut(value.AsStringView(), length));
        break;
      case 'M': {
        if (!value.IsString()) return PutResult::kTypeMismatch;
        if (value.StringLength() == 0) break;
        std::uint32_t block = 0;
        if (!WriteMemo(value.AsStringView(), &block)) return PutResult::kWriteFailed;
        text = std::to_string(block);
        text.insert(0, length > text.size() ? length - text.size() : 0, ' ');
        break;
      }
      case 'N':
      case 'F': {
        if (!value.IsNumeric()) return PutResult::kTypeMismatch;
        text = STR(value, Value(f.length), Value(f.decimals)).AsString();
        if (text.size() != length || text.find('*') != std::string::npos) {
          text.assign(length, '*');
          result = PutResult::kWidth;
        }
        break;
      }
      case 'D': {
        if (!value.IsDate()) return PutResult::kTypeMismatch;
        if (value.AsDate().IsBlank()) break;
        int y = 0, m = 0, d = 0;
        value.AsDate().ToYmd(&y, &m, &d);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        text = buf;
        break;
      }
      case 'L':
        if (!value.IsLogical()) return PutResult::kTypeMismatch;
        text = value.AsBool() ? "T" : "F";
        break;
      default:
        return PutResult::kTypeMismatch;
    }
  }
  std::memset(out, ' ', length);
  std::memcpy(out, text.data(), std::min(text.size(), length));
  dirty_ = true;
  return result;
}

}  // namespace rt::dbf
