#pragma once

#include <cstddef>

// Packed 4:2:2 YUV to 8-bit RGB: each pair of pixels shares its U and V.
// `at` gives the offsets of the first Y, U, the second Y and V in a pair's
// 4 bytes; `pixels` is even.
void ConvertYuvRow(const unsigned char* in, std::size_t pixels, const unsigned char (&at)[4], unsigned char* out);
