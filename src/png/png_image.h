#pragma once

#include <cstddef>
#include <cstdint>

#include "system/failure.h"

// What a PNG's header chunks say about its picture. The row converters
// (pixel formats, palettes) fill it in; the encoder writes it as it stands.
enum class PngColor : unsigned char { Gray = 0, Rgb = 2, Palette = 3, GrayAlpha = 4, Rgba = 6 };

struct PngImage {
  std::uint32_t width = 0;   // pixels a row
  std::uint32_t height = 0;  // rows
  int bit_depth = 8;         // 1, 2, 4, 8 or 16, as the colour type allows
  PngColor color = PngColor::Gray;
  // PLTE: RGB triples, `palette_entries` of them (Palette only).
  unsigned char palette[768] = {};
  int palette_entries = 0;
  // tRNS's body as the PNG stores it: an alpha a palette entry, or one
  // gray (2 bytes) or RGB (6 bytes) key; 0 bytes for none.
  unsigned char transparency[256] = {};
  int transparency_bytes = 0;
  // sBIT's body, a byte a channel (alpha last); 0 bytes for none.
  unsigned char significant_bits[4] = {};
  int significant_bits_bytes = 0;
};

// Bytes of one row's samples, packed as the PNG holds them before filtering.
std::size_t PngRowBytes(const PngImage& image);

// Gives the rows, top first. `next` fills `row` with PngRowBytes(image)
// bytes, or returns the failure that stops the picture (a read, an
// interrupt); it is called exactly `height` times unless it fails.
struct PngRowSource {
  Failure (*next)(void* state, unsigned char* row) = nullptr;
  void* state = nullptr;
};

// How hard the encoder works, and on how many threads. The rows are
// filtered and deflated in pieces of a few hundred KiB, each with the 32
// KiB before it as its dictionary, so that the pieces can be compressed at
// once and still make one stream; the file's bytes are the same whatever
// the number of threads.
inline constexpr int kFastestPng = 0;   // stored, unfiltered
inline constexpr int kSmallestPng = 9;  // zlib's levels in between
inline constexpr int kDefaultPngEffort = 6;
struct PngEncoding {
  int effort = kDefaultPngEffort;
  unsigned threads = 0;  // 0: as many as the run may use
};

// Writes the whole PNG to `destination`: signature, header chunks, the
// rows compressed, the end. Every thread it starts has ended when it
// returns, whatever the outcome.
Failure WritePng(const PngImage& image, PngRowSource rows, int destination, const PngEncoding& encoding = {});
