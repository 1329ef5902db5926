/*
 * Describes the raster pixel layouts in one constant table and turns raster rows into PNG samples
 * from it. A name is parsed to a PixelFormat, which indexes the table, and the small query
 * functions read their answers from that row. For conversion, StartPixelRow prepares a PixelRow
 * once for a block, and ConvertRow then picks a loop by the layout's kind for each row. Packed
 * layouts depend on that order, as their widening tables are filled only by StartPixelRow. Bayer
 * layouts are described here but not converted, since they need neighbouring rows.
 */
#include "png/pixel_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "png/yuv.h"

namespace {

// One layout. The order of the table is that of the enum.
struct Layout {
  const char* name;
  PixelFormat format;
  PixelKind kind;
  unsigned char bytes;     // of a unit
  unsigned char pixels;    // of a unit
  unsigned char channels;  // of the PNG
  unsigned char depth;     // of the PNG's samples
  // Pick: the raster byte of each PNG byte of a pixel; Yuv: the offsets of
  // the first Y, U, the second Y and V in the pair's 4 bytes.
  unsigned char pick[4];
  // Packed: field c (red, green, blue, alpha) lies at shift[c] of the word
  // and is bits[c] wide (0: no such field). SubByte, Deep, Bayer: bits[0] is
  // a value's width.
  unsigned char shift[4];
  unsigned char bits[4];
  bool big;  // words big-endian
  bool lsb;  // SubByte: the first pixel in the low bits of its byte
  bool ink;  // SubByte: 1 is black
  unsigned char red;  // Bayer: where red lies in the 2 x 2 cell
};

// The first channels * depth / 8 entries of `pick` count: gray16le has 1 * 16 / 8 = 2 of them, 1
// then 0, which swaps the word's bytes into the PNG's order.
constexpr Layout Pick(const char* name, PixelFormat format, unsigned char bytes, unsigned char channels,
                      unsigned char depth, unsigned char p0, unsigned char p1 = 0, unsigned char p2 = 0,
                      unsigned char p3 = 0) {
  return {name, format, PixelKind::Pick, bytes, 1, channels, depth, {p0, p1, p2, p3}, {}, {}, false,
          false, false, 0};
}

// A word of `bytes` bytes, fields red, green, blue and alpha as (shift, bits).
constexpr Layout Packed(const char* name, PixelFormat format, unsigned char bytes, bool big, unsigned char rs,
                        unsigned char rb, unsigned char gs, unsigned char gb, unsigned char bs,
                        unsigned char bb, unsigned char as = 0, unsigned char ab = 0) {
  // A field of alpha bits adds the fourth channel; an x layout leaves them out and becomes plain
  // RGB.
  return {name, format, PixelKind::Packed, bytes, 1, static_cast<unsigned char>(ab != 0 ? 4 : 3), 8, {},
          {rs, gs, bs, as}, {rb, gb, bb, ab}, big, false, false, 0};
}

// The PNG keeps the raster's own width here, so depth equals `bits`, and a one-byte unit holds 8 /
// bits pixels. `bits` has to divide 8.
constexpr Layout SubByte(const char* name, PixelFormat format, unsigned char bits, bool lsb, bool ink = false) {
  return {name, format, PixelKind::SubByte, 1, static_cast<unsigned char>(8 / bits), 1, bits, {}, {}, {bits},
          false, lsb, ink, 0};
}

// The PNG has no 10- or 12-bit depth, so these go out as 16-bit gray.
constexpr Layout Deep(const char* name, PixelFormat format, unsigned char bits, bool big) {
  return {name, format, PixelKind::Deep, 2, 1, 1, 16, {}, {}, {bits}, big, false, false, 0};
}

// The offsets are given in the order first Y, U, second Y, V, whatever the order in memory: uyvy
// has its first Y at byte 1 and U at byte 0.
constexpr Layout Yuv(const char* name, PixelFormat format, unsigned char y0, unsigned char u, unsigned char y1,
                     unsigned char v) {
  return {name, format, PixelKind::Yuv, 4, 2, 3, 8, {y0, u, y1, v}, {}, {}, false, false, false, 0};
}

// Samples wider than 8 bits take a 16-bit little-endian word and give 16-bit RGB; 8-bit ones stay
// at one byte.
constexpr Layout Bayer(const char* name, PixelFormat format, unsigned char red, unsigned char bits) {
  const auto bytes = static_cast<unsigned char>(bits > 8 ? 2 : 1);
  return {name, format, PixelKind::Bayer, bytes, 1, 3, static_cast<unsigned char>(bits > 8 ? 16 : 8), {}, {},
          {bits}, false, false, false, red};
}

using F = PixelFormat;

// LayoutOf indexes this table by the enum's value, so a new format goes at the same place in both.
// In rgb565 the word's top five bits are red: shift 11, width 5.
constexpr Layout kLayouts[] = {
    Pick("gray8", F::Gray8, 1, 1, 8, 0),
    Pick("gray16le", F::Gray16le, 2, 1, 16, 1, 0),
    Pick("gray16be", F::Gray16be, 2, 1, 16, 0, 1),
    Pick("rgb24", F::Rgb24, 3, 3, 8, 0, 1, 2),
    Pick("bgr24", F::Bgr24, 3, 3, 8, 2, 1, 0),
    Pick("rgba32", F::Rgba32, 4, 4, 8, 0, 1, 2, 3),
    Pick("bgra32", F::Bgra32, 4, 4, 8, 2, 1, 0, 3),
    Pick("rgbx32", F::Rgbx32, 4, 3, 8, 0, 1, 2),
    Pick("bgrx32", F::Bgrx32, 4, 3, 8, 2, 1, 0),
    Packed("rgb565le", F::Rgb565le, 2, false, 11, 5, 5, 6, 0, 5),
    Packed("rgb565be", F::Rgb565be, 2, true, 11, 5, 5, 6, 0, 5),
    Packed("bgr565le", F::Bgr565le, 2, false, 0, 5, 5, 6, 11, 5),
    Packed("bgr565be", F::Bgr565be, 2, true, 0, 5, 5, 6, 11, 5),
    Packed("xrgb1555le", F::Xrgb1555le, 2, false, 10, 5, 5, 5, 0, 5),
    Packed("xrgb1555be", F::Xrgb1555be, 2, true, 10, 5, 5, 5, 0, 5),
    Packed("argb1555le", F::Argb1555le, 2, false, 10, 5, 5, 5, 0, 5, 15, 1),
    Packed("argb1555be", F::Argb1555be, 2, true, 10, 5, 5, 5, 0, 5, 15, 1),
    Packed("xbgr1555le", F::Xbgr1555le, 2, false, 0, 5, 5, 5, 10, 5),
    Packed("xbgr1555be", F::Xbgr1555be, 2, true, 0, 5, 5, 5, 10, 5),
    Packed("abgr1555le", F::Abgr1555le, 2, false, 0, 5, 5, 5, 10, 5, 15, 1),
    Packed("abgr1555be", F::Abgr1555be, 2, true, 0, 5, 5, 5, 10, 5, 15, 1),
    Packed("xrgb4444le", F::Xrgb4444le, 2, false, 8, 4, 4, 4, 0, 4),
    Packed("xrgb4444be", F::Xrgb4444be, 2, true, 8, 4, 4, 4, 0, 4),
    Packed("argb4444le", F::Argb4444le, 2, false, 8, 4, 4, 4, 0, 4, 12, 4),
    Packed("argb4444be", F::Argb4444be, 2, true, 8, 4, 4, 4, 0, 4, 12, 4),
    Packed("xbgr4444le", F::Xbgr4444le, 2, false, 0, 4, 4, 4, 8, 4),
    Packed("xbgr4444be", F::Xbgr4444be, 2, true, 0, 4, 4, 4, 8, 4),
    Packed("abgr4444le", F::Abgr4444le, 2, false, 0, 4, 4, 4, 8, 4, 12, 4),
    Packed("abgr4444be", F::Abgr4444be, 2, true, 0, 4, 4, 4, 8, 4, 12, 4),
    Packed("rgbx4444le", F::Rgbx4444le, 2, false, 12, 4, 8, 4, 4, 4),
    Packed("rgbx4444be", F::Rgbx4444be, 2, true, 12, 4, 8, 4, 4, 4),
    Packed("rgba4444le", F::Rgba4444le, 2, false, 12, 4, 8, 4, 4, 4, 0, 4),
    Packed("rgba4444be", F::Rgba4444be, 2, true, 12, 4, 8, 4, 4, 4, 0, 4),
    Packed("bgrx4444le", F::Bgrx4444le, 2, false, 4, 4, 8, 4, 12, 4),
    Packed("bgrx4444be", F::Bgrx4444be, 2, true, 4, 4, 8, 4, 12, 4),
    Packed("bgra4444le", F::Bgra4444le, 2, false, 4, 4, 8, 4, 12, 4, 0, 4),
    Packed("bgra4444be", F::Bgra4444be, 2, true, 4, 4, 8, 4, 12, 4, 0, 4),
    Packed("rgb332", F::Rgb332, 1, false, 5, 3, 2, 3, 0, 2),
    Packed("bgr233", F::Bgr233, 1, false, 0, 3, 3, 3, 6, 2),
    SubByte("gray1msb", F::Gray1msb, 1, false),
    SubByte("gray1lsb", F::Gray1lsb, 1, true),
    SubByte("ink1msb", F::Ink1msb, 1, false, true),
    SubByte("ink1lsb", F::Ink1lsb, 1, true, true),
    SubByte("gray2msb", F::Gray2msb, 2, false),
    SubByte("gray2lsb", F::Gray2lsb, 2, true),
    SubByte("gray4msb", F::Gray4msb, 4, false),
    SubByte("gray4lsb", F::Gray4lsb, 4, true),
    Deep("gray10le", F::Gray10le, 10, false),
    Deep("gray10be", F::Gray10be, 10, true),
    Deep("gray12le", F::Gray12le, 12, false),
    Deep("gray12be", F::Gray12be, 12, true),
    Pick("xrgb32", F::Xrgb32, 4, 3, 8, 1, 2, 3),
    Pick("xbgr32", F::Xbgr32, 4, 3, 8, 3, 2, 1),
    Pick("argb32", F::Argb32, 4, 4, 8, 1, 2, 3, 0),
    Pick("abgr32", F::Abgr32, 4, 4, 8, 3, 2, 1, 0),
    Yuv("yuyv", F::Yuyv, 0, 1, 2, 3),
    Yuv("uyvy", F::Uyvy, 1, 0, 3, 2),
    Yuv("yvyu", F::Yvyu, 0, 3, 2, 1),
    Bayer("rggb8", F::Rggb8, 0, 8),
    Bayer("grbg8", F::Grbg8, 1, 8),
    Bayer("gbrg8", F::Gbrg8, 2, 8),
    Bayer("bggr8", F::Bggr8, 3, 8),
    Bayer("rggb16le", F::Rggb16le, 0, 16),
    Bayer("grbg16le", F::Grbg16le, 1, 16),
    Bayer("gbrg16le", F::Gbrg16le, 2, 16),
    Bayer("bggr16le", F::Bggr16le, 3, 16),
    Bayer("rggb10le", F::Rggb10le, 0, 10),
    Bayer("grbg10le", F::Grbg10le, 1, 10),
    Bayer("gbrg10le", F::Gbrg10le, 2, 10),
    Bayer("bggr10le", F::Bggr10le, 3, 10),
    Bayer("rggb12le", F::Rggb12le, 0, 12),
    Bayer("grbg12le", F::Grbg12le, 1, 12),
    Bayer("gbrg12le", F::Gbrg12le, 2, 12),
    Bayer("bggr12le", F::Bggr12le, 3, 12),
};

// Walks the table's rows, not the enum's, so an enumerator added at the end needs its row added
// along with it.
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
    if (kLayouts[i].format != static_cast<PixelFormat>(i)) return false;
  }
  return true;
}
static_assert(InEnumOrder(), "kLayouts is indexed by the format");

