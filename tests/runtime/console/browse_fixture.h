// Test helpers for the console: an in-memory console, a data source over a C++ array of rows
// with the three browse blocks, and the reference screens in reference/.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/tbrowse.h"
#include "runtime/core/value.h"

namespace rt::testing {

// Rows of values walked like a table: a current row (1-based) moved by the browse's blocks.
class ArraySource {
 public:
  explicit ArraySource(std::vector<std::vector<Value>> rows) : rows_(std::move(rows)) {}
  int recno() const { return recno_; }
  int size() const { return static_cast<int>(rows_.size()); }
  int skips() const { return skips_; }
  const Value& Field(int col) const;
  // Installs goTopBlock, goBottomBlock and skipBlock on the browse.
  void Attach(TBrowse& browse);
  // A column block reading field `col` (1-based) of the current row.
  Value FieldBlock(int col);

 private:
  std::vector<std::vector<Value>> rows_;
  int recno_ = 1;
  int skips_ = 0;
};

// A screen as a capture saw it: text per cell and the attribute per cell (-1: not known).
struct ReferenceScreen {
  std::vector<std::u32string> text;
  std::vector<std::vector<int>> attrs;
  int cursor_x = -1, cursor_y = -1;
  bool cursor_visible = true;
  std::string keys;  // the keys sent so far, as tmux names them
};

// The folder of reference captures ($TALVERN_CONSOLE_REFERENCE, else the copy beside these tests
// in reference/: screens of the original runtime as text and colour maps), or an empty path.
std::filesystem::path ReferenceDir();
// Loads capture `name` (without extension) with its INDEX.tsv line.
bool LoadReference(const std::string& name, ReferenceScreen* out);
// Names of the captures in INDEX.tsv that start with prefix, in file order.
std::vector<std::string> ReferenceNames(const std::string& prefix);
// Differences between the console's screen and the reference, cell by cell ("" when equal).
std::string CompareScreen(const Screen& screen, const ReferenceScreen& ref, int max_report = 8);

}  // namespace rt::testing
