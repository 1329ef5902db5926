// The PNG encoder: its chunks written here around zlib, the rows filtered
// and deflated in pieces over the cores, as pigz spreads gzip. Each piece
// is deflated on its own with the 32 KiB of filtered rows before it as its
// dictionary and ends on a byte boundary (a sync flush; the last ends the
// stream), so that the pieces, written in order as IDAT chunks, are one
// ordinary zlib stream, its Adler-32 combined from theirs. A worker filters
// the rows before its piece again for that dictionary, so that no piece
// waits for another; memory holds only the pieces in flight.

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "png/png_filter.h"
#include "png/png_image.h"
#include "system/cores.h"
#include "system/file_io.h"

namespace {

// Filtered bytes a piece aims at: large enough that the dictionary's rows,
// filtered twice, and each piece's flush cost little, small enough to keep
// every core busy on a few MiB.
constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;
constexpr std::size_t kWindow = 32768;  // deflate's, and so a dictionary's, reach
// Beyond this, more threads gain little and cost memory.
constexpr unsigned kMostThreads = 24;
// Pieces in flight a thread: one compressed, one waiting.
constexpr unsigned kPiecesPerThread = 2;
constexpr std::size_t kChunkHead = 8;  // length and type
constexpr std::size_t kCrcBytes = 4;
constexpr std::size_t kZlibHead = 2;
constexpr std::size_t kAdlerBytes = 4;
constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kDataType[4] = {'I', 'D', 'A', 'T'};
constexpr unsigned char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

int Channels(PngColor color) {
  switch (color) {
    case PngColor::Rgb: return 3;
    case PngColor::GrayAlpha: return 2;
    case PngColor::Rgba: return 4;
    case PngColor::Gray:
    case PngColor::Palette: break;
  }
  return 1;
}

void Put32(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value >> 24);
  at[1] = static_cast<unsigned char>(value >> 16);
  at[2] = static_cast<unsigned char>(value >> 8);
  at[3] = static_cast<unsigned char>(value);
}

// The chunks before the rows: the signature, IHDR, sBIT, PLTE and tRNS, in
// the order the format asks.
class HeaderChunks {
 public:
  void Add(const char* type, const unsigned char* body, std::size_t length) {
    unsigned char* start = bytes_ + size_;
    Put32(start, static_cast<std::uint32_t>(length));
    std::memcpy(start + 4, type, 4);
    if (length > 0) std::memcpy(start + kChunkHead, body, length);
    const uLong crc = crc32(0, start + 4, static_cast<uInt>(4 + length));
    Put32(start + kChunkHead + length, static_cast<std::uint32_t>(crc));
    size_ += kChunkHead + length + kCrcBytes;
  }
  void AddSignature() {
    std::memcpy(bytes_ + size_, kSignature, sizeof kSignature);
    size_ += sizeof kSignature;
  }
  const unsigned char* bytes() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  // The signature, IHDR, sBIT, a full PLTE and tRNS.
  unsigned char bytes_[8 + 25 + 16 + 780 + 268] = {};
  std::size_t size_ = 0;
};

void MakeHeader(const PngImage& image, HeaderChunks& header) {
  header.AddSignature();
  unsigned char ihdr[13] = {};
  Put32(ihdr, image.width);
  Put32(ihdr + 4, image.height);
  ihdr[8] = static_cast<unsigned char>(image.bit_depth);
  ihdr[9] = static_cast<unsigned char>(image.color);
  // Compression, filter method and interlace: 0, the only ones (no interlace).
  header.Add("IHDR", ihdr, sizeof ihdr);
  const int bits = std::clamp(image.significant_bits_bytes, 0, 4);
  if (bits > 0) header.Add("sBIT", image.significant_bits, static_cast<std::size_t>(bits));
  const int entries = std::clamp(image.palette_entries, 0, 256);
  if (entries > 0) header.Add("PLTE", image.palette, 3 * static_cast<std::size_t>(entries));
  const int transparency = std::clamp(image.transparency_bytes, 0, 256);
  if (transparency > 0) header.Add("tRNS", image.transparency, static_cast<std::size_t>(transparency));
}

// The shape every piece shares.
struct Shape {
  std::size_t row_bytes = 0;
  std::size_t pixel = 1;      // bytes of a whole pixel, for the filters
  bool adaptive = false;      // filters chosen per row, or none
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  std::size_t height = 0;
  std::size_t piece_rows = 0;   // a piece's rows; the last may have fewer
  std::size_t prefix_rows = 0;  // rows before a piece that it filters again
  std::size_t pieces = 0;
  std::size_t deflated_room = 0;  // a piece's deflated bytes at most
  // The bits of a row's last byte that hold samples: rows of 1, 2 and 4
  // bits may end inside a byte, whose other bits are set to 0.
  unsigned char last_byte_mask = 0xFF;
};