// ffmpeg's rawvideo names for the same layouts, where they differ.
struct Alias {
  const char* name;
  PixelFormat format;  // cppcheck-suppress unusedStructMember
};

// Searched after kLayouts, so a name that is the same in both, such as rgb24, needs no entry here.
constexpr Alias kAliases[] = {
    {"gray", F::Gray8},          {"rgba", F::Rgba32},          {"bgra", F::Bgra32},
    {"rgb0", F::Rgbx32},         {"bgr0", F::Bgrx32},          {"0rgb", F::Xrgb32},
    {"0bgr", F::Xbgr32},         {"argb", F::Argb32},          {"abgr", F::Abgr32},
    {"rgb555le", F::Xrgb1555le}, {"rgb555be", F::Xrgb1555be}, {"bgr555le", F::Xbgr1555le},
    {"bgr555be", F::Xbgr1555be}, {"rgb444le", F::Xrgb4444le}, {"rgb444be", F::Xrgb4444be},
    {"bgr444le", F::Xbgr4444le}, {"bgr444be", F::Xbgr4444be}, {"rgb8", F::Rgb332},
    {"bgr8", F::Bgr233},         {"monob", F::Gray1msb},       {"monow", F::Ink1msb},
    {"yuyv422", F::Yuyv},        {"uyvy422", F::Uyvy},         {"yvyu422", F::Yvyu},
    {"bayer_rggb8", F::Rggb8},   {"bayer_grbg8", F::Grbg8},    {"bayer_gbrg8", F::Gbrg8},
    {"bayer_bggr8", F::Bggr8},   {"bayer_rggb16le", F::Rggb16le}, {"bayer_grbg16le", F::Grbg16le},
    {"bayer_gbrg16le", F::Gbrg16le}, {"bayer_bggr16le", F::Bggr16le},
};

