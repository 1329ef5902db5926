#pragma once

// Among rivals that all dip, the rows that meet the row below most closely.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "guess/row_layout.h"

// The mean difference of each byte of rows of `width` after a header of
// `skip` bytes from the byte a row below it, over up to half a MiB of pairs
// spread over the sampled bytes; of the even or of the odd bytes alone,
// whichever is smaller, for 16-bit pixels. Negative where fewer than two
// rows were sampled.
double RowDistance(std::span<const SampledSpan> spans, std::uint64_t width, std::uint64_t skip, unsigned pixel);

// Whether rows of `layout` are two rows of a dithered picture side by side.
bool TwoDitheredRows(std::span<const SampledSpan> spans, const RowLayout& layout);

// The rival of the first layout whose rows meet the row below clearly more
// closely: the layout at `listed_at`, or (`listed` false) rows of `width`
// a pixel to three beside the first's, not listed; the first's own width
// where none does.
struct CloserRows {
  std::uint64_t width = 0;
  std::size_t listed_at = 0;
  bool listed = true;
};
CloserRows ClosestRows(std::span<const SampledSpan> spans, std::uint64_t size, const std::vector<RowLayout>& layouts);

// Where `first` reads 2- or 4-byte pixels from rows that hold no whole
// number of them, the even width within a pixel of it whose rows meet the
// row below most closely; 0 where its rows hold whole pixels, or 3-byte
// ones, whose rows are padded to any length.
std::uint64_t WholePixelsRow(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first);

// Where `first` is a row of 2048 bytes or more that is no multiple of 16,
// the row a pixel or two aside that is a multiple of 64 and meets the row
// below within a fifth as closely: a framebuffer's stride is aligned, and
// a diagonal across its screen makes the rows beside it dip as well. 0
// where there is none.
std::uint64_t AlignedRow(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first);
