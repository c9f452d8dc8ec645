// Decoding of xterm key sequences into the runtime's key codes.
#include "runtime/console/keys.h"

#include <algorithm>  // min, max
#include <atomic>
#include <cstdint>
#include <vector>

namespace rt {

namespace {

constexpr int kMaxParameter = 1000000;

enum Named { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kNamedCount };

// plain (and Shift), Ctrl, Alt forms.
constexpr int kNamedCodes[kNamedCount][3] = {
    {K_UP, K_CTRL_UP, K_ALT_UP},       {K_DOWN, K_CTRL_DOWN, K_ALT_DOWN},
    {K_LEFT, K_CTRL_LEFT, K_ALT_LEFT}, {K_RIGHT, K_CTRL_RIGHT, K_ALT_RIGHT},
    {K_HOME, K_CTRL_HOME, K_ALT_HOME}, {K_END, K_CTRL_END, K_ALT_END},
    {K_PGUP, K_CTRL_PGUP, K_ALT_PGUP}, {K_PGDN, K_CTRL_PGDN, K_ALT_PGDN},
    {K_INS, K_CTRL_INS, K_ALT_INS},    {K_DEL, K_CTRL_DEL, K_ALT_DEL}};

// xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
int NamedKey(Named key, int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return kNamedCodes[key][1];
  if (bits & 2) return kNamedCodes[key][2];
  return kNamedCodes[key][0];
}

// F1..F12 (n = 1..12) with modifiers: F1 28, F2..F10 -1..-9, F11/F12 -40/-41; the Shift,
// Ctrl and Alt groups start at -10, -20, -30 (F11/F12 at -42, -44, -46).
int FunctionKey(int n, int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  int group = (bits & 4) ? 2 : (bits & 2) ? 3 : (bits & 1) ? 1 : 0;
  if (n >= 11) return -40 - 2 * group - (n - 11);
  if (group == 0) return n == 1 ? K_F1 : -(n - 1);
  return -(10 * group + n - 1);
}

// Alt+letter and Alt+digit codes follow the PC keyboard's scan codes.
int AltKey(unsigned char c) {
  static constexpr int kLetters[26] = {286, 304, 302, 288, 274, 289, 290, 291, 279,
                                       292, 293, 294, 306, 305, 280, 281, 272, 275,
                                       287, 276, 278, 303, 273, 301, 277, 300};
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= '1' && c <= '9') return 376 + (c - '1');
  switch (c) {
    case '0': return 385;
    case '-': return 386;
    case '=': return 387;
    case '[': return 282;
    case ']': return 283;
    case '\\': return 299;
    case ';': return 295;
    case '\'': return 296;
    case ',': return 307;
    case '.': return 308;
    case '/': return 309;
    case '`': return 297;
    case 13: return K_ALT_ENTER;
    case 127: case 8: return K_ALT_BS;
    case 9: return K_ALT_TAB;
    default: return 0;
  }
}

std::atomic<int> g_ctrl_c_key{K_PGDN};

int PlainByte(unsigned char b) {
  if (b == 127) return K_BS;  // xterm's Backspace sends DEL
  if (b == 3) return g_ctrl_c_key.load(std::memory_order_relaxed);
  return b;
}

// Length of the UTF-8 sequence a lead byte starts (0: not a lead byte).
int Utf8Length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  Decode(false);
}

void KeyDecoder::Flush() { Decode(true); }

int KeyDecoder::PendingWaitMs() const noexcept {
  constexpr int kLoneEscWaitMs = 50, kSequenceWaitMs = 1000;
  if (buffer_.empty()) return 0;
  const auto first = static_cast<unsigned char>(buffer_[0]);
  if (first != 27) return kSequenceWaitMs;  // only an unfinished UTF-8 character stays pending
  return buffer_.size() == 1 ? kLoneEscWaitMs : kSequenceWaitMs;
}

void SetCtrlCKey(int code) noexcept { g_ctrl_c_key.store(code, std::memory_order_relaxed); }

namespace {
std::atomic<int> g_resize_key{0};
}  // namespace

void SetResizeKey(int code) noexcept { g_resize_key.store(code, std::memory_order_relaxed); }
int ResizeKey() noexcept { return g_resize_key.load(std::memory_order_relaxed); }

std::optional<int> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

// The decoded bytes leave the buffer once per call: erasing each key's bytes from the front
// made 1 MB fed at once take 7.8 s.
void KeyDecoder::Decode(bool final) {
  std::size_t start = 0;
  while (start < buffer_.size()) {
    std::size_t used = DecodeOne(start, final);
    if (used == 0) break;
    start += used;
    scanned_ = 0;
  }
  buffer_.erase(0, start);
}

