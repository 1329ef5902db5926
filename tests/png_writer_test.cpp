// The PNG encoder on its own: every picture PngImage can describe (bit
// depths 1 to 16, every colour type, palettes, transparency, significant
// bits), read back chunk by chunk, CRCs checked, and decoded by libpng to
// exactly its rows; the same bytes whatever the number of threads; the
// rows' and the writes' failures mid-stream.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <thread>
#include <zlib.h>

#include "decode_png.h"
#include "named_rows.h"
#include "png/png_image.h"
#include "test_files.h"

namespace {

struct Rows {
  const Bytes* pixels = nullptr;
  std::size_t row_bytes = 0;
  std::uint32_t next = 0;
  std::uint32_t fail_at = UINT32_MAX;
};

Failure NextRow(void* state, unsigned char* row) {
  auto& rows = *static_cast<Rows*>(state);
  if (rows.next == rows.fail_at) return PlainFailure(Fault::Read, "the rows' own failure");
  std::memcpy(row, rows.pixels->data() + std::size_t{rows.next} * rows.row_bytes, rows.row_bytes);
  ++rows.next;
  return {};
}

int ChannelsOf(PngColor color) {
  return color == PngColor::Rgb ? 3 : color == PngColor::Rgba ? 4 : color == PngColor::GrayAlpha ? 2 : 1;
}

// Smooth enough that every filter wins somewhere, noisy enough to make
// real work for deflate; palette indices stay below the palette's size.
// The bits of a row's last byte past its samples are 0, as they decode.
Bytes PictureRows(const PngImage& image, unsigned seed) {
  const std::size_t row_bytes = PngRowBytes(image);
  Bytes pixels(row_bytes * image.height);
  std::mt19937 random(seed);
  for (std::size_t r = 0; r < image.height; ++r) {
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const unsigned smooth = static_cast<unsigned>((r * 3 + i * (r % 4 + 1)) / 5);
      pixels[r * row_bytes + i] = static_cast<std::uint8_t>(random() % 8 == 0 ? random() : smooth);
    }
  }
  if (image.color == PngColor::Palette) {
    const int per_byte = 8 / image.bit_depth;
    for (std::uint8_t& byte : pixels) {
      unsigned packed = 0;
      for (int k = 0; k < per_byte; ++k) {
        packed = packed << image.bit_depth | static_cast<unsigned>(random() % image.palette_entries);
      }
      byte = static_cast<std::uint8_t>(packed);
    }
  }
  const std::size_t used =
      std::size_t{image.width} * static_cast<std::size_t>(image.bit_depth * ChannelsOf(image.color)) % 8;
  if (used != 0) {
    for (std::size_t r = 0; r < image.height; ++r) {
      pixels[r * row_bytes + row_bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - used));
    }
  }
  return pixels;
}

// The same rows with the unused bits of their last byte set, as a
// converter may leave them.
Bytes WithPadding(const PngImage& image, Bytes pixels) {
  const std::size_t row_bytes = PngRowBytes(image);
  const std::size_t used =
      std::size_t{image.width} * static_cast<std::size_t>(image.bit_depth * ChannelsOf(image.color)) % 8;
  if (used == 0) return pixels;
  for (std::size_t r = 0; r < image.height; ++r) {
    pixels[r * row_bytes + row_bytes - 1] |= static_cast<std::uint8_t>(0xFF >> used);
  }
  return pixels;
}

Bytes EncodeTo(const std::string& path, const PngImage& image, const Bytes& pixels, const PngEncoding& encoding,
               Failure& failure) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  Rows rows{&pixels, PngRowBytes(image)};
  failure = WritePng(image, PngRowSource{NextRow, &rows}, fd, encoding);
  EXPECT_EQ(close(fd), 0);
  return ReadFile(path);
}

std::uint32_t Get32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// The file's chunks in order, each CRC checked; empty when the file is not
// a well-formed sequence of chunks behind the signature.
std::vector<std::pair<std::string, Bytes>> Chunks(const Bytes& file) {
  static const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::pair<std::string, Bytes>> chunks;
  if (file.size() < 8 || !std::equal(signature.begin(), signature.end(), file.begin())) return {};
  for (std::size_t at = 8; at < file.size();) {
    if (file.size() - at < 12) return {};
    const std::uint32_t length = Get32(&file[at]);
    if (file.size() - at - 12 < length) return {};
    const uLong crc = crc32(0, &file[at + 4], 4 + length);
    if (crc != Get32(&file[at + 8 + length])) return {};
    chunks.emplace_back(std::string(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8),
                        Bytes(file.begin() + static_cast<long>(at) + 8,
                              file.begin() + static_cast<long>(at) + 8 + length));
    at += 12 + length;
  }
  return chunks;
}

