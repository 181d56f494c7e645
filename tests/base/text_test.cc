// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tb {
namespace {

// Compares what the text helpers return with fixed expected strings. Two tests are tables: each
// Case pairs a helper's result, computed while the array is built, with the wanted text, and one
// loop compares the pairs. The ShownText test walks byte values instead. The tests share no state.
struct Case {
  std::string got;
  std::string want;
};

TEST(TextHelpers, NumbersAsText) {
  // 4294967296 is 2 to the power 32, so a helper that narrowed its argument to 32 bits would give
  // "0" here.
  const Case cases[] = {
      {NumStr(0), "0"},
      {NumStr(-1), "-1"},
      {NumStr(-2147483648LL), "-2147483648"},
      {NumStr(4294967296LL), "4294967296"},
      {NumStr5(0), "    0"},
      {NumStr5(65535), "65535"},
      {ZeroPad2(0), "00"},
      {ZeroPad2(7), "07"},
      {ZeroPad2(59), "59"},
      {ZeroPad2(100), "100"},
      {AnsiSgr(1, 37), "\x1b[1;37m"},
      {AnsiSgr(0, 40), "\x1b[0;40m"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TextHelpers, ShownTextTurnsEveryControlByteIntoAQuestionMark) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string shown = ShownText(all);
  // The loop below indexes shown by byte value, so a shorter result has to stop the test here.
  ASSERT_EQ(shown.size(), all.size());
  for (int byte = 0; byte < 256; ++byte) {
    const bool control = byte < 0x20 || byte == 0x7F;
    EXPECT_EQ(shown[byte], control ? '?' : all[byte]) << byte;
  }
  EXPECT_EQ(ShownText(""), "");
  EXPECT_EQ(ShownText("\x1b[2J\x01\r\n"), "?[2J???");
}

TEST(TextHelpers, LayoutNeverCutsAndPadsToWidth) {
  // When the padding is odd, the extra character goes on the right: 20 characters in 79 leave 59,
  // split 29 and 30.
  const Case cases[] = {
      {RepeatChar('-', 0), ""},
      {RepeatChar('-', 3), "---"},
      {Spaces(0), ""},
      {Spaces(2), "  "},
      {PadRight("abc", 3), "abc"},
      {PadRight("abcd", 3), "abcd"},
      {PadRight("ab", 0), "ab"},
      {PadRightWith("ab", '.', 4), "ab.."},
      {PadLeft("abc", 3), "abc"},
      {PadLeft("ab", 0), "ab"},
      {PadLeft(NumStr(123), 10), "       123"},
      {PadLeft(NumStr(-2147483648LL), 10), "-2147483648"},
      {PadLeftWith("7", '0', 3), "007"},
      {CenterText("abc", 3), "abc"},
      {CenterText("abcd", 3), "abcd"},
      {CenterText("ab", 0), "ab"},
      {CenterWith("ab", '*', 5), "*ab**"},
      {CenterWith("abc", '*', 5), "*abc*"},
      {CenterWith("", '*', 0), ""},
      {CenterText(std::string(20, 'x'), 79),
       std::string(29, ' ') + std::string(20, 'x') + std::string(30, ' ')},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace tb
