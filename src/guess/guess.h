#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "guess/row_layout.h"

// The likely layouts of a source of `size` bytes, best first; none when no
// row length stands out from what random bytes give. `spans` are pieces of
// the source in file order, the first one at offset 0; a small source is
// best given whole.
std::vector<RowLayout> GuessLayouts(std::uint64_t size, std::span<const SampledSpan> spans);

// Reads the pieces of a source of `size` bytes that GuessLayouts needs: all
// of a small one, a few MiB spread over a large one. False on a read error.
bool SampleSource(int fd, std::uint64_t size, std::vector<SampledSpan>& spans);

// "ScreenWidth=N skip=N pixel=N rows=N confidence=0.NN"
std::string DescribeLayout(const RowLayout& layout);

// The call that cuts the whole image of `layout` out of `source` as a PNG.
std::string WholeImageCommand(const RowLayout& layout, const std::string& source);
