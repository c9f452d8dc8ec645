// Key codes from the bytes an xterm-compatible terminal sends (tmux, TERM=xterm-256color).
#include "runtime/console/keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace rt {
namespace {

std::vector<int> Decode(std::string_view bytes, bool flush = true) {
  KeyDecoder d;
  d.Feed(bytes);
  if (flush) d.Flush();
  std::vector<int> keys;
  while (std::optional<int> k = d.Next()) keys.push_back(*k);
  return keys;
}

TEST(KeyDecoder, ReferenceKeyCodes) {
  struct Case {
    const char* key;  // as tmux names it
    const char* bytes;
    int code;
  };
  // Codes from keys.tsv; bytes as xterm sends them.
  const Case cases[] = {
      {"Up", "\x1b[A", 5},          {"Down", "\x1b[B", 24},        {"Left", "\x1b[D", 19},
      {"Right", "\x1b[C", 4},       {"PPage", "\x1b[5~", 18},      {"NPage", "\x1b[6~", 3},
      {"Home", "\x1b[H", 1},        {"End", "\x1b[F", 6},          {"C-Left", "\x1b[1;5D", 26},
      {"C-Right", "\x1b[1;5C", 2},  {"C-Up", "\x1b[1;5A", 397},    {"C-Down", "\x1b[1;5B", 401},
      {"C-Home", "\x1b[1;5H", 29},  {"C-End", "\x1b[1;5F", 23},    {"C-PPage", "\x1b[5;5~", 31},
      {"C-NPage", "\x1b[6;5~", 30}, {"Enter", "\r", 13},           {"Tab", "\t", 9},
      {"BTab", "\x1b[Z", 271},      {"BSpace", "\x7f", 8},         {"DC", "\x1b[3~", 7},
      {"IC", "\x1b[2~", 22},        {"Space", " ", 32},            {"F1", "\x1bOP", 28},
      {"F2", "\x1bOQ", -1},         {"F3", "\x1bOR", -2},          {"F4", "\x1bOS", -3},
      {"F5", "\x1b[15~", -4},       {"F6", "\x1b[17~", -5},        {"F7", "\x1b[18~", -6},
      {"F8", "\x1b[19~", -7},       {"F9", "\x1b[20~", -8},        {"F10", "\x1b[21~", -9},
      {"F11", "\x1b[23~", -40},     {"F12", "\x1b[24~", -41},      {"S-F1", "\x1b[1;2P", -10},
      {"C-a", "\x01", 1},           {"C-y", "\x19", 25},           {"M-x", "\x1bx", 301},
      {"S-Left", "\x1b[1;2D", 19},  {"S-Right", "\x1b[1;2C", 4},   {"S-Home", "\x1b[1;2H", 1},
      {"S-End", "\x1b[1;2F", 6},    {"a", "a", 97},                {"A", "A", 65},
      {"Escape", "\x1b", 27},       {"Up (SS3)", "\x1bOA", 5},     {"Home (rxvt)", "\x1b[1~", 1},
      {"End (rxvt)", "\x1b[4~", 6}, {"A-Up", "\x1b[1;3A", 408},   {"C-F1", "\x1b[1;5P", -20},
      {"S-F12", "\x1b[24;2~", -43}, {"A-F1", "\x1b[1;3P", -30},    {"C-Del", "\x1b[3;5~", 403},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), std::vector<int>{c.code}) << c.key;
}

TEST(KeyDecoder, LoneEscWaitsForTheRest) {
  KeyDecoder d;
  d.Feed("\x1b");
  EXPECT_TRUE(d.Pending());
  EXPECT_FALSE(d.Next());  // maybe the start of a sequence
  d.Feed("[1;5");
  EXPECT_FALSE(d.Next());
  d.Feed("F");
  EXPECT_EQ(d.Next(), K_CTRL_END);
  EXPECT_FALSE(d.Pending());
  d.Feed("\x1b");
  d.Flush();  // nothing more came: a lone Esc
  EXPECT_EQ(d.Next(), K_ESC);
}

TEST(KeyDecoder, RunsOfKeysUtf8AndJunk) {
  EXPECT_EQ(Decode("\x1b[B\x1b[B\x1b[C"), (std::vector<int>{24, 24, 4}));
  EXPECT_EQ(Decode("\xc3\xa9"), std::vector<int>{0xE9});  // é as its code point
  EXPECT_EQ(Decode("\x1b[<0;3;4M"), std::vector<int>{});   // a mouse report is dropped
  EXPECT_EQ(Decode("\x1b\x1b[A"), (std::vector<int>{K_ESC, K_UP}));  // Esc, then Up
  // A UTF-8 lead byte waits for its continuation.
  KeyDecoder d;
  d.Feed("\xc3");
  EXPECT_FALSE(d.Next());
  d.Feed("\xb1");
  EXPECT_EQ(d.Next(), 0xF1);
}

// ESC [ 9999999999 A overflowed the parameter (a signed int); the key is still read.
TEST(KeyDecoder, HugeParametersAreHeldNotOverflowed) {
  EXPECT_EQ(Decode("\x1b[9999999999A"), std::vector<int>{K_UP});
  EXPECT_EQ(Decode("\x1b[99999999999999999999;99999999999999999999~"), std::vector<int>{});
  EXPECT_EQ(Decode("\x1b[1;99999999999B"), std::vector<int>{K_CTRL_DOWN});
}

// A long unfinished sequence fed a byte at a time is scanned on, not from its start, and is
// still decoded when its final byte comes; a megabyte fed at once decodes whole (these were
// quadratic: bench_parsers measures them).
TEST(KeyDecoder, LongInputDecodesWhole) {
  KeyDecoder d;
  d.Feed("\x1b[");
  for (int i = 0; i < 100000; ++i) d.Feed(i % 2 ? ";" : "1");
  EXPECT_FALSE(d.Next());
  d.Feed("~");
  d.Feed("\x1b[A");
  EXPECT_EQ(d.Next(), K_HOME);
  EXPECT_EQ(d.Next(), K_UP);
  EXPECT_FALSE(d.Pending());

  std::string bytes;
  for (int i = 0; i < (1 << 20) / 4; ++i) bytes += i % 2 ? "\x1b[B" : "ab";
  std::vector<int> keys = Decode(bytes);
  ASSERT_EQ(keys.size(), (1u << 20) / 4 / 2 * 3);
  EXPECT_EQ(keys[0], 'a');
  EXPECT_EQ(keys[2], K_DOWN);
  EXPECT_EQ(keys.back(), K_DOWN);
}

}  // namespace
}  // namespace rt
