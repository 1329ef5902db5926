#pragma once

// Rows padded with stale bytes, read as several rows at once.

#include <cstdint>
#include <span>

#include "guess/row_layout.h"

// The row that `first` is several of, where its rows are a picture padded
// with the stale bytes of an older frame: 0 where they are not.
std::uint64_t StalePaddedRow(std::span<const SampledSpan> spans, const RowLayout& first);