// The most zlib's deflate can make of `bytes` bytes, flush included.
std::size_t DeflatedRoom(std::size_t bytes) { return bytes + (bytes + 7) / 8 + (bytes + 63) / 64 + 64; }

Shape ShapeOf(const PngImage& image, const PngEncoding& encoding) {
  Shape shape;
  shape.row_bytes = PngRowBytes(image);
  const std::size_t bits = static_cast<std::size_t>(Channels(image.color)) * static_cast<std::size_t>(image.bit_depth);
  shape.pixel = std::max<std::size_t>(1, bits / 8);
  shape.level = std::clamp(encoding.effort, kFastestPng, kSmallestPng);
  // As libpng: palette and sub-byte rows compress best unfiltered.
  shape.adaptive = shape.level > 0 && image.color != PngColor::Palette && image.bit_depth >= 8;
  shape.strategy = shape.adaptive ? Z_FILTERED : Z_DEFAULT_STRATEGY;
  shape.height = image.height;
  const std::size_t stride = shape.row_bytes + 1;
  shape.piece_rows = std::clamp<std::size_t>(kPieceBytes / stride, 1, std::max<std::size_t>(shape.height, 1));
  shape.pieces = (shape.height + shape.piece_rows - 1) / shape.piece_rows;
  // The rows whose filtered bytes fill the window, and the one above them.
  shape.prefix_rows = std::min((kWindow + stride - 1) / stride + 1, (shape.pieces - 1) * shape.piece_rows);
  shape.deflated_room = DeflatedRoom(shape.piece_rows * stride);
  const std::size_t used = std::size_t{image.width} * bits % 8;
  if (used != 0) shape.last_byte_mask = static_cast<unsigned char>(0xFF << (8 - used));
  return shape;
}

// One piece of rows on its way: read, then deflated into its IDAT chunk.
struct RowPiece {
  std::unique_ptr<unsigned char[]> raw;  // the rows before it, then its own, unfiltered
  std::unique_ptr<unsigned char[]> chunk;  // its IDAT chunk, with room for the stream's end
  std::size_t index = 0;
  std::size_t first_row = 0;  // the image's row of its first own row
  std::size_t before = 0;     // rows before it in `raw`
  std::size_t rows = 0;
  std::size_t filtered_bytes = 0;  // its own, as the Adler-32 counts them
  uLong adler = 1;
  uLong crc = 0;            // of the chunk as far as it is written
  std::size_t chunk_bytes = 0;
  bool done = false;
  bool failed = false;
};

bool MakePiece(RowPiece& piece, const Shape& shape) {
  piece.raw.reset(new (std::nothrow) unsigned char[(shape.prefix_rows + shape.piece_rows) * shape.row_bytes]);
  piece.chunk.reset(new (std::nothrow) unsigned char[kChunkHead + kZlibHead + shape.deflated_room + kAdlerBytes +
                                                       kCrcBytes]);
  return piece.raw && piece.chunk;
}

// A thread's deflate stream and filtered rows, kept from piece to piece.
struct Deflater {
  z_stream stream{};
  bool started = false;
  std::unique_ptr<unsigned char[]> filtered;
  std::unique_ptr<unsigned char[]> zeros;  // the row above the first
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (started) deflateEnd(&stream);
  }
};

bool StartDeflater(Deflater& deflater, const Shape& shape) {
  deflater.filtered.reset(new (std::nothrow) unsigned char[(shape.prefix_rows + shape.piece_rows) *
                                                           (shape.row_bytes + 1)]);
  deflater.zeros.reset(new (std::nothrow) unsigned char[shape.row_bytes]());
  if (!deflater.filtered || !deflater.zeros) return false;
  // Raw deflate: the stream's own header and Adler-32 are the writer's.
  deflater.started = deflateInit2(&deflater.stream, shape.level, Z_DEFLATED, -15, 8, shape.strategy) == Z_OK;
  return deflater.started;
}

// zlib's header: a 32 KiB window, the level in its two bits as zlib sets
// them, and the check that makes it a multiple of 31.
void PutZlibHead(unsigned char* at, int level) {
  const unsigned method = 0x78;
  const unsigned flags = (level < 2 ? 0U : level < 6 ? 1U : level == 6 ? 2U : 3U) << 6;
  at[0] = static_cast<unsigned char>(method);
  at[1] = static_cast<unsigned char>(flags + 31 - (method * 256 + flags) % 31);
}

