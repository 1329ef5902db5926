#pragma once

// Where a dump's header ends, for rows of a given length.

#include <cstdint>

#include "guess/row_layout.h"

// The header's length for rows of `width` in a dump of `size` bytes whose
// first span is `head`: `remainder` (the size modulo the width) and the
// leading whole rows that look like no image's.
std::uint64_t HeaderLength(const SampledSpan& head, std::uint64_t size, std::uint64_t width,
                           std::uint64_t remainder);

// How sharply the bytes change at `start` from a header's to an image's.
double BoundaryStep(const SampledSpan& head, std::uint64_t width, std::uint64_t start);

// The sharpest step where a header could end for rows of `width`, up to
// `last`; negative where the dump is whole rows and needs no header.
double HeaderStep(const SampledSpan& head, std::uint64_t size, std::uint64_t width, std::uint64_t last);

// The length of the random bytes at the head, in whole blocks.
std::uint64_t RandomPrefix(const SampledSpan& head);
