/*
 * Holds ParseCount to a table of texts, each paired with the count it must give or with nullopt
 * for a refusal. CountRule runs once per row and checks the returned flag together with the output
 * argument.
 */
#include "call/counts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "named_rows.h"

namespace {

struct CountCase {
  const char* name;
  const char* text;
  std::optional<std::uint16_t> value;  // nullopt: refused
};

// Every refused text here used to be read as some number (or as nothing);
// each must now be refused rather than turned into a wrong block.
const CountCase kCases[] = {
    {"Zero", "0", 0},
    {"Seven", "7", 7},
    {"ThreeHundredTwenty", "320", 320},
    {"Largest", "65535", 65535},
    {"LeadingZeros", "007", 7},
    {"LeadingPlus", "+7", 7},
    {"LeadingSpace", " 12", 12},
    {"EveryLeadingBlank", "\t\n\v\f\r 9", 9},
    {"ManyLeadingZeros", "000000000000000000000065535", 65535},
    {"JustPastLargest", "65536", std::nullopt},
    {"Huge", "99999999999", std::nullopt},
    {"WrapsToZeroIn32Bits", "4294967296", std::nullopt},
    {"WrapsToOneIn32Bits", "4294967297", std::nullopt},
    {"Negative", "-1", std::nullopt},
    {"NegativeZero", "-0", std::nullopt},
    {"Hexadecimal", "0x20", std::nullopt},
    {"Exponent", "1e3", std::nullopt},
    {"TrailingLetters", "12abc", std::nullopt},
    {"TrailingLetter", "12d", std::nullopt},
    {"TrailingSpace", "12 ", std::nullopt},
    {"InnerSpace", "1 2", std::nullopt},
    {"Letters", "abc", std::nullopt},
    {"Empty", "", std::nullopt},
    {"OnlyASpace", " ", std::nullopt},
    {"OnlyAPlus", "+", std::nullopt},
    {"OnlyAMinus", "-", std::nullopt},
    {"PlusMinus", "+-5", std::nullopt},
    {"TwoPluses", "++5", std::nullopt},
    {"SpaceAfterThePlus", "+ 5", std::nullopt},
    {"FullWidthDigits", "１２", std::nullopt},
};

// GoogleTest finds this by argument-dependent lookup and shows the row's text in its messages in
// place of a byte dump.
void PrintTo(const CountCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CountRule : public testing::TestWithParam<CountCase> {};

TEST_P(CountRule, AcceptsPlainDecimalOnly) {
  const CountCase& c = GetParam();
  // No row expects 4242, so a refused text that still writes a count, or an accepted one that
  // writes none, shows up below.
  std::uint16_t value = 4242;
  const bool accepted = ParseCount(c.text, value);
  // Asks whether the row holds a count, not whether it is nonzero: for "0" the optional holds 0
  // and this branch still runs.
  if (c.value) {
    EXPECT_TRUE(accepted) << '"' << c.text << '"';
    EXPECT_EQ(value, *c.value) << '"' << c.text << '"';
  } else {
    EXPECT_FALSE(accepted) << '"' << c.text << '"';
    EXPECT_EQ(value, 4242) << "a refused text must leave the count alone: \"" << c.text << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CountRule, testing::ValuesIn(kCases), RowName());

// Null stands apart from the table, whose rows stream their text: a null char pointer must not be
// streamed.
TEST(CountRuleNull, RefusesNull) {
  std::uint16_t value = 1;
  EXPECT_FALSE(ParseCount(nullptr, value));
}

}  // namespace
