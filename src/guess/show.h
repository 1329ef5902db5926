#pragma once

// --guess --show: the listed layouts' pictures side by side in one PNG.

#include <span>

#include "guess/row_layout.h"
#include "system/failure.h"

// The largest picture written, so that a screen shows it whole.
inline constexpr unsigned kShowWidth = 1600;
inline constexpr unsigned kShowHeight = 1000;

// Writes one PNG to `destination` with each layout's picture of `source` in
// a cell of its own, under the number of its line (1 for the first), scaled
// to fit, upright and in its colours. Reads the source row by row as the
// PNG's rows need it: memory does not grow with the source.
Failure ShowLayouts(std::span<const RowLayout> layouts, int source, int destination);
