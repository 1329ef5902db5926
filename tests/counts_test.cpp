#include "counts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct CountCase {
  const char* text;
  std::optional<std::uint16_t> value;  // nullopt: refused
};

// Every refused text here used to be read as some number (or as nothing);
// each must now be refused rather than turned into a wrong block.
const CountCase kCases[] = {
    {"0", 0},
    {"7", 7},
    {"320", 320},
    {"65535", 65535},
    {"007", 7},
    {"+7", 7},
    {" 12", 12},
    {"\t\n\v\f\r 9", 9},
    {"000000000000000000000065535", 65535},
    {"65536", std::nullopt},
    {"99999999999", std::nullopt},
    {"4294967296", std::nullopt},  // wraps to 0 in 32 bits
    {"4294967297", std::nullopt},  // wraps to 1 in 32 bits
    {"-1", std::nullopt},
    {"-0", std::nullopt},
    {"0x20", std::nullopt},
    {"1e3", std::nullopt},
    {"12abc", std::nullopt},
    {"12d", std::nullopt},
    {"12 ", std::nullopt},
    {"1 2", std::nullopt},
    {"abc", std::nullopt},
    {"", std::nullopt},
    {" ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"+-5", std::nullopt},
    {"++5", std::nullopt},
    {"+ 5", std::nullopt},
    {"１２", std::nullopt},  // full-width digits
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CountRule : public testing::TestWithParam<CountCase> {};

TEST_P(CountRule, AcceptsPlainDecimalOnly) {
  const CountCase& c = GetParam();
  std::uint16_t value = 4242;
  const bool accepted = ParseCount(c.text, value);
  if (c.value) {
    EXPECT_TRUE(accepted) << '"' << c.text << '"';
    EXPECT_EQ(value, *c.value) << '"' << c.text << '"';
  } else {
    EXPECT_FALSE(accepted) << '"' << c.text << '"';
    EXPECT_EQ(value, 4242) << "a refused text must leave the count alone: \"" << c.text << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CountRule, testing::ValuesIn(kCases));

TEST(CountRuleNull, RefusesNull) {
  std::uint16_t value = 1;
  EXPECT_FALSE(ParseCount(nullptr, value));
}

}  // namespace