std::size_t KeyDecoder::DecodeOne(std::size_t start, bool final) {
  const auto* s = reinterpret_cast<const unsigned char*>(buffer_.data()) + start;
  std::size_t n = buffer_.size() - start;
  if (s[0] != 27) {
    int len = Utf8Length(s[0]);
    if (len == 0) {
      keys_.push_back(PlainByte(s[0]));
      return 1;
    }
    if (n < static_cast<std::size_t>(len)) {
      if (!final) return 0;
      keys_.push_back(s[0]);
      return 1;
    }
    char32_t cp = s[0] & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      if ((s[k] & 0xC0) != 0x80) {
        keys_.push_back(s[0]);
        return 1;
      }
      cp = (cp << 6) | (s[k] & 0x3F);
    }
    keys_.push_back(static_cast<int>(cp));
    return len;
  }
  // Esc: alone, the start of a CSI / SS3 sequence, or Alt + key.
  if (n == 1) {
    if (!final) return 0;
    keys_.push_back(K_ESC);
    return 1;
  }
  if (s[1] == '[' || s[1] == 'O') {
    // Parameters, intermediates, then a final byte in 0x40-0x7E.
    // An unfinished sequence is scanned on from where the last call stopped: rescanning it
    // whole made a 100 KB one fed byte by byte take 4 s.
    std::size_t i = std::max<std::size_t>(2, scanned_);
    while (i < n && s[i] >= 0x20 && s[i] <= 0x3F) ++i;
    if (i >= n) {
      scanned_ = i;
      if (!final) return 0;
      keys_.push_back(K_ESC);
      return 1;
    }
    if (s[i] < 0x40 || s[i] > 0x7E) {  // not a sequence after all
      keys_.push_back(K_ESC);
      return 1;
    }
    std::vector<int> params;
    int cur = -1;
    for (std::size_t k = 2; k < i; ++k) {
      if (s[k] >= '0' && s[k] <= '9') {
        // No key has a parameter this big; larger ones stay at it (ESC [ 9999999999 A was a
        // signed overflow).
        cur = std::min((cur < 0 ? 0 : cur * 10) + (s[k] - '0'), kMaxParameter);
      } else if (s[k] == ';') {
        params.push_back(cur < 0 ? 1 : cur);
        cur = -1;
      }
    }
    if (cur >= 0 || !params.empty()) params.push_back(cur < 0 ? 1 : cur);
    int modifier = params.size() >= 2 ? params[1] : 1;
    int key = 0;
    switch (s[i]) {
      case 'A': key = NamedKey(kUp, modifier); break;
      case 'B': key = NamedKey(kDown, modifier); break;
      case 'C': key = NamedKey(kRight, modifier); break;
      case 'D': key = NamedKey(kLeft, modifier); break;
      case 'H': key = NamedKey(kHome, modifier); break;
      case 'F': key = NamedKey(kEnd, modifier); break;
      case 'P': key = FunctionKey(1, modifier); break;
      case 'Q': key = FunctionKey(2, modifier); break;
      case 'R': key = FunctionKey(3, modifier); break;
      case 'S': key = FunctionKey(4, modifier); break;
      case 'Z': key = K_SH_TAB; break;
      case 'M':  // keypad Enter in application mode (SS3 M); CSI M is a mouse report
        if (s[1] == 'O') key = K_ENTER;
        break;
      case '~': {
        int code = params.empty() ? 0 : params[0];
        switch (code) {
          case 1: case 7: key = NamedKey(kHome, modifier); break;
          case 2: key = NamedKey(kIns, modifier); break;
          case 3: key = NamedKey(kDel, modifier); break;
          case 4: case 8: key = NamedKey(kEnd, modifier); break;
          case 5: key = NamedKey(kPgUp, modifier); break;
          case 6: key = NamedKey(kPgDn, modifier); break;
          case 11: case 12: case 13: case 14: case 15:
            key = FunctionKey(code - 10, modifier);
            break;
          case 17: case 18: case 19: case 20: case 21:
            key = FunctionKey(code - 11, modifier);
            break;
          case 23: case 24:
            key = FunctionKey(code - 12, modifier);
            break;
          default: break;
        }
        break;
      }
      default: break;  // unknown sequences (mouse reports, focus events) are dropped
    }
    if (key != 0) keys_.push_back(key);
    return i + 1;
  }
  if (int alt = AltKey(s[1]); alt != 0) {
    keys_.push_back(alt);
    return 2;
  }
  keys_.push_back(K_ESC);
  return 1;
}

}  // namespace rt