// The header chunks' order and bodies, the IDATs one run, IEND last.
void ExpectChunks(const Bytes& file, const PngImage& image) {
  const auto chunks = Chunks(file);
  ASSERT_GE(chunks.size(), 3U);
  std::vector<std::string> header;
  std::size_t first_data = 0;
  while (first_data < chunks.size() && chunks[first_data].first != "IDAT") header.push_back(chunks[first_data++].first);
  std::vector<std::string> expected{"IHDR"};
  if (image.significant_bits_bytes > 0) expected.emplace_back("sBIT");
  if (image.palette_entries > 0) expected.emplace_back("PLTE");
  if (image.transparency_bytes > 0) expected.emplace_back("tRNS");
  EXPECT_EQ(header, expected);
  std::size_t last_data = first_data;
  while (last_data < chunks.size() && chunks[last_data].first == "IDAT") ++last_data;
  EXPECT_GT(last_data, first_data);
  ASSERT_EQ(last_data + 1, chunks.size());
  EXPECT_EQ(chunks.back().first, "IEND");
  EXPECT_TRUE(chunks.back().second.empty());
  for (const auto& [type, body] : chunks) {
    if (type == "sBIT") {
      EXPECT_EQ(body, Bytes(image.significant_bits, image.significant_bits + image.significant_bits_bytes));
    } else if (type == "PLTE") {
      EXPECT_EQ(body, Bytes(image.palette, image.palette + 3 * image.palette_entries));
    } else if (type == "tRNS") {
      EXPECT_EQ(body, Bytes(image.transparency, image.transparency + image.transparency_bytes));
    }
  }
}

bool HavePngcheck() { return access("/usr/bin/pngcheck", X_OK) == 0; }

// pngcheck's verdict on the file: 0 when it finds nothing wrong.
int Pngcheck(const std::string& path) {
  const std::string command = "/usr/bin/pngcheck -q '" + path + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());  // NOLINT(cert-env33-c): a test runs the checker
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
  const char* name;
  std::uint32_t width, height;
  int bit_depth;
  PngColor color;
  int palette_entries;
  Bytes transparency;
  Bytes significant_bits;
};

const Picture kPictures[] = {
    {"Gray1Odd", 13, 7, 1, PngColor::Gray, 0, {}, {}},
    {"Gray2OneRow", 37, 1, 2, PngColor::Gray, 0, {}, {}},
    {"Gray4", 9, 11, 4, PngColor::Gray, 0, {0, 5}, {}},
    {"Gray8OnePixel", 1, 1, 8, PngColor::Gray, 0, {}, {}},
    {"Gray16KeyAndBits", 17, 33, 16, PngColor::Gray, 0, {0x12, 0x34}, {12}},
    {"Rgb8Odd", 31, 17, 8, PngColor::Rgb, 0, {0, 1, 0, 2, 0, 3}, {5, 6, 5}},
    {"Rgb16", 7, 5, 16, PngColor::Rgb, 0, {}, {16, 16, 16}},
    {"Palette1", 19, 3, 1, PngColor::Palette, 2, {0x80}, {}},
    {"Palette2", 23, 9, 2, PngColor::Palette, 4, {}, {}},
    {"Palette4", 5, 13, 4, PngColor::Palette, 16, {0, 10, 20, 30, 40}, {4, 4, 4}},
    {"Palette8", 101, 7, 8, PngColor::Palette, 200, {1, 2, 3}, {}},
    {"GrayAlpha8", 3, 3, 8, PngColor::GrayAlpha, 0, {}, {7, 8}},
    {"GrayAlpha16", 8, 2, 16, PngColor::GrayAlpha, 0, {}, {}},
    {"Rgba8", 29, 31, 8, PngColor::Rgba, 0, {}, {8, 8, 8, 1}},
    {"Rgba16", 6, 6, 16, PngColor::Rgba, 0, {}, {}},
    // Many pieces, more than are in flight on two threads, and the
    // dictionary's rows reaching back over several pieces.
    {"Rgb8ManyPieces", 1000, 700, 8, PngColor::Rgb, 0, {}, {}},
    {"Gray8TallNarrow", 2, 65535, 8, PngColor::Gray, 0, {}, {}},
    {"Rgba16RowsWiderThanAPiece", 20000, 9, 16, PngColor::Rgba, 0, {}, {}},
};

PngImage ImageOf(const Picture& p) {
  PngImage image;
  image.width = p.width;
  image.height = p.height;
  image.bit_depth = p.bit_depth;
  image.color = p.color;
  image.palette_entries = p.palette_entries;
  for (int i = 0; i < 3 * p.palette_entries; ++i) image.palette[i] = static_cast<unsigned char>(i * 7 + 3);
  std::copy(p.transparency.begin(), p.transparency.end(), image.transparency);
  image.transparency_bytes = static_cast<int>(p.transparency.size());
  std::copy(p.significant_bits.begin(), p.significant_bits.end(), image.significant_bits);
  image.significant_bits_bytes = static_cast<int>(p.significant_bits.size());
  return image;
}