// A direct index, sound because the order is checked when compiling.
const Layout& LayoutOf(PixelFormat format) { return kLayouts[static_cast<std::size_t>(format)]; }

// Letters to change, add or drop to turn one name into the other.
std::size_t EditDistance(const char* a, const char* b) {
  // The usual table of distances, kept as a single row: after round i, row[j] is the distance from
  // the first i letters of `a` to the first j of `b`.
  const std::size_t n = std::strlen(b);
  constexpr std::size_t kLongest = 64;
  // Long names are not compared; 64 is beyond the limit NearestPixelName accepts, so they never
  // match.
  if (n >= kLongest || std::strlen(a) >= kLongest) return kLongest;
  std::size_t row[kLongest + 1];
  for (std::size_t j = 0; j <= n; ++j) row[j] = j;
  // An empty `a` skips the loop, and the result is the length of `b`.
  for (std::size_t i = 1; a[i - 1] != '\0'; ++i) {
    // `diagonal` carries the previous round's row[j - 1], which this round has already
    // overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t above = row[j];
      // The three choices are dropping a letter of `a`, adding one of `b`, and changing one, which
      // is free if they agree. Two swapped letters cost 2: rgb42 is 2 away from rgb24.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0U : 1U)});
      diagonal = above;
    }
  }
  return row[n];
}

