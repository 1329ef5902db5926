#pragma once

// Frames side by side in a strip, read as a frame's width.

#include <cstdint>
#include <span>
#include <vector>

#include "guess/row_layout.h"

// The strip's row where `first` is one frame of frames side by side, alike
// or differing from frame to frame: 0 where it is not.
std::uint64_t StripOfFrames(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first);

// The row of a strip to list behind `first` where its rows step most alike
// by their place among every few rows, as frames side by side that differ
// do, without the rest StripOfFrames asks to put it first: 0 where none.
std::uint64_t StripRowToList(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first);

// How deeply each multiple of the first's row, up to 64 of them, dips
// against the multiples beside it: its rows' distance from the row below
// over the nearer neighbour's, by the multiple; 1 or more for no dip,
// kNoDip where it is not judged. Without `any`, only where its rows meet
// the row below no worse than the first's. Frames side by side, and a
// texture's tiles, dip at their row.
inline constexpr double kNoDip = 2.0;
std::vector<double> DipsOfMultiples(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& front,
                                    bool any);

// The multiple of `tile` that dips deepest, below `limit`: none (0) elsewhere.
std::uint64_t DeepestMultiple(const std::vector<double>& dips, std::uint64_t tile, double limit);

// The row of frames side by side that `front`, read at one frame's width,
// gives way to, by the dips of its multiples: where it is 12 times taller
// than wide or more, the multiple that dips deepest, below 0.95; where 4
// times, that of up to 8 frames, below 0.85 (a sheet of frames one under
// another dips at its frame's height of rows, further on). 0 for none.
inline constexpr std::uint64_t kStripTall = 4;
std::uint64_t StripsRow(std::vector<double> dips, const RowLayout& front);
