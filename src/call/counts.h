#pragma once

#include <cstdint>

// Reads one count of the command line (ScreenWidth, CutWidth or CutHeight):
// optional leading white space, an optional '+', then decimal digits and
// nothing else, with a value from 0 to 65535. On refusal `value` is left
// untouched and false is returned.
bool ParseCount(const char* text, std::uint16_t& value);

// Reads a byte or row offset of an option (--x, --y, --skip): written as a
// count is, with any value a 64-bit unsigned number holds.
bool ParseOffset(const char* text, std::uint64_t& value);
