// Known containers' headers read by --guess: small files of each kind built
// here, whole and damaged.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "guess/guess.h"
#include "named_rows.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds image files in memory, passes them to GuessLayouts and checks whether the header is
// believed. The byte writers serve the format builders Bmp, Xwd, Tga and Text, which take their
// pixels from Rows. Guess offers the finished file as one span covering all of it. The first table
// holds sound files and the layout and command expected from their headers; the second holds
// damaged copies, for which no layout may name a container.
void Le16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v & 255));
  b.push_back(static_cast<unsigned char>(v >> 8 & 255));
}
// Low half first, so 0x01020304 is stored as 04 03 02 01.
void Le32(Bytes& b, std::uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
// High byte first, so 0x01020304 is stored as 01 02 03 04. The shift is signed because it ends the
// loop at -8.
void Be32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift & 255));
}
// Overwrites four bytes in little-endian order and does not grow the vector, so b must already
// reach at + 4.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>(v >> (8 * k) & 255);
}

// A smooth value from 0 to 255 for channel `c` of pixel (x, y).
unsigned char Level(int x, int y, int c) {
  // The waves add at most 60 + 50 to 128, so the result stays between 18 and 238 and the cast
  // cannot wrap. The channel shifts both phases, which makes the channels differ.
  const double v = 128 + 60 * std::sin(x / 5.0 + c) + 50 * std::cos(y / 7.0 - c * 2);
  return static_cast<unsigned char>(std::lround(v));
}

// Rows of `width` pixels of `bytes` bytes each, padded to `stride`; the
// fourth byte of a 4-byte pixel is `fourth`, or varies where it is negative.
Bytes Rows(int width, int height, int bytes, std::size_t stride, int fourth = 0) {
  Bytes out;
  for (int y = 0; y < height; ++y) {
    const std::size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < std::min(bytes, 3); ++c) out.push_back(Level(x, y, c));
      if (bytes == 4) out.push_back(fourth >= 0 ? static_cast<unsigned char>(fourth) : Level(x, y, 5));
    }
    // Pads the row with zeros: 37 pixels of 3 bytes are 111, so a stride of 112 adds one. A stride
    // shorter than the pixels would cut them off.
    out.resize(start + stride, 0);
  }
  return out;
}