// Filters the piece's rows (and those before it, for the dictionary) and
// deflates its own into its chunk; all but the stream's end, which needs
// every piece's Adler-32.
bool CompressPiece(Deflater& deflater, const Shape& shape, RowPiece& piece) {
  const std::size_t bytes = shape.row_bytes;
  const std::size_t stride = bytes + 1;
  // The first row of the image has zeros above it; any other row's is in
  // `raw`, and only filtered for the dictionary.
  const std::size_t from = piece.first_row == piece.before ? 0 : 1;
  const std::size_t held = piece.before + piece.rows;
  unsigned char* filtered = deflater.filtered.get();
  for (std::size_t r = from; r < held; ++r) {
    const unsigned char* row = piece.raw.get() + r * bytes;
    const unsigned char* above = r == 0 ? deflater.zeros.get() : row - bytes;
    FilterRow(row, above, bytes, shape.pixel, shape.adaptive, filtered + (r - from) * stride);
  }
  const std::size_t dictionary = (piece.before - from) * stride;
  const unsigned char* own = filtered + dictionary;
  piece.filtered_bytes = piece.rows * stride;
  piece.adler = adler32(adler32(0, Z_NULL, 0), own, static_cast<uInt>(piece.filtered_bytes));

  z_stream& stream = deflater.stream;
  if (deflateReset(&stream) != Z_OK) return false;
  const std::size_t window = std::min(dictionary, kWindow);
  if (window > 0 && deflateSetDictionary(&stream, own - window, static_cast<uInt>(window)) != Z_OK) return false;
  unsigned char* chunk = piece.chunk.get();
  std::size_t at = kChunkHead;
  if (piece.index == 0) {
    PutZlibHead(chunk + at, shape.level);
    at += kZlibHead;
  }
  const bool last = piece.index + 1 == shape.pieces;
  stream.next_in = const_cast<unsigned char*>(own);  // zlib's API is older than const
  stream.avail_in = static_cast<uInt>(piece.filtered_bytes);
  stream.next_out = chunk + at;
  stream.avail_out = static_cast<uInt>(shape.deflated_room);
  const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  // A flush that fills the room may not be complete.
  if (last ? result != Z_STREAM_END : result != Z_OK || stream.avail_in != 0 || stream.avail_out == 0) {
    return false;
  }
  at = static_cast<std::size_t>(stream.next_out - chunk);
  Put32(chunk, static_cast<std::uint32_t>(at - kChunkHead + (last ? kAdlerBytes : 0)));
  std::memcpy(chunk + 4, kDataType, sizeof kDataType);
  piece.crc = crc32(0, chunk + 4, static_cast<uInt>(at - 4));
  if (!last) {
    Put32(chunk + at, static_cast<std::uint32_t>(piece.crc));
    at += kCrcBytes;
  }
  piece.chunk_bytes = at;
  return true;
}

// The pieces in flight and the threads that deflate them. A thread takes
// the pieces in the order they were handed over; the writer waits for them
// in that order.
struct Pieces {
  std::vector<RowPiece> slots;
  std::mutex guard;
  std::condition_variable handed;    // a piece to deflate, or the end
  std::condition_variable finished;  // a piece deflated
  std::size_t handed_over = 0;
  std::size_t taken = 0;
  bool stop = false;
};

void DeflatePieces(Pieces& pieces, const Shape& shape) {
  Deflater deflater;
  const bool ready = StartDeflater(deflater, shape);
  for (;;) {
    RowPiece* piece = nullptr;
    {
      std::unique_lock<std::mutex> lock(pieces.guard);
      pieces.handed.wait(lock, [&pieces] { return pieces.stop || pieces.taken < pieces.handed_over; });
      if (pieces.stop) return;
      piece = &pieces.slots[pieces.taken++ % pieces.slots.size()];
    }
    const bool deflated = ready && CompressPiece(deflater, shape, *piece);
    {
      const std::lock_guard<std::mutex> lock(pieces.guard);
      piece->failed = !deflated;
      piece->done = true;
    }
    pieces.finished.notify_one();
  }
}

// The deflating threads, stopped and joined however the picture ends.
struct Workers {
  Pieces* pieces = nullptr;
  std::vector<std::thread> threads;
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    if (threads.empty()) return;
    {
      const std::lock_guard<std::mutex> lock(pieces->guard);
      pieces->stop = true;
    }
    pieces->handed.notify_all();
    for (std::thread& thread : threads) thread.join();
  }
};

// Starts up to `count` threads; fewer when the system will not give more.
void StartWorkers(Workers& workers, Pieces& pieces, const Shape& shape, unsigned count) {
  workers.pieces = &pieces;
  try {
    workers.threads.reserve(count);
    for (unsigned i = 0; i < count; ++i) workers.threads.emplace_back(DeflatePieces, std::ref(pieces), std::cref(shape));
  } catch (const std::system_error&) {
    // Those started do the work.
  } catch (const std::bad_alloc&) {
  }
}

