#pragma once

// How many bytes a pixel of a dump has, and the format that shows it best.

#include <span>

#include "guess/row_layout.h"

// Sets `layout.pixel` and `layout.format` from the rows of `layout`.
void JudgePixel(std::span<const SampledSpan> spans, RowLayout& layout);