// A BMP with a 40-, 108- or 124-byte header, BI_RGB or, with `masks`, BI_BITFIELDS.
Bytes Bmp(int width, int height, unsigned bits, unsigned dib, const std::vector<std::uint32_t>& masks,
          unsigned palette_entries, const Bytes& pixels) {
  Bytes b = {'B', 'M'};
  // Holds the place of the file size, which is known only at the end and patched in at offset 2.
  Le32(b, 0);
  Le32(b, 0);
  // After a 40-byte header the three masks are 12 extra bytes; the longer headers hold them within
  // their own size.
  const std::size_t extra = dib == 40 && !masks.empty() ? 12 : 0;
  // For example, 14 + 40 + 4 * 200 = 854 with a palette of 200 entries, and 14 + 40 + 12 = 66 with
  // masks.
  const std::size_t offset = 14 + dib + extra + 4 * palette_entries;
  Le32(b, static_cast<std::uint32_t>(offset));
  Le32(b, dib);
  Le32(b, static_cast<std::uint32_t>(width));
  // A negative height is stored in two's complement and means that the top row comes first.
  Le32(b, static_cast<std::uint32_t>(height));
  Le16(b, 1);
  Le16(b, bits);
  Le32(b, masks.empty() ? 0 : 3);
  // The fourth of these five fields is the number of palette colours in use.
  for (int i = 0; i < 5; ++i) Le32(b, i == 3 ? palette_entries : 0);
  // The masks start at byte 54, whether that is just after a 40-byte header or inside a longer
  // one.
  for (const std::uint32_t m : masks) Le32(b, m);
  // Fills the rest of a 108- or 124-byte header with zeros; a 40-byte header is already complete
  // here.
  b.resize(14 + dib + extra, 0);
  for (unsigned i = 0; i < palette_entries; ++i) {
    for (int c = 0; c < 3; ++c) b.push_back(static_cast<unsigned char>(i));
    b.push_back(0);
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

// An X server's XWD file: the 100-byte header, a name, `ncolors` colours.
Bytes Xwd(bool big_endian, int width, int height, unsigned depth, unsigned bits, unsigned stride,
          unsigned byte_order, std::uint32_t red, std::uint32_t green, std::uint32_t blue, unsigned ncolors,
          const Bytes& pixels) {
  const std::string name = "xwdump";
  // 100 + 6 + 1 = 107, counting the name's closing zero; the colours start there.
  const unsigned header_size = 100 + static_cast<unsigned>(name.size()) + 1;
  // Twenty-five fields of 4 bytes make the 100-byte header, so field n lies at byte 4 * n: the
  // stride at 48 and the second colour count at 76. The visual class is 3 (PseudoColor) for 8 bits
  // and 4 (TrueColor) otherwise.
  const std::uint32_t fields[25] = {header_size, 7, 2, depth, static_cast<std::uint32_t>(width),
                                    static_cast<std::uint32_t>(height), 0, byte_order, 32, byte_order, 32,
                                    bits, stride, bits == 8 ? 3U : 4U, red, green, blue, 8, ncolors, ncolors,
                                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0, 0, 0};
  Bytes b;
  // big_endian sets the order of the header alone; the order of the pixel bytes is stated
  // separately by the byte_order field.
  for (const std::uint32_t f : fields) big_endian ? Be32(b, f) : Le32(b, f);
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(0);
  // A colour takes 12 bytes, so 16 of them move the pixels from 107 to 299 and 256 of them to
  // 3179.
  b.resize(b.size() + 12 * ncolors, 0);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// A TGA: its 18-byte header, an ID, a colour map of 32- or 24-bit entries, the pixels, a footer.
Bytes Tga(unsigned type, int width, int height, unsigned bits, unsigned descriptor, unsigned map_entries,
          bool footer, const Bytes& pixels, unsigned map_bits = 32) {
  // The leading 3 is the length of the ID that follows the 18-byte header, so pixels without a
  // colour map start at 21.
  Bytes b = {3, static_cast<unsigned char>(map_entries > 0 ? 1 : 0), static_cast<unsigned char>(type)};
  Le16(b, 0);
  Le16(b, map_entries);
  b.push_back(static_cast<unsigned char>(map_entries > 0 ? map_bits : 0));
  Le16(b, 0);
  Le16(b, 0);
  Le16(b, static_cast<unsigned>(width));
  Le16(b, static_cast<unsigned>(height));
  b.push_back(static_cast<unsigned char>(bits));
  // Bit 0x20 says that the top row comes first; without it the image is stored from the bottom and
  // needs --flip.
  b.push_back(static_cast<unsigned char>(descriptor));
  b.insert(b.end(), {'I', 'D', '!'});
  // 100 entries take 400 bytes at 32 bits and 300 at 24, which puts the pixels at 421 or 321.
  for (unsigned i = 0; i < map_bits / 8 * map_entries; ++i) b.push_back(static_cast<unsigned char>(i / 4));
  b.insert(b.end(), pixels.begin(), pixels.end());
  if (footer) {
    Le32(b, 0);
    Le32(b, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    // sizeof counts the closing zero, which belongs to the signature: 8 + 18 = 26 bytes of footer.
    b.insert(b.end(), signature, signature + sizeof signature);
  }
  return b;
}

// The pixels follow the header text directly, so the text's length is the expected skip.
Bytes Text(const std::string& text, const Bytes& pixels) {
  Bytes b(text.begin(), text.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// The single span starts at offset 0 and holds the entire file, so the result does not depend on
// which parts were sampled.
std::vector<RowLayout> Guess(const Bytes& bytes) {
  const SampledSpan whole{0, bytes};
  return GuessLayouts(bytes.size(), std::span<const SampledSpan>(&whole, 1));
}

// ScreenWidth is the length of a row in bytes, padding included, not a count of pixels.
struct Stated {
  const char* name;
  Bytes file;
  const char* container;
  std::uint32_t ScreenWidth;
  std::uint64_t skip;
  std::uint64_t rows;
  std::string call;  // the suggested cut, of a source named FILE
};

// Defined above the tables because objects at namespace scope in one file are initialised in
// order, and the builders read it while kStated is being filled.
const std::vector<std::uint32_t> kNoMasks;

// The last three numbers of a call are the row length, the bytes kept of it and the rows: 112 111
// 20 drops one byte of padding. The 16-bit PGM is 20 pixels wide and borrows rows of 40 single
// bytes, since 20 x 2 is also 40.
const Stated kStated[] = {
    // 37 pixels of 3 bytes: 111 bytes, padded to 112; bottom first.
    {"Bmp24BottomUp", Bmp(37, 20, 24, 40, kNoMasks, 0, Rows(37, 20, 3, 112)), "BMP", 112, 54, 20,
     "velkris --skip=54 --flip --png --pixel=bgr24 whole.png FILE 112 111 20"},
    {"Bmp24TopDownV5", Bmp(37, -20, 24, 124, kNoMasks, 0, Rows(37, 20, 3, 112)), "BMP", 112, 138, 20,
     "velkris --skip=138 --png --pixel=bgr24 whole.png FILE 112 111 20"},
    {"Bmp8WithItsPalette", Bmp(50, 30, 8, 40, kNoMasks, 200, Rows(50, 30, 1, 52)), "BMP", 52, 854, 30,
     "velkris --skip=854 --flip --png --palette=FILE --palette-offset=54 --palette-layout=bgrx "
     "--palette-entries=200 whole.png FILE 52 50 30"},
    {"Bmp565Bitfields", Bmp(30, 20, 16, 40, {0xF800, 0x07E0, 0x001F}, 0, Rows(30, 20, 2, 60)), "BMP", 60, 66, 20,
     "velkris --skip=66 --flip --png --pixel=rgb565le whole.png FILE 60 60 20"},
    {"Bmp16IsFiveBitsAChannel", Bmp(30, 20, 16, 40, kNoMasks, 0, Rows(30, 20, 2, 60)), "BMP", 60, 54, 20,
     "velkris --skip=54 --flip --png --pixel=xrgb1555le whole.png FILE 60 60 20"},
    // The alpha mask of a V5 header over alpha bytes of one value: padding.
    {"Bmp32ConstantAlphaIsPadding",
     Bmp(30, 20, 32, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, Rows(30, 20, 4, 120, 255)), "BMP", 120, 138, 20,
     "velkris --skip=138 --flip --png --pixel=bgrx32 whole.png FILE 120 120 20"},
    {"Bmp32VaryingAlphaIsAlpha",
     Bmp(30, 20, 32, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, Rows(30, 20, 4, 120, -1)), "BMP", 120, 138, 20,
     "velkris --skip=138 --flip --png --pixel=bgra32 whole.png FILE 120 120 20"},
    {"Bmp32MasksInRgbOrder",
     Bmp(30, 20, 32, 108, {0xFF, 0xFF00, 0xFF0000, 0}, 0, Rows(30, 20, 4, 120, 0)), "BMP", 120, 122, 20,
     "velkris --skip=122 --flip --png --pixel=rgbx32 whole.png FILE 120 120 20"},
    // An X server's 24-bit screen: 32 bits a pixel, B G R X in memory.
    {"XwdLsbFirst32", Xwd(false, 40, 30, 24, 32, 160, 0, 0xFF0000, 0xFF00, 0xFF, 0, Rows(40, 30, 4, 160)), "XWD",
     160, 107, 30, "velkris --skip=107 --png --pixel=bgrx32 whole.png FILE 160 160 30"},
    {"XwdMsbFirst32", Xwd(true, 40, 30, 24, 32, 160, 1, 0xFF0000, 0xFF00, 0xFF, 0, Rows(40, 30, 4, 160)), "XWD",
     160, 107, 30, "velkris --skip=107 --png --pixel=xrgb32 whole.png FILE 160 160 30"},
    // Rows padded past the pixels, and a colormap before them.
    {"XwdMsbFirst16Padded", Xwd(true, 30, 20, 16, 16, 64, 1, 0xF800, 0x07E0, 0x1F, 16, Rows(30, 20, 2, 64)), "XWD",
     64, 107 + 192, 20, "velkris --skip=299 --png --pixel=rgb565be whole.png FILE 64 60 20"},
    {"Xwd8WithColormap", Xwd(false, 50, 20, 8, 8, 52, 0, 0, 0, 0, 256, Rows(50, 20, 1, 52)), "XWD", 52,
     107 + 3072, 20, "velkris --skip=3179 --png whole.png FILE 52 50 20"},
    {"TgaBottomUpWithFooter", Tga(2, 33, 20, 24, 0, 0, true, Rows(33, 20, 3, 99)), "TGA", 99, 21, 20,
     "velkris --skip=21 --flip --png --pixel=bgr24 whole.png FILE 99 99 20"},
    {"TgaTopDownNoFooter", Tga(2, 33, 20, 24, 0x20, 0, false, Rows(33, 20, 3, 99)), "TGA", 99, 21, 20,
     "velkris --skip=21 --png --pixel=bgr24 whole.png FILE 99 99 20"},
    {"TgaColourMapped", Tga(1, 40, 20, 8, 0, 100, true, Rows(40, 20, 1, 40)), "TGA", 40, 421, 20,
     "velkris --skip=421 --flip --png --palette=FILE --palette-offset=21 --palette-layout=bgrx "
     "--palette-entries=100 whole.png FILE 40 40 20"},
    {"TgaColourMapOfBgrTriples", Tga(1, 40, 20, 8, 0x20, 100, false, Rows(40, 20, 1, 40), 24), "TGA", 40, 321, 20,
     "velkris --skip=321 --png --palette=FILE --palette-offset=21 --palette-layout=bgr "
     "--palette-entries=100 whole.png FILE 40 40 20"},
    {"TgaGray", Tga(3, 40, 20, 8, 0x20, 0, false, Rows(40, 20, 1, 40)), "TGA", 40, 21, 20,
     "velkris --skip=21 --png whole.png FILE 40 40 20"},
    {"PgmWithAComment", Text("P5\n# made here\n40 20\n255\n", Rows(40, 20, 1, 40)), "PGM", 40, 25, 20,
     "velkris --skip=25 --png whole.png FILE 40 40 20"},
    {"Pgm16BitsBigEndian", Text("P5 20 20 65535\n", Rows(40, 20, 1, 40)), "PGM", 40, 15, 20,
     "velkris --skip=15 --png --pixel=gray16be whole.png FILE 40 40 20"},
    {"Ppm", Text("P6\n30 20\n255\n", Rows(30, 20, 3, 90)), "PPM", 90, 13, 20,
     "velkris --skip=13 --png --pixel=rgb24 whole.png FILE 90 90 20"},
};

class StatedLayouts : public testing::TestWithParam<Stated> {};

TEST_P(StatedLayouts, ComeFirstFromTheHeaderAndAreCutUpright) {
  const Stated& c = GetParam();
  const std::vector<RowLayout> layouts = Guess(c.file);
  ASSERT_FALSE(layouts.empty());
  const RowLayout& first = layouts.front();
  // Has to stop the test here, because the checks below compare the container as a string.
  ASSERT_NE(first.container, nullptr);
  EXPECT_STREQ(first.container, c.container);
  EXPECT_EQ(first.ScreenWidth, c.ScreenWidth);
  EXPECT_EQ(first.skip, c.skip);
  EXPECT_EQ(first.rows, c.rows);
  EXPECT_EQ(WholeImageCommand(first, "FILE"), c.call);
  EXPECT_NE(DescribeLayout(first).find(std::string(" header=") + c.container), std::string::npos);
  // The header may account for the first layout only; the guesses after it name no container and
  // come in falling or equal confidence.
  for (std::size_t i = 1; i < layouts.size(); ++i) {
    EXPECT_EQ(layouts[i].container, nullptr);
    EXPECT_LE(layouts[i].confidence, layouts[i - 1].confidence);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StatedLayouts, testing::ValuesIn(kStated), RowName());

// Headers whose fields do not fit the file: none of them is taken.
struct Damaged {
  const char* name;
  Bytes file;
};

// Takes its file by value, so kBmp and kXwd stay whole for the other rows.
Bytes Patched(Bytes b, std::size_t at, std::uint32_t v) {
  Put32(b, at, v);
  return b;
}

Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

// Sound files that the damaged rows are derived from; they must stand above kDamaged, which copies
// them while it is initialised.
const Bytes kBmp = Bmp(37, 200, 24, 40, kNoMasks, 0, Rows(37, 200, 3, 112));
const Bytes kXwd = Xwd(false, 40, 150, 24, 32, 160, 0, 0xFF0000, 0xFF00, 0xFF, 0, Rows(40, 150, 4, 160));

// In a BMP, byte 10 holds the pixel offset, 18 the width and 22 the height. Cutting 200 bytes
// removes more than one row of 112, and a stride of 120 is less than 40 x 4 = 160. Several values
// are meant to wrap in 32 bits: 0xFFFFFFFF colours of 12 bytes would come to 0xFFFFFFF4. The
// twenty nines do not fit even 64 bits.
const Damaged kDamaged[] = {
    {"BmpRowsPastTheEnd", Cut(kBmp, kBmp.size() - 200)},
    {"BmpHeightOverflowing", Patched(kBmp, 22, 0x7FFFFFFF)},
    {"BmpWidthOverflowing", Patched(kBmp, 18, 0x7FFFFFFF)},
    {"BmpPixelsBeforeTheHeader", Patched(kBmp, 10, 20)},
    {"BmpOffsetPastTheEnd", Patched(kBmp, 10, 0xFFFFFFF0)},
    {"XwdStrideShorterThanARow", Patched(kXwd, 48, 120)},
    {"XwdColoursPastTheEnd", Patched(kXwd, 76, 0xFFFFFFFF)},
    {"XwdHeaderPastTheEnd", Patched(kXwd, 0, 0xFFFFFF00)},
    {"XwdStrideOverflowing", Patched(kXwd, 48, 0xFFFFFFFF)},
    {"PgmTallerThanTheFile", Text("P5 40 400 255\n", Rows(40, 200, 1, 40))},
    {"PgmHugeSides", Text("P5 99999999999999999999 2 255\n", Rows(40, 200, 1, 40))},
};

class DamagedHeaders : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedHeaders, AreNotTakenAndTheRowsDecide) {
  const std::vector<RowLayout> layouts = Guess(GetParam().file);
  // An empty list passes as well; what matters is that no layout claims a container.
  for (const RowLayout& layout : layouts) EXPECT_EQ(layout.container, nullptr) << DescribeLayout(layout);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedHeaders, testing::ValuesIn(kDamaged), RowName());

TEST(StatedLayouts, ABmpOfRunLengthsHasNoRows) {
  // Run-length rows vary in size, so no single ScreenWidth fits them, and not even a layout
  // guessed from the bytes may be offered. The compression field lies at 14 + 16 = 30.
  Bytes rle = Bmp(37, 200, 8, 40, kNoMasks, 256, Rows(37, 200, 1, 40));
  Put32(rle, 30, 1);  // BI_RLE8
  EXPECT_TRUE(Guess(rle).empty());
}

}  // namespace