// Reads piece `index`'s rows, after the rows before it that `previous` (the
// piece before) holds.
Failure ReadPiece(RowPiece& piece, std::size_t index, const Shape& shape, const RowPiece* previous,
                  const PngRowSource& rows) {
  const std::size_t bytes = shape.row_bytes;
  piece.index = index;
  piece.first_row = index * shape.piece_rows;
  piece.rows = std::min(shape.piece_rows, shape.height - piece.first_row);
  piece.before = std::min(shape.prefix_rows, piece.first_row);
  piece.done = false;
  piece.failed = false;
  if (piece.before > 0) {
    const std::size_t previous_held = previous->before + previous->rows;
    std::memcpy(piece.raw.get(), previous->raw.get() + (previous_held - piece.before) * bytes, piece.before * bytes);
  }
  for (std::size_t r = 0; r < piece.rows; ++r) {
    unsigned char* row = piece.raw.get() + (piece.before + r) * bytes;
    if (Failure failure = rows.next(rows.state, row)) return failure;
    if (bytes > 0) row[bytes - 1] &= shape.last_byte_mask;
  }
  return {};
}

}  // namespace

std::size_t PngRowBytes(const PngImage& image) {
  const std::size_t bits = std::size_t{image.width} * static_cast<std::size_t>(Channels(image.color)) *
                           static_cast<std::size_t>(image.bit_depth);
  return (bits + 7) / 8;
}

Failure WritePng(const PngImage& image, PngRowSource rows, int destination, const PngEncoding& encoding) {
  const Failure no_png = PlainFailure(Fault::Write, "cannot make the PNG");
  // A PNG has a pixel at least.
  if (image.width == 0 || image.height == 0) return no_png;
  const Shape shape = ShapeOf(image, encoding);
  const auto header = std::make_unique<HeaderChunks>();
  MakeHeader(image, *header);
  unsigned threads = encoding.threads != 0 ? encoding.threads : UsableCores();
  threads = static_cast<unsigned>(std::min<std::size_t>({threads, kMostThreads, shape.pieces}));

  Pieces pieces;
  // One thread deflates in the writer's own; two slots, so that a piece can
  // take the rows before it from the last.
  const std::size_t slots = threads > 1 ? std::size_t{threads} * kPiecesPerThread : 2;
  pieces.slots.resize(slots);
  for (RowPiece& piece : pieces.slots) {
    if (!MakePiece(piece, shape)) return NoMemory();
  }
  Workers workers;
  if (threads > 1) StartWorkers(workers, pieces, shape, threads);
  Deflater own;
  if (workers.threads.empty() && !StartDeflater(own, shape)) return NoMemory();

  uLong adler = 1;
  std::size_t read = 0;
  for (std::size_t written = 0; written < shape.pieces; ++written) {
    for (; read < shape.pieces && read - written < slots; ++read) {
      RowPiece& piece = pieces.slots[read % slots];
      const RowPiece* previous = read > 0 ? &pieces.slots[(read - 1) % slots] : nullptr;
      if (workers.threads.empty()) {
        if (Failure failure = ReadPiece(piece, read, shape, previous, rows)) return failure;
        piece.failed = !CompressPiece(own, shape, piece);
        piece.done = true;
        continue;
      }
      // No thread holds a slot between its chunk's write and its handing over.
      if (Failure failure = ReadPiece(piece, read, shape, previous, rows)) return failure;
      {
        const std::lock_guard<std::mutex> lock(pieces.guard);
        ++pieces.handed_over;
      }
      pieces.handed.notify_one();
    }
    // NOLINTNEXTLINE(clang-analyzer-core.DivideZero): two slots at least
    RowPiece& piece = pieces.slots[written % slots];
    if (!workers.threads.empty()) {
      std::unique_lock<std::mutex> lock(pieces.guard);
      pieces.finished.wait(lock, [&piece] { return piece.done; });
    }
    if (piece.failed) return no_png;
    adler = written == 0 ? piece.adler : adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.filtered_bytes));
    const bool last = written + 1 == shape.pieces;
    if (last) {
      unsigned char* end = piece.chunk.get() + piece.chunk_bytes;
      Put32(end, static_cast<std::uint32_t>(adler));
      Put32(end + kAdlerBytes, static_cast<std::uint32_t>(crc32(piece.crc, end, kAdlerBytes)));
      piece.chunk_bytes += kAdlerBytes + kCrcBytes;
    }
    Piece parts[3];
    int count = 0;
    if (written == 0) parts[count++] = Piece{header->bytes(), header->size()};
    parts[count++] = Piece{piece.chunk.get(), piece.chunk_bytes};
    if (last) parts[count++] = Piece{kEnd, sizeof kEnd};
    if (!WritePieces(destination, parts, count)) return WriteFailure();
  }
  return {};
}