// Byte order of a 16-bit word.
unsigned Word(const unsigned char* in, bool big) {
  // The bytes 34 12 give 0x1234 little-endian and 0x3412 big-endian.
  return big ? (unsigned{in[0]} << 8 | in[1]) : (in[0] | unsigned{in[1]} << 8);
}

// PNG stores 16-bit samples with the high byte first, whatever the machine's order.
void PutBig16(unsigned char* out, unsigned value) {
  out[0] = static_cast<unsigned char>(value >> 8);
  out[1] = static_cast<unsigned char>(value & 0xFF);
}

// Sub-byte pixels: pixel `i` of a row whose first lies `first_bit` bits in,
// as a value of `bits` bits.
unsigned SubPixel(const unsigned char* in, std::size_t i, unsigned bits, unsigned first_bit, bool lsb) {
  // With 2-bit pixels and first_bit 2, pixel 1 starts at bit 4 of byte 0: shift 8 - 2 - 4 = 2 in
  // msb order, 4 in lsb order. `first_bit` must be a multiple of `bits`, as a pixel is read from
  // one byte only.
  const std::size_t at = first_bit + i * bits;
  const unsigned byte = in[at / 8];
  const unsigned within = static_cast<unsigned>(at % 8);
  const unsigned mask = (1U << bits) - 1;
  return lsb ? (byte >> within) & mask : (byte >> (8 - bits - within)) & mask;
}

void ConvertSubByte(const Layout& layout, const PixelRow& row, const unsigned char* in, unsigned char* out) {
  const unsigned bits = layout.bits[0];
  // Rounded up to whole bytes: 10 pixels of 1 bit take 2.
  const std::size_t bytes = (std::size_t{row.pixels} * bits + 7) / 8;
  // PNG packs its pixels from the most significant bit: a row that starts
  // on a byte in that order is the PNG's row as it stands.
  if (!layout.lsb && row.first_bit == 0) {
    std::memcpy(out, in, bytes);
  } else {
    // The loop below ORs pixels in, so the bytes have to start at zero.
    std::memset(out, 0, bytes);
    for (std::size_t i = 0; i < row.pixels; ++i) {
      const std::size_t at = i * bits;
      // Pixel 1 of a 2-bit row goes to bit offset 2, so it is shifted up by 8 - 2 - 2 = 4, below
      // pixel 0.
      out[at / 8] = static_cast<unsigned char>(out[at / 8] |
                                               SubPixel(in, i, bits, row.first_bit, layout.lsb)
                                                   << (8 - bits - at % 8));
    }
  }
  // In PNG gray 0 is black, so ink is inverted. This comes before the padding is cleared, as it
  // turns padding bits on as well.
  if (layout.ink) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(~out[i]);
  }
  // The bits after the last pixel are the PNG's padding: zero.
  const unsigned used = static_cast<unsigned>(std::size_t{row.pixels} * bits % 8);
  // Ten 1-bit pixels leave 2 bits used in the last byte: 0xFF00 >> 2 ends in 0xC0, which keeps the
  // top two. A full last byte, or a row of no pixels, has `used` 0 and is not touched.
  if (used != 0) out[bytes - 1] = static_cast<unsigned char>(out[bytes - 1] & (0xFF00U >> used));
}

}  // namespace

