#pragma once

// Where a dump's header ends, for rows of a given length.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "guess/row_layout.h"

// The header's length for rows of `width` in a dump of `size` bytes whose
// first span is `head`: `remainder` (the size modulo the width) and the
// leading whole rows that look like no image's. Where a header is known to
// end at `remainder` (`known`, a palette's length), the rows after it are
// judged as a dump's of whole rows from its start.
std::uint64_t HeaderLength(const SampledSpan& head, std::uint64_t size, std::uint64_t width,
                           std::uint64_t remainder, std::uint64_t known = 0);

// The header lengths measured for rows that end with the dump, by width,
// kept for one guess: its searches judge many of the same widths.
struct KnownHeaders {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> lengths;  // width, header length
};

// HeaderLength(head, size, width, size % width), measured once per width.
std::uint64_t HeaderLengthOf(const SampledSpan& head, std::uint64_t size, std::uint64_t width, KnownHeaders& known);

// How sharply the bytes change at `start` from a header's to an image's,
// judged over at most `before` bytes before it.
double BoundaryStep(const SampledSpan& head, std::uint64_t width, std::uint64_t start,
                    std::uint64_t before = UINT64_MAX);

// The sharpest step where a header could end for rows of `width`, up to
// `last`; negative where the dump is whole rows and needs no header.
double HeaderStep(const SampledSpan& head, std::uint64_t size, std::uint64_t width, std::uint64_t last);

// The length of the random bytes at the head, in whole blocks.
std::uint64_t RandomPrefix(const SampledSpan& head);

// A VGA palette's length: 256 triples of 6-bit levels.
inline constexpr std::uint64_t kVgaPalette = 768;

// The length of a palette before the rows: 768 bytes of 6-bit VGA levels,
// or 256 4-byte BGRX entries whose fourth bytes are 0; 0 for none.
std::uint64_t PaletteLength(const SampledSpan& head);

// Where the rows of `width` begin, found from the front: after the header's
// whole rows and any palette, and not where the size modulo the width says
// when the bytes there show no header at all (the dump then ends in a
// trailer, padding or other data after its rows). Without `palette_read`,
// what reads as a palette is judged as any other header.
std::uint64_t HeaderEnd(std::span<const SampledSpan> spans, std::uint64_t size, std::uint64_t width,
                        bool palette_read = true);

// Whether the head's bytes tell of a header of `skip` bytes: none, zeros
// up to where the rows start, or a palette.
bool HeaderIsTold(const SampledSpan& head, std::uint64_t skip);

// Whether what reads as a palette at the head is a dark picture's first
// bytes instead, for rows of `width`: the dump is whole rows from its first
// byte, and rows after the palette would leave bytes over at its end that
// go on from the row above as a picture's do (no trailer's). A palette's
// dump ends so by chance once in `width`, so a rival row must not be
// judged by it, only the row found.
bool NoPaletteBefore(std::span<const SampledSpan> spans, std::uint64_t size, std::uint64_t width);

// Whether rows of `width` after `skip` bytes, the size's remainder, are a
// black picture's that starts at the file's start, the remainder being a
// trailer: the zeros run on past it and no step shows at its end.
bool StartsBlack(const SampledSpan& head, std::uint64_t size, std::uint64_t width, std::uint64_t skip);

// The fewest zeros that end a row of `width` after `skip` bytes, over the
// sampled rows that are not zeros throughout: the padding every row ends
// in, where the rows are padded with zeros. 0 where none is.
std::uint64_t ZerosEndingEveryRow(std::span<const SampledSpan> spans, std::uint64_t width, std::uint64_t skip = 0);