class PngPictures : public testing::TestWithParam<Picture> {
 protected:
  TempDir dir;
  std::string Path(const std::string& name) const { return (dir.path / name).string(); }
};

TEST_P(PngPictures, DecodeToTheirRowsOnAnyNumberOfThreads) {
  const PngImage image = ImageOf(GetParam());
  const Bytes pixels = PictureRows(image, image.width * 31 + image.height);
  Bytes first;
  for (const unsigned threads : {1U, 2U, 5U}) {
    Failure failure;
    // Bits past the samples are cleared, so they change nothing.
    const Bytes file = EncodeTo(Path("out.png"), image, threads == 2 ? WithPadding(image, pixels) : pixels,
                                PngEncoding{kDefaultPngEffort, threads}, failure);
    ASSERT_FALSE(failure) << threads;
    if (threads == 1) {
      first = file;
      ExpectChunks(file, image);
      const Decoded d = DecodePng(file);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.width, image.width);
      EXPECT_EQ(d.height, image.height);
      EXPECT_EQ(d.bit_depth, image.bit_depth);
      EXPECT_EQ(d.color_type, static_cast<int>(image.color));
      EXPECT_EQ(d.pixels, pixels);
      if (HavePngcheck()) {
        EXPECT_EQ(Pngcheck(Path("out.png")), 0);
      }
    } else {
      EXPECT_EQ(file, first) << "the same bytes on " << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PngPictures, testing::ValuesIn(kPictures), RowName());

class PngEncoder : public testing::Test {
 protected:
  TempDir dir;
  std::string Path(const std::string& name) const { return (dir.path / name).string(); }
  PngImage image = ImageOf(kPictures[15]);  // many pieces
  Bytes pixels = PictureRows(image, 5);
};

TEST_F(PngEncoder, EveryEffortDecodesToTheRows) {
  for (int effort = kFastestPng; effort <= kSmallestPng; ++effort) {
    Failure failure;
    const Bytes file = EncodeTo(Path("out.png"), image, pixels, PngEncoding{effort, 3}, failure);
    ASSERT_FALSE(failure) << effort;
    ExpectChunks(file, image);
    const Decoded d = DecodePng(file);
    ASSERT_TRUE(d.ok) << effort;
    EXPECT_EQ(d.pixels, pixels) << effort;
  }
}

TEST_F(PngEncoder, PassesPngcheck) {
  if (!HavePngcheck()) GTEST_SKIP() << "pngcheck is not installed (Debian: pngcheck)";
  for (int effort : {kFastestPng, 1, kDefaultPngEffort, kSmallestPng}) {
    Failure failure;
    EncodeTo(Path("out.png"), image, pixels, PngEncoding{effort, 4}, failure);
    ASSERT_FALSE(failure);
    EXPECT_EQ(Pngcheck(Path("out.png")), 0) << effort;
  }
}

// The rows stop mid-picture while the threads hold pieces: their failure is
// the picture's, and every thread has ended when it returns.
TEST_F(PngEncoder, ARowsFailureMidStreamIsThePictures) {
  for (const std::uint32_t at : {0U, 1U, 350U, 699U}) {
    const int fd = open(Path("out.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    Rows rows{&pixels, PngRowBytes(image)};
    rows.fail_at = at;
    const Failure failure = WritePng(image, PngRowSource{NextRow, &rows}, fd, PngEncoding{kDefaultPngEffort, 4});
    close(fd);
    EXPECT_EQ(failure.fault, Fault::Read) << at;
    EXPECT_STREQ(failure.step, "the rows' own failure") << at;
    EXPECT_EQ(rows.next, at) << "no row is asked for after the failure";
  }
}

// A pipe whose reader goes away after a part of the file: the write that
// follows fails, and its reason is the system's.
TEST_F(PngEncoder, AWriteFailureMidStreamKeepsItsReason) {
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread reader([&ends] {
    unsigned char buffer[4096];
    std::size_t got = 0;
    while (got < 300000) {
      const ssize_t n = read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(ends[0]);
  });
  Rows rows{&pixels, PngRowBytes(image)};
  const Failure failure = WritePng(image, PngRowSource{NextRow, &rows}, ends[1], PngEncoding{1, 4});
  reader.join();
  close(ends[1]);
  std::signal(SIGPIPE, old_handler);
  EXPECT_EQ(failure.fault, Fault::Write);
  EXPECT_EQ(failure.code, EPIPE);

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Rows again{&pixels, PngRowBytes(image)};
  const Failure no_room = WritePng(image, PngRowSource{NextRow, &again}, full, PngEncoding{1, 4});
  close(full);
  EXPECT_EQ(no_room.fault, Fault::Write);
  EXPECT_EQ(no_room.code, ENOSPC);
}

}  // namespace
