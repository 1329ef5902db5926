#pragma once

// Frames side by side in a strip, read as a frame's width.

#include <cstdint>
#include <span>

#include "guess/row_layout.h"

// The strip's row where `first` is one frame of frames side by side, alike
// or differing from frame to frame: 0 where it is not.
std::uint64_t StripOfFrames(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first);

// The row of a strip to list behind `first` where its rows step most alike
// by their place among every few rows, as frames side by side that differ
// do, without the rest StripOfFrames asks to put it first: 0 where none.
std::uint64_t StripRowToList(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first);
