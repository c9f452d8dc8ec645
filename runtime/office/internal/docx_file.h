// The word-processor document's content and its .docx writer (WordprocessingML of our own,
// packaged with libzip).
#pragma once

#include <string>
#include <vector>

namespace rt::office {

// The table formats a document knows: the grid a new table gets, none (AutoFormat 0), and
// AutoFormat 36, a table style with a distinct header row.
enum class TableFormat { kGrid, kNone, kAutoFormat36 };

struct TableModel {
  int rows = 0;
  int columns = 0;
  std::vector<std::string> cells;  // rows * columns texts, row by row
  TableFormat format = TableFormat::kGrid;
  std::string& Cell(int row, int column) { return cells[(row - 1) * columns + (column - 1)]; }
  const std::string& Cell(int row, int column) const {
    return cells[(row - 1) * columns + (column - 1)];
  }
};

struct DocumentModel {
  std::string leading_text;  // text inserted at the document's start, before the tables
  std::vector<TableModel> tables;
};

// Writes the document to `path` through a temporary file beside it, so a failed save leaves a
// file already there untouched. A text's CR LF, CR or LF starts a new paragraph, a tab is a
// tab; other control characters, which XML cannot hold, are left out. False with *error when
// it cannot write.
[[nodiscard]] bool WriteDocx(const DocumentModel& doc, const std::string& path, std::string* error);

}  // namespace rt::office
