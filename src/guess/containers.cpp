// The layouts that known containers state in their headers. Every field is
// read within the head's bytes and checked before it counts: a header that
// does not fit the file is no evidence at all, and the search decides.

#include "guess/containers.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "guess/lags.h"
#include "guess/pixel_size.h"

namespace {

// Rows wider than this the classic counts cannot name.
constexpr std::uint64_t kMaxStride = 65535;
// Pictures larger than this on either side are taken for damaged headers.
constexpr std::uint64_t kMaxSide = std::uint64_t{1} << 24;

struct Reader {
  std::span<const unsigned char> bytes;
  bool big_endian = false;

  bool Has(std::uint64_t at, std::uint64_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
  std::uint32_t U8(std::uint64_t at) const { return Has(at, 1) ? bytes[at] : 0; }
  std::uint32_t U16(std::uint64_t at) const {
    if (!Has(at, 2)) return 0;
    return big_endian ? (std::uint32_t{bytes[at]} << 8 | bytes[at + 1])
                      : (std::uint32_t{bytes[at + 1]} << 8 | bytes[at]);
  }
  std::uint32_t U32(std::uint64_t at) const {
    if (!Has(at, 4)) return 0;
    return big_endian ? (U16(at) << 16 | U16(at + 2)) : (U16(at + 2) << 16 | U16(at));
  }
};

// The rows of `height` rows of `stride` bytes, `cut_width` of them pixels,
// after `skip` bytes: whether they lie inside the file.
bool Fits(std::uint64_t size, std::uint64_t skip, std::uint64_t stride, std::uint64_t cut_width,
          std::uint64_t height) {
  if (stride == 0 || stride > kMaxStride || cut_width == 0 || cut_width > stride) return false;
  if (height == 0 || height > kMaxSide || skip > size) return false;
  // Every value is far below 2^64 here: stride < 2^16, height <= 2^24.
  return (height - 1) * stride + cut_width <= size - skip;
}

// The --pixel name of a 4-byte pixel whose bytes, in memory order, hold the
// channels of `letters` ("bgrx", "rgba"...); nullptr for one it has none for.
const char* FourByteName(const std::string& letters) {
  static constexpr const char* kNames[] = {"rgbx32", "bgrx32", "xrgb32", "xbgr32",
                                           "rgba32", "bgra32", "argb32", "abgr32"};
  for (const char* name : kNames) {
    if (letters == std::string(name, 4)) return name;
  }
  return nullptr;
}

// The letters of a pixel's bytes in memory order from its channels' masks
// over a `bytes`-byte value stored little- or big-endian: each channel a
// whole byte, or none.
std::string ByteLetters(unsigned bytes, bool big_endian, const std::uint32_t (&masks)[4]) {
  static constexpr char kLetters[] = {'r', 'g', 'b', 'a'};
  std::string letters(bytes, 'x');
  for (std::size_t c = 0; c < 4; ++c) {
    for (unsigned k = 0; k < bytes; ++k) {
      if (masks[c] != std::uint32_t{0xFF} << (8 * k)) continue;
      letters[big_endian ? bytes - 1 - k : k] = kLetters[c];
    }
  }
  return letters;
}

// The --pixel name of a pixel of `bits` whose channels have `masks`
// (red, green, blue, alpha) in a value stored little- or big-endian; nullptr
// for one no --pixel name shows.
const char* MaskedFormat(unsigned bits, bool big_endian, const std::uint32_t (&masks)[4]) {
  const auto is = [&masks](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return masks[0] == r && masks[1] == g && masks[2] == b;
  };
  switch (bits) {
    case 16:
      if (is(0xF800, 0x07E0, 0x001F)) return big_endian ? "rgb565be" : "rgb565le";
      if (is(0x001F, 0x07E0, 0xF800) && !big_endian) return "bgr565le";
      if (is(0x7C00, 0x03E0, 0x001F) && !big_endian) return "xrgb1555le";
      return nullptr;
    case 24: {
      const std::string letters = ByteLetters(3, big_endian, masks);
      if (letters == "rgb") return "rgb24";
      if (letters == "bgr") return "bgr24";
      return nullptr;
    }
    case 32:
      return FourByteName(ByteLetters(4, big_endian, masks));
    default:
      return nullptr;
  }
}

// Fills in the layout that a header states. A format no --pixel name shows
// is cut as bytes.
void SetLayout(RowLayout& layout, const char* container, std::uint64_t skip, std::uint64_t stride,
               std::uint64_t cut_width, std::uint64_t height, unsigned bits, const char* format) {
  layout.container = container;
  layout.skip = skip;
  layout.ScreenWidth = static_cast<std::uint32_t>(stride);
  layout.cut_width = cut_width;
  layout.rows = height;
  layout.confidence = 1.0;
  if (format != nullptr && bits % 8 == 0) {
    layout.pixel = bits / 8;
    layout.format = format;
  } else {
    layout.pixel = 1;
    layout.format = "gray8";
  }
}

// A 4-byte pixel's alpha that stays the same all over the picture, or is 0
// over most of it, is a padding byte: as alpha it would hide the picture
// or say nothing.
void AlphaOnlyWhereItVaries(std::span<const SampledSpan> spans, RowLayout& layout) {
  if (layout.pixel != 4) return;
  const char* const at = std::strchr(layout.format, 'a');
  if (at == nullptr) return;
  const auto column = static_cast<unsigned>(at - layout.format);
  if (!ByteIsPadding(spans, layout, column, false)) return;
  std::string letters(layout.format, 4);
  letters[column] = 'x';
  if (const char* name = FourByteName(letters)) layout.format = name;
}

// XWD, as X servers and xwd write it: a header of 25 32-bit fields in the
// writer's byte order (file_version 7), the window's name up to
// header_size, ncolors 12-byte colours, then the pixmap.
bool ReadXwd(const Reader& head, std::uint64_t size, RowLayout& layout) {
  Reader r = head;
  constexpr std::uint64_t kFields = 100;
  if (!r.Has(0, kFields)) return false;
  r.big_endian = true;
  if (r.U32(4) != 7) r.big_endian = false;
  if (r.U32(4) != 7) return false;
  const std::uint64_t header_size = r.U32(0);
  const std::uint32_t pixmap_format = r.U32(8);
  const std::uint64_t width = r.U32(16);
  const std::uint64_t height = r.U32(20);
  const std::uint64_t xoffset = r.U32(24);
  const std::uint32_t byte_order = r.U32(28);
  const unsigned bits = r.U32(44);
  const std::uint64_t stride = r.U32(48);
  const std::uint32_t visual_class = r.U32(52);
  const std::uint32_t masks[4] = {r.U32(56), r.U32(60), r.U32(64), 0};
  const std::uint64_t ncolors = r.U32(76);
  constexpr std::uint32_t kZPixmap = 2;
  if (header_size < kFields || header_size > size || pixmap_format != kZPixmap || byte_order > 1) return false;
  if (bits == 0 || bits > 32 || width == 0 || width > kMaxSide || xoffset != 0 || ncolors > 65536) return false;
  const std::uint64_t skip = header_size + 12 * ncolors;
  const std::uint64_t cut_width = (width * bits + 7) / 8;
  if (!Fits(size, skip, stride, cut_width, height)) return false;
  // Gray and colour-mapped visuals (0 to 3) hold indices; the colours are
  // the masks' (TrueColor 4, DirectColor 5).
  constexpr std::uint32_t kTrueColor = 4;
  const char* format = nullptr;
  if (bits == 8) {
    format = "gray8";
  } else if (visual_class >= kTrueColor) {
    format = MaskedFormat(bits, byte_order == 1, masks);
  }
  SetLayout(layout, "XWD", skip, stride, cut_width, height, bits, format);
  return true;
}

// BMP: a 14-byte file header ("BM", the pixels' offset at 10), then a DIB
// header of its own length: 12 (OS/2 1.x, 16-bit sides), 16 or 64 (OS/2
// 2.x), 40 (Windows 3, masks after it for BI_BITFIELDS), 52 and 56 (with
// the masks), 108 and 124 (V4, V5). Rows are padded to 4 bytes, bottom
// first unless the height is negative.
Container ReadBmp(const Reader& head, std::uint64_t size, RowLayout& layout) {
  const Reader& r = head;
  constexpr std::uint64_t kFileHeader = 14;
  if (!r.Has(0, kFileHeader + 16) || r.U8(0) != 'B' || r.U8(1) != 'M') return Container::Unknown;
  const std::uint64_t offset = r.U32(10);
  const std::uint64_t dib = r.U32(14);
  std::uint64_t width = 0;
  std::int64_t height = 0;
  unsigned bits = 0;
  std::uint32_t compression = 0;
  std::uint64_t used = 0;
  if (dib == 12) {
    width = r.U16(18);
    height = r.U16(20);
    bits = r.U16(24);
  } else if (dib == 16 || dib == 40 || dib == 52 || dib == 56 || dib == 64 || dib == 108 || dib == 124) {
    if (!r.Has(kFileHeader, dib)) return Container::Unknown;
    const std::uint32_t w = r.U32(18);
    const std::uint32_t h = r.U32(22);
    if (w >= 0x80000000U) return Container::Unknown;
    width = w;
    height = h >= 0x80000000U ? -static_cast<std::int64_t>(~h) - 1 : static_cast<std::int64_t>(h);
    bits = r.U16(28);
    if (dib >= 40) {
      compression = r.U32(30);
      used = r.U32(46);
    }
  } else {
    return Container::Unknown;
  }
  constexpr std::uint32_t kRgb = 0;
  constexpr std::uint32_t kBitfields = 3;
  constexpr std::uint32_t kAlphaBitfields = 6;
  // OS/2 2.x's compression 3 is Huffman coding, not masks.
  const bool masked = dib != 64 && (compression == kBitfields || compression == kAlphaBitfields);
  // Run lengths (1, 2), JPEG (4) and PNG (5) hold no rows to cut.
  constexpr std::uint32_t kLastCompressed = 5;
  if (compression != kRgb && !masked) {
    const bool inside = offset >= kFileHeader + dib && offset < size;
    return compression <= kLastCompressed && inside && dib != 64 ? Container::Compressed : Container::Unknown;
  }
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return Container::Unknown;
  if (masked && bits != 16 && bits != 32) return Container::Unknown;
  // Masks in the header from 52 bytes on, else just after it.
  std::uint64_t masks_at = kFileHeader + 40;
  std::uint64_t palette_at = kFileHeader + dib;
  if (masked && dib == 40) palette_at += compression == kAlphaBitfields ? 16 : 12;
  std::uint32_t masks[4] = {};
  if (masked) {
    if (!r.Has(masks_at, 12)) return Container::Unknown;
    masks[0] = r.U32(masks_at);
    masks[1] = r.U32(masks_at + 4);
    masks[2] = r.U32(masks_at + 8);
    const bool has_alpha = dib >= 56 || compression == kAlphaBitfields;
    if (has_alpha && r.Has(masks_at + 12, 4)) masks[3] = r.U32(masks_at + 12);
  } else if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;  // and no alpha: BI_RGB's fourth byte is padding
  }
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  if (width == 0 || width > kMaxSide) return Container::Unknown;
  const std::uint64_t cut_width = (width * bits + 7) / 8;
  const std::uint64_t stride = (width * bits + 31) / 32 * 4;
  if (!Fits(size, offset, stride, cut_width, rows) || offset < palette_at) return Container::Unknown;
  const char* format = bits == 8 ? "gray8" : MaskedFormat(bits, false, masks);
  SetLayout(layout, "BMP", offset, stride, cut_width, rows, bits, format);
  layout.flip = height > 0;
  if (bits == 8) {
    // OS/2 1.x's colours are BGR triples, Windows' BGR and an unused byte.
    const std::uint64_t entry = dib == 12 ? 3 : 4;
    std::uint64_t entries = used == 0 || used > 256 ? 256 : used;
    entries = std::min(entries, (offset - palette_at) / entry);
    if (entries > 0) {
      layout.palette_offset = palette_at;
      layout.palette_layout = dib == 12 ? "bgr" : "bgrx";
      layout.palette_entries = static_cast<unsigned>(entries);
    }
  }
  return Container::Rows;
}

// TGA: an 18-byte header, an ID of its own length, the colour map, then
// uncompressed pixels (types 1, 2, 3), bottom first unless the descriptor's
// bit 5 says top; any footer after the pixels does not matter.
bool ReadTga(const Reader& head, std::uint64_t size, RowLayout& layout) {
  const Reader& r = head;
  constexpr std::uint64_t kHeader = 18;
  if (!r.Has(0, kHeader)) return false;
  const std::uint64_t id_length = r.U8(0);
  const std::uint32_t map_type = r.U8(1);
  const std::uint32_t type = r.U8(2);
  const std::uint64_t map_first = r.U16(3);
  const std::uint64_t map_length = r.U16(5);
  const unsigned map_bits = r.U8(7);
  const std::uint64_t width = r.U16(12);
  const std::uint64_t height = r.U16(14);
  const unsigned bits = r.U8(16);
  const std::uint32_t descriptor = r.U8(17);
  constexpr std::uint32_t kMapped = 1;
  constexpr std::uint32_t kTrue = 2;
  constexpr std::uint32_t kGray = 3;
  // TGA has no magic number: its header must be consistent throughout.
  if (map_type > 1 || (type != kMapped && type != kTrue && type != kGray)) return false;
  if ((type == kMapped) != (map_type == 1) || (descriptor & 0xC0) != 0) return false;
  if (map_type == 1 && map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return false;
  if (map_type == 0 && (map_first != 0 || map_length != 0 || map_bits != 0)) return false;
  if (type == kMapped && bits != 8) return false;
  if (type == kGray && bits != 8 && bits != 16) return false;
  if (type == kTrue && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
  const std::uint64_t map_bytes = map_length * ((map_bits + 7) / 8);
  const std::uint64_t skip = kHeader + id_length + map_bytes;
  const unsigned stored_bits = bits == 15 ? 16 : bits;
  const std::uint64_t stride = width * (stored_bits / 8);
  if (!Fits(size, skip, stride, stride, height)) return false;
  const char* format = nullptr;
  switch (stored_bits) {
    case 8:
      format = "gray8";
      break;
    case 16:
      format = type == kGray ? "gray16le" : "xrgb1555le";
      break;
    case 24:
      format = "bgr24";
      break;
    default:
      format = (descriptor & 0x0F) == 8 ? "bgra32" : "bgrx32";
  }
  SetLayout(layout, "TGA", skip, stride, stride, height, stored_bits, format);
  layout.flip = (descriptor & 0x20) == 0;
  if (type == kMapped && (map_bits == 24 || map_bits == 32) && map_first < map_length) {
    // Index i is entry i - map_first: the palette starts that many entries
    // before the map, which only a first entry of 0 allows. Entries are
    // stored as the pixels are: blue first.
    if (map_first == 0) {
      layout.palette_offset = kHeader + id_length;
      layout.palette_layout = map_bits == 32 ? "bgrx" : "bgr";
      layout.palette_entries = static_cast<unsigned>(std::min<std::uint64_t>(map_length, 256));
    }
  }
  return true;
}

// Binary Netpbm: "P5" (gray) or "P6" (RGB), the width, height and largest
// value as decimal numbers between white space and comments, one white
// space byte, then rows of 1 or, past 255, 2 big-endian bytes a sample.
bool ReadNetpbm(const Reader& head, std::uint64_t size, RowLayout& layout) {
  const Reader& r = head;
  if (!r.Has(0, 3) || r.U8(0) != 'P' || (r.U8(1) != '5' && r.U8(1) != '6')) return false;
  const bool rgb = r.U8(1) == '6';
  std::uint64_t at = 2;
  std::uint64_t fields[3] = {};
  const auto space = [](std::uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  for (std::uint64_t& field : fields) {
    // White space and comments, of which there must be some.
    const std::uint64_t before = at;
    while (r.Has(at, 1) && (space(r.U8(at)) || r.U8(at) == '#')) {
      if (r.U8(at) == '#') {
        while (r.Has(at, 1) && r.U8(at) != '\n' && r.U8(at) != '\r') ++at;
      } else {
        ++at;
      }
    }
    if (at == before || !r.Has(at, 1) || r.U8(at) < '0' || r.U8(at) > '9') return false;
    for (; r.Has(at, 1) && r.U8(at) >= '0' && r.U8(at) <= '9'; ++at) {
      field = field * 10 + (r.U8(at) - '0');
      if (field > kMaxSide) return false;
    }
  }
  if (!r.Has(at, 1) || !space(r.U8(at))) return false;
  const std::uint64_t skip = at + 1;
  const std::uint64_t width = fields[0];
  const std::uint64_t height = fields[1];
  const std::uint64_t maximum = fields[2];
  if (width == 0 || maximum == 0 || maximum > 65535) return false;
  const unsigned sample = maximum > 255 ? 2 : 1;
  const unsigned channels = rgb ? 3 : 1;
  const std::uint64_t stride = width * sample * channels;
  if (!Fits(size, skip, stride, stride, height)) return false;
  const char* format = nullptr;
  if (!rgb) format = sample == 2 ? "gray16be" : "gray8";
  if (rgb && sample == 1) format = "rgb24";
  SetLayout(layout, rgb ? "PPM" : "PGM", skip, stride, stride, height, sample * channels * 8, format);
  if (rgb && sample == 2) {
    // No --pixel name takes 48-bit RGB: its samples are shown as 16-bit gray.
    layout.pixel = 2;
    layout.format = "gray16be";
  }
  return true;
}

}  // namespace

namespace {

// Whether the head is a zlib or gzip stream: its two or three bytes of
// header, and bytes after them that inflate without an error. A raw dump
// may start with the header's bytes by chance, but its pixels are no valid
// deflate stream for long, and a small stream's repeats look like rows.
bool IsDeflateStream(const std::vector<unsigned char>& b) {
  constexpr std::size_t kLeast = 16;
  constexpr std::size_t kLooked = 4096;
  if (b.size() < kLeast) return false;
  const bool gzip = b[0] == 0x1f && b[1] == 0x8b && b[2] == 8;
  const bool zlib = (b[0] & 0x0f) == 8 && (b[0] >> 4) <= 7 && (b[1] & 0x20) == 0 && (b[0] * 256 + b[1]) % 31 == 0;
  if (!gzip && !zlib) return false;
  z_stream stream{};
  if (inflateInit2(&stream, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) return false;
  std::vector<unsigned char> out(std::size_t{1} << 16);
  const std::size_t looked = std::min(b.size(), kLooked);
  stream.next_in = const_cast<unsigned char*>(b.data());
  stream.avail_in = static_cast<uInt>(looked);
  int status = Z_OK;
  // Each round fills the output or takes all the input; 4 KiB inflate to
  // at most about 4 MiB.
  for (int round = 0; round < 128 && status == Z_OK && stream.avail_in > 0; ++round) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_BUF_ERROR) status = Z_OK;  // output full: room again on the next round
  }
  inflateEnd(&stream);
  return status == Z_OK || status == Z_STREAM_END;
}

}  // namespace

Container ReadContainer(std::span<const SampledSpan> spans, std::uint64_t size, RowLayout& layout) {
  if (spans.empty() || spans.front().offset != 0) return Container::Unknown;
  if (IsDeflateStream(spans.front().bytes)) return Container::Compressed;
  const Reader head{spans.front().bytes, false};
  RowLayout found;
  Container container = ReadXwd(head, size, found) ? Container::Rows : ReadBmp(head, size, found);
  if (container == Container::Unknown && (ReadNetpbm(head, size, found) || ReadTga(head, size, found))) {
    container = Container::Rows;
  }
  if (container != Container::Rows) return container;
  AlphaOnlyWhereItVaries(spans, found);
  layout = found;
  return container;
}
