/*
 * Turns one raw image row into a PNG scanline: a filter type byte followed by the filtered bytes.
 * FilterRow is the entry point. When adaptive, it has FilterSum weigh the row under each of the
 * five filters without storing the results, then has WriteFiltered run the winner once more into
 * the output. The two keep the same arithmetic case by case, so the bytes weighed are the bytes
 * written. No state outlives a call.
 */
#include "png/png_filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Each filter is a loop of its own over the row, with no step depending on
// the one before, so that the compiler can take many bytes at a time.

namespace {

// The values go into the stream as the row's first byte, so they must stay PNG's own filter
// numbers.
enum FilterType : unsigned char { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// A filtered byte as the heuristic weighs it: its distance from 0 read as
// a signed byte.
inline std::uint32_t Weight(unsigned char v) { return v < 128 ? v : 256U - v; }

// Picks whichever of left (a), above (b) and corner (c) lies nearest to a + b - c; the three
// distances are simplified so that this sum is never formed. With a=10, b=20, c=12 they are 8, 2
// and 6, so b is taken. Ties go to a, then b, an order decoders repeat.
inline unsigned char PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

inline unsigned char Filtered(FilterType type, const unsigned char* row, const unsigned char* prior,
                              std::size_t i, std::size_t pixel) {
  // Neighbours before the row's start count as 0, as PNG defines them.
  const int left = i >= pixel ? row[i - pixel] : 0;
  const int corner = i >= pixel ? prior[i - pixel] : 0;
  switch (type) {
    // Differences wrap modulo 256: 3 - 5 gives 254, which Weight counts as 2.
    case kSub: return static_cast<unsigned char>(row[i] - left);
    case kUp: return static_cast<unsigned char>(row[i] - prior[i]);
    // The sum is formed as an int, so 255 + 255 halves to 255 with no carry lost.
    case kAverage: return static_cast<unsigned char>(row[i] - ((left + prior[i]) >> 1));
    case kPaeth: return static_cast<unsigned char>(row[i] - PaethPredictor(left, prior[i], corner));
    case kNone: break;
  }
  return row[i];
}

// The heuristic's sum for one filter: the first pixel, which has no left
// neighbour, apart, then the rest in one branch-free loop.
std::uint64_t FilterSum(FilterType type, const unsigned char* row, const unsigned char* prior,
                        std::size_t bytes, std::size_t pixel) {
  std::uint64_t sum = 0;
  // A row shorter than a pixel ends here, and the loops below do not run.
  const std::size_t head = pixel < bytes ? pixel : bytes;
  for (std::size_t i = 0; i < head; ++i) sum += Weight(Filtered(type, row, prior, i, pixel));
  std::uint32_t part = 0;
  const unsigned char* left = row;
  const unsigned char* corner = prior;
  switch (type) {
    case kNone:
      for (std::size_t i = head; i < bytes; ++i) part += Weight(row[i]);
      break;
    case kSub:
      for (std::size_t i = head; i < bytes; ++i) part += Weight(static_cast<unsigned char>(row[i] - left[i - pixel]));
      break;
    case kUp:
      for (std::size_t i = head; i < bytes; ++i) part += Weight(static_cast<unsigned char>(row[i] - prior[i]));
      break;
    case kAverage:
      for (std::size_t i = head; i < bytes; ++i) {
        part += Weight(static_cast<unsigned char>(row[i] - ((left[i - pixel] + prior[i]) >> 1)));
      }
      break;
    case kPaeth:
      for (std::size_t i = head; i < bytes; ++i) {
        part += Weight(static_cast<unsigned char>(row[i] - PaethPredictor(left[i - pixel], prior[i],
                                                                            corner[i - pixel])));
      }
      break;
  }
  // 65535 pixels of up to 8 bytes weigh at most 128 each: no overflow.
  return sum + part;
}

void WriteFiltered(FilterType type, const unsigned char* row, const unsigned char* prior, std::size_t bytes,
                   std::size_t pixel, unsigned char* out) {
  const std::size_t head = pixel < bytes ? pixel : bytes;
  for (std::size_t i = 0; i < head; ++i) out[i] = Filtered(type, row, prior, i, pixel);
  // Neighbours are read from the unfiltered `row`, so `out` must not overlap it.
  const unsigned char* left = row;
  switch (type) {
    case kNone:
      std::memcpy(out + head, row + head, bytes - head);
      break;
    case kSub:
      for (std::size_t i = head; i < bytes; ++i) out[i] = static_cast<unsigned char>(row[i] - left[i - pixel]);
      break;
    case kUp:
      for (std::size_t i = head; i < bytes; ++i) out[i] = static_cast<unsigned char>(row[i] - prior[i]);
      break;
    case kAverage:
      for (std::size_t i = head; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(row[i] - ((left[i - pixel] + prior[i]) >> 1));
      }
      break;
    case kPaeth:
      for (std::size_t i = head; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(row[i] - PaethPredictor(left[i - pixel], prior[i], prior[i - pixel]));
      }
      break;
  }
}

}  // namespace

void FilterRow(const unsigned char* row, const unsigned char* prior, std::size_t bytes, std::size_t pixel,
               bool adaptive, unsigned char* out) {
  FilterType best = kNone;
  if (adaptive) {
    std::uint64_t least = FilterSum(kNone, row, prior, bytes, pixel);
    for (const FilterType type : {kSub, kUp, kAverage, kPaeth}) {
      const std::uint64_t sum = FilterSum(type, row, prior, bytes, pixel);
      // Strictly less, with types tried in ascending order, keeps the lower on a tie. Above a row
      // of zeros, Up equals None and Paeth equals Sub, so neither is chosen.
      if (sum < least) {
        least = sum;
        best = type;
      }
    }
  }
  out[0] = best;
  WriteFiltered(best, row, prior, bytes, pixel, out + 1);
}
