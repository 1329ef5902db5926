#pragma once

#include <cstddef>

// The PNG row filters (type 0 to 4) and the adaptive choice among them that
// libpng makes: the filter whose bytes, read as signed, sum to the least in
// absolute value, the lower type on a tie.

// Filters `row` of `bytes` bytes against `prior` (the row above, unfiltered;
// zeros above the first) into `out`: the filter's type, then `bytes` bytes.
// `pixel` is the bytes of one whole pixel, at least 1. Without `adaptive`
// every row takes filter 0 (none), as palette and sub-byte images do.
void FilterRow(const unsigned char* row, const unsigned char* prior, std::size_t bytes, std::size_t pixel,
               bool adaptive, unsigned char* out);
