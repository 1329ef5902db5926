#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A piece of the source read for --guess: its bytes from `offset` on.
struct SampledSpan {
  std::uint64_t offset = 0;
  std::vector<unsigned char> bytes;
};

// One way to read a raw dump: a header of `skip` bytes, then `rows` whole
// rows of `ScreenWidth` bytes, `pixel` bytes a pixel.
struct RowLayout {
  std::uint32_t ScreenWidth = 0;
  std::uint64_t skip = 0;
  unsigned pixel = 1;
  std::uint64_t rows = 0;
  double confidence = 0;  // this layout's share of the evidence, 0 to 1
  const char* format = "gray8";  // the --pixel name that shows it best
};

// At most this many layouts are listed.
inline constexpr std::size_t kMaxLayouts = 5;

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
