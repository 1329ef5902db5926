#pragma once

#include <cstdint>

// Reads one count of the command line (ScreenWidth, CutWidth or CutHeight):
// optional leading white space, an optional '+', then decimal digits and
// nothing else, with a value from 0 to 65535. On refusal `value` is left
// untouched and false is returned.
bool ParseCount(const char* text, std::uint16_t& value);
