// The Console (screen, cursor, colours over a backend), the process's current console, the
// memory backend, and the console's runtime functions.
#include "runtime/console/console.h"

#include <cmath>
#include <stdexcept>

#include "runtime/console/color.h"
#include "runtime/console/runmain.h"
#include "runtime/console/internal/format.h"
#include "runtime/rtl/std_descriptors.h"

namespace rt {

namespace {

// Runs screen output, cursor, colour and key calls through one current console, which keeps its
// screen in memory and hands it to a backend. g_current names that console: a ConsoleScope swaps
// its own in and later puts the previous one back, and CurrentConsole opens a default when none is
// set. Text goes to the in-memory screen and is shown at the next Present, which ReadKey runs
// before it asks for a key; a non-interactive backend also gets the text at once.
Console* g_current = nullptr;

int IntArg(const Value& v, int fallback) {
  return v.IsNumeric() ? static_cast<int>(v.AsInt()) : fallback;
}

}  // namespace

std::optional<int> MemoryBackend::ReadKey(int timeout_ms) {
  if (keys_.empty()) {
    // A negative timeout means wait without limit, which could never end on an empty queue, so it
    // throws; other timeouts return empty at once.
    if (timeout_ms < 0) throw std::logic_error("MemoryBackend: INKEY(0) with no key queued");
    return std::nullopt;
  }
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

Console::Console(std::unique_ptr<ConsoleBackend> backend)
    : backend_(std::move(backend)), screen_(backend_->rows(), backend_->cols()) {
  SetColors(kDefaultColors);
}

Console::~Console() { Close(); }

void Console::SetColors(std::string_view spec) {
  colors_ = std::string(spec);
  ColorList list(spec);
  // A missing or empty pair falls back to 7 (W/N) or 112 (N/W, 16 * 7). "W+/B" alone gives
  // standard 15 + 16 = 31 and enhanced 112.
  standard_ = list.At(0, 7);
  enhanced_ = list.At(1, 112);
}

void Console::Out(std::string_view text, int attr) {
  if (!backend_->interactive()) backend_->WriteText(text);
  col_ = screen_.Write(row_, col_, text, attr);
}

void Console::Present() {
  if (closed_) return;
  backend_->Present(screen_, row_, col_, cursor_visible_);
}

std::optional<int> Console::ReadKey(int timeout_ms) {
  Present();
  return backend_->ReadKey(timeout_ms);
}

void Console::Close() {
  if (closed_) return;
  try {
    Present();
  } catch (...) {
    // Closing must not fail; the restore below matters more than the last frame.
  }
  // Set after the last Present, which does nothing once closed_ is true, and before Restore, so a
  // second Close returns early.
  closed_ = true;
  backend_->Restore(row_, col_);
}

Console& CurrentConsole() {
  if (g_current != nullptr) return *g_current;
  // Opened on first use and closed (terminal restored) by its destructor at exit.
  static std::unique_ptr<Console> default_console = [] {
    OpenClosedStandardDescriptors();
    std::unique_ptr<ConsoleBackend> backend = OpenTerminalBackend();
    if (!backend) backend = OpenLineBackend();
    return std::make_unique<Console>(std::move(backend));
  }();
  // When a scope ends with no console before it, g_current is null again and the same default
  // console is taken up, not a new one.
  if (g_current == nullptr) g_current = default_console.get();
  return *g_current;
}

ConsoleScope::ConsoleScope(std::unique_ptr<ConsoleBackend> backend)
    : console_(std::make_unique<Console>(std::move(backend))), previous_(g_current) {
  g_current = console_.get();
}

// Scopes have to end in reverse order of their making, since previous_ is a plain pointer to a
// console owned elsewhere.
ConsoleScope::~ConsoleScope() {
  if (g_current == console_.get()) g_current = previous_;
  console_->Close();
}

// ---- runtime functions ------------------------------------------------------------------------

std::string DisplayText(const Value& value) {
  switch (value.type()) {
    case Type::kCharacter: return value.AsString();
    case Type::kNil: return "NIL";
    case Type::kNumeric:
    case Type::kDate:
    case Type::kLogical: return internal::CellText(value, Value());
    default: return "";
  }
}

Value SCROLL(const Value& top, const Value& left, const Value& bottom, const Value& right,
             const Value& rows, const Value& cols) {
  Console& con = CurrentConsole();
  con.screen().Scroll(IntArg(top, 0), IntArg(left, 0), IntArg(bottom, con.max_row()),
                      IntArg(right, con.max_col()), IntArg(rows, 0), IntArg(cols, 0),
                      con.standard_attr());
  return Value();
}

Value SETPOS(const Value& row, const Value& col) {
  CurrentConsole().SetPos(IntArg(row, 0), IntArg(col, 0));
  return Value();
}

Value DEVPOS(const Value& row, const Value& col) { return SETPOS(row, col); }

Value DEVOUT(const Value& value, const Value& color) {
  Console& con = CurrentConsole();
  int attr = con.standard_attr();
  // Only the first pair counts; if it is empty, the standard colour stays.
  if (color.IsString()) attr = ColorList(color.AsStringView()).At(0, attr);
  con.Out(DisplayText(value), attr);
  return Value();
}

Value ROW() { return Value(CurrentConsole().row()); }
Value COL() { return Value(CurrentConsole().col()); }
Value MAXROW() { return Value(CurrentConsole().max_row()); }
Value MAXCOL() { return Value(CurrentConsole().max_col()); }

Value INKEY(const Value& seconds) {
  int timeout_ms = 0;
  if (seconds.IsNumeric()) {
    double s = seconds.AsDouble();
    // Zero seconds becomes -1, a wait without limit, and a negative number becomes 0, no wait; 0.5
    // gives 500 ms. A non-numeric argument also leaves 0.
    timeout_ms = s == 0 ? -1 : s < 0 ? 0 : static_cast<int>(std::lround(s * 1000));
  }
  std::optional<int> key = CurrentConsole().ReadKey(timeout_ms);
  return Value(key.value_or(0));
}

Value SETCOLOR(const Value& spec) {
  Console& con = CurrentConsole();
  // Taken before SetColors replaces the text, so a caller can pass the result back to restore the
  // colours.
  Value old(con.colors());
  if (spec.IsString()) con.SetColors(spec.AsStringView());
  return old;
}

Value SETCURSOR(const Value& shape) {
  Console& con = CurrentConsole();
  Value old(con.cursor_visible() ? 1 : 0);
  if (shape.IsNumeric()) con.SetCursorVisible(shape.AsInt() != 0);
  return old;
}

}  // namespace rt

namespace rt {

void CloseConsole() {
  // Closes only a console already in use; going through CurrentConsole here would open one just to
  // close it.
  if (g_current != nullptr) g_current->Close();
}

}  // namespace rt
