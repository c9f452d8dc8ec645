// SplitScript: one pass over the text with the state of the quote or comment it is in.
#include "source/server/script_split.h"

namespace talvern {

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when the piece holds something besides blanks and block comments.
bool HasStatement(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (IsBlank(piece[i])) continue;
    if (piece.substr(i, 2) == "/*" && piece.substr(i, 3) != "/*!") {
      const std::size_t end = piece.find("*/", i + 2);
      if (end == std::string_view::npos) return true;  // left open: the server says so
      i = end + 1;
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitScript(std::string_view text, bool backslash_escapes) {
  std::vector<std::string> statements;
  std::string piece;
  auto finish = [&] {
    if (HasStatement(piece)) statements.push_back(piece);
    piece.clear();
  };
  char quote = 0;  // ' " or ` while inside one
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (quote != 0) {
      if (crlf && quote != '`' && backslash_escapes) {
        piece += "\\r\\n";
        ++i;
      } else if (crlf) {
        piece += "\r\n";
        ++i;
      } else if (c == '\\' && quote != '`' && backslash_escapes && i + 1 < text.size()) {
        piece += c;
        piece += text[++i];
      } else {
        piece += c;
        // A doubled quote is the quote itself: the next turn reopens it.
        if (c == quote) quote = 0;
      }
      continue;
    }
    if (crlf) {
      piece += '\n';
      ++i;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      piece += c;
    } else if (c == '#' ||
               (c == '-' && text.substr(i, 2) == "--" &&
                (i + 2 == text.size() || IsBlank(text[i + 2])))) {
      // A line comment: left out up to its line end, which stays.
      while (i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r') ++i;
    } else if (c == '/' && text.substr(i, 2) == "/*") {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
      for (std::string_view rest = text.substr(i, stop - i); !rest.empty();) {
        if (rest.starts_with("\r\n")) {
          piece += '\n';
          rest.remove_prefix(2);
        } else {
          piece += rest.front();
          rest.remove_prefix(1);
        }
      }
      i = stop - 1;
    } else if (c == ';') {
      finish();
    } else {
      piece += c;
    }
  }
  finish();
  return statements;
}

}  // namespace talvern