// The match is exact and case-sensitive; `format` is left alone when neither table has the name.
bool ParsePixelFormat(const char* name, PixelFormat& format) {
  const auto* found = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                   [name](const Layout& l) { return std::strcmp(name, l.name) == 0; });
  if (found != std::end(kLayouts)) {
    format = found->format;
    return true;
  }
  const auto* alias = std::find_if(std::begin(kAliases), std::end(kAliases),
                                   [name](const Alias& a) { return std::strcmp(name, a.name) == 0; });
  if (alias == std::end(kAliases)) return false;
  format = alias->format;
  return true;
}

// An alias does not survive parsing: a format read as yuyv422 is named yuyv.
const char* PixelName(PixelFormat format) { return LayoutOf(format).name; }

std::string PixelNames() {
  std::string names;
  for (const Layout& layout : kLayouts) names.append(layout.name).append(" ");
  for (const Alias& alias : kAliases) names.append(alias.name).append(" ");
  return names;
}

// Starting at 3 allows distances of 2 at most. The names are constants, so the result stays valid
// for the whole run.
const char* NearestPixelName(const char* name) {
  const char* nearest = nullptr;
  std::size_t best = 3;
  const auto consider = [&](const char* candidate) {
    const std::size_t distance = EditDistance(name, candidate);
    // The slips may be at most half of what was typed, or short names would match nearly anything:
    // three letters allow 1, four allow 2. The strict < keeps the first of equals, so the table's
    // own names win over aliases.
    if (distance < best && 2 * distance <= std::strlen(name)) {
      best = distance;
      nearest = candidate;
    }
  };
  for (const Layout& layout : kLayouts) consider(layout.name);
  for (const Alias& alias : kAliases) consider(alias.name);
  return nearest;
}

PixelKind KindOf(PixelFormat format) { return LayoutOf(format).kind; }

std::size_t PixelSize(PixelFormat format) { return LayoutOf(format).bytes; }

std::size_t PixelsPerUnit(PixelFormat format) { return LayoutOf(format).pixels; }

// One byte of 8 pixels gives 1, and YUV's 4 bytes for 2 pixels give 32 / 2 = 16.
unsigned PixelBits(PixelFormat format) {
  const Layout& layout = LayoutOf(format);
  return 8U * layout.bytes / layout.pixels;
}

int PixelChannels(PixelFormat format) { return LayoutOf(format).channels; }

int PixelBitDepth(PixelFormat format) { return LayoutOf(format).depth; }

int SignificantBits(PixelFormat format, int channel) {
  const Layout& layout = LayoutOf(format);
  switch (layout.kind) {
    case PixelKind::Packed:
      // `channel` counts red, green, blue, alpha from 0; in rgb565 green gives 6 and the others 5.
      // A missing alpha gives 0.
      return layout.bits[channel];
    case PixelKind::Deep:
      return layout.bits[0];
    case PixelKind::Bayer:
      // Samples of 8 or 16 bits fill the PNG's depth, so there is nothing to declare.
      return layout.bits[0] == 10 || layout.bits[0] == 12 ? layout.bits[0] : 0;
    case PixelKind::Pick:
    case PixelKind::SubByte:
    case PixelKind::Yuv:
      break;
  }
  return 0;
}

bool HasAlpha(PixelFormat format) { return LayoutOf(format).channels == 4; }

// Ink layouts are left out because ConvertSubByte inverts their bits, which would change the
// indices.
bool TakesPalette(PixelFormat format) {
  const Layout& layout = LayoutOf(format);
  return format == PixelFormat::Gray8 || (layout.kind == PixelKind::SubByte && !layout.ink);
}

// `value` must fit in `bits`, or its extra bits would spill into the copy above when ORed in.
unsigned WidenBits(unsigned value, unsigned bits, unsigned to) {
  if (bits == 0 || bits >= to) return value;
  // The value's bits repeated from the top down to the last of `to`.
  unsigned wide = 0;
  unsigned filled = 0;
  // Five bits 10110 to eight: two rounds give 10110 10110, ten bits, and dropping the last two
  // leaves 10110101, 181.
  while (filled < to) {
    wide = wide << bits | value;
    filled += bits;
  }
  return wide >> (filled - to);
}

