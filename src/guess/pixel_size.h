#pragma once

// How many bytes a pixel of a dump has, and the format that shows it best.

#include <span>

#include "guess/row_layout.h"

// Sets `layout.pixel` and `layout.format` from the rows of `layout`.
void JudgePixel(std::span<const SampledSpan> spans, RowLayout& layout);

// Whether byte `column` of the pixels of `layout` holds one value nearly
// everywhere: a padding byte, not alpha.
bool ByteNearlyConstant(std::span<const SampledSpan> spans, const RowLayout& layout, unsigned column);
