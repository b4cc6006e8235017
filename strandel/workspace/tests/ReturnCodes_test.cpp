#include "strandel/workspace/ReturnCodes.h"

#include <gtest/gtest.h>

using namespace strandel::workspace;

TEST(ReturnCodes, EveryCodeHasItsText) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {-5, "skipped"},
      {-4, "aborted"},
      {-3, "cancelled"},
      {-2, "timeout"},
      {-1, "failure"},
      {0, "success"},
      {1, "warnings"},
      {2, "errors"},
      {3, "???? (RC = 3)"},
      {7, "???? (RC = 7)"},
      {-6, "???? (RC = -6)"},
      {INT32_MIN, "???? (RC = -2147483648)"},
      {INT32_MAX, "???? (RC = 2147483647)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TranslateReturnCode(c.code), c.text) << c.code;
}