// Has to run before the first ConvertRow and again when the format, the width or the starting bit
// changes.
void StartPixelRow(PixelRow& row, PixelFormat format, std::uint32_t pixels, unsigned first_bit) {
  row.format = format;
  row.pixels = pixels;
  row.first_bit = first_bit;
  const Layout& layout = LayoutOf(format);
  // The other kinds need no lookup table.
  if (layout.kind != PixelKind::Packed) return;
  for (int c = 0; c < 4; ++c) {
    const unsigned bits = layout.bits[c];
    if (bits == 0) continue;
    // One entry for each value the field can hold: 32 for 5 bits, 64 for 6. This spares ConvertRow
    // the widening loop for each pixel.
    for (unsigned v = 0; v < (1U << bits); ++v) {
      row.widen[c][v] = static_cast<unsigned char>(WidenBits(v, bits, 8));
    }
  }
}

// `in` and `out` must not overlap, and `out` needs room for a full PNG row of these pixels.
void ConvertRow(const PixelRow& row, const unsigned char* in, unsigned char* out) {
  const Layout& layout = LayoutOf(row.format);
  const std::size_t pixels = row.pixels;
  switch (layout.kind) {
    case PixelKind::Pick: {
      // The PNG takes these bytes as they stand.
      if (layout.channels * layout.depth / 8 == layout.bytes &&
          std::is_sorted(layout.pick, layout.pick + layout.bytes) && layout.pick[0] == 0) {
        // Reached when the picks are 0, 1, 2 and so on with no byte left over, as in rgb24 or
        // gray16be. An x layout fails the size test, having 4 bytes in and 3 out.
        std::memcpy(out, in, pixels * layout.bytes);
        return;
      }
      // Bytes written for each pixel, which may be fewer than are read: rgbx32 steps 4 in and 3
      // out.
      const std::size_t picks = std::size_t{layout.channels} * layout.depth / 8;
      for (std::size_t p = 0; p < pixels; ++p, in += layout.bytes, out += picks) {
        for (std::size_t k = 0; k < picks; ++k) out[k] = in[layout.pick[k]];
      }
      return;
    }
    case PixelKind::Packed: {
      const int channels = layout.channels;
      for (std::size_t p = 0; p < pixels; ++p, in += layout.bytes, out += channels) {
        const unsigned word = layout.bytes == 2 ? Word(in, layout.big) : in[0];
        for (int c = 0; c < channels; ++c) {
          // For rgb565le the bytes 00 F8 make the word 0xF800; red is 0xF800 >> 11 = 31, which the
          // table widens to 255, and green and blue are 0.
          out[c] = row.widen[c][(word >> layout.shift[c]) & ((1U << layout.bits[c]) - 1)];
        }
      }
      return;
    }
    case PixelKind::SubByte:
      ConvertSubByte(layout, row, in, out);
      return;
    case PixelKind::Deep: {
      const unsigned bits = layout.bits[0];
      const unsigned mask = (1U << bits) - 1;
      for (std::size_t p = 0; p < pixels; ++p, in += 2, out += 2) {
        const unsigned value = Word(in, layout.big) & mask;
        // WidenBits written out for one repeat: 10 bits are shifted up 6 and their top 6 fill the
        // gap, so 0x3FF becomes 0xFFC0 | 0x3F = 0xFFFF. At 12 bits the shifts are 4 and 8.
        PutBig16(out, value << (16 - bits) | value >> (2 * bits - 16));
      }
      return;
    }
    case PixelKind::Yuv:
      ConvertYuvRow(in, pixels, layout.pick, out);
      return;
    // Nothing is written to `out` for these layouts; their rows go through DemosaicRow.
    case PixelKind::Bayer:
      break;
  }
}

// Other kinds hold 0 here, which is also a real position, so check KindOf first.
unsigned BayerRed(PixelFormat format) { return LayoutOf(format).red; }

// A Bayer unit is one sample, so the unit's size is the sample's.
unsigned BayerSampleBytes(PixelFormat format) { return LayoutOf(format).bytes; }

// The value's width inside its word, not the word's: rggb12le gives 12 though a sample takes 2
// bytes.
unsigned BayerSampleBits(PixelFormat format) { return LayoutOf(format).bits[0]; }
