#pragma once

// How many bytes a pixel of a dump has, and the format that shows it best.

#include <span>

#include "guess/row_layout.h"

// Sets `layout.pixel` and `layout.format` from the rows of `layout`.
void JudgePixel(std::span<const SampledSpan> spans, RowLayout& layout);

// Whether byte `column` of the pixels of `layout` is padding, not alpha:
// one value nearly everywhere, or (unless `constant_only`) 0 over most of
// the picture and 255 elsewhere.
bool ByteIsPadding(std::span<const SampledSpan> spans, const RowLayout& layout, unsigned column,
                   bool constant_only);
