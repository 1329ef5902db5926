#include <emmintrin.h>

#include "guess/byte_sums.h"

// Three psadbw a 16 bytes: the absolute differences summed, those of the
// bytes at the file's even places alone (the others masked out), and the
// equal bytes, which compare as 0xFF. The intrinsics are this file's
// purpose: the build takes it on x86-64 only, and byte_sums-generic.cpp
// elsewhere.
// NOLINTBEGIN(portability-simd-intrinsics)
void AddBlockSums(const unsigned char* data, std::size_t lag, std::span<const std::size_t> starts, bool odd_origin,
                  RunSums& sums) {
  const __m128i zero = _mm_setzero_si128();
  // A block that starts at an even place has the file's even bytes low in
  // each 16-bit lane; one that starts at an odd place, high.
  const __m128i even_bytes[2] = {_mm_set1_epi16(0x00FF), _mm_set1_epi16(static_cast<short>(0xFF00))};
  __m128i all = zero;
  __m128i even = zero;
  __m128i equal = zero;
  const std::size_t origin = odd_origin ? 1 : 0;
  for (const std::size_t at : starts) {
    const __m128i mask = even_bytes[(at + origin) & 1];
    const unsigned char* a = data + at;
    for (std::size_t k = 0; k < kSumBlock; k += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + lag + k));
      const __m128i difference = _mm_subs_epu8(x, y) | _mm_subs_epu8(y, x);
      all += _mm_sad_epu8(difference, zero);
      even += _mm_sad_epu8(difference & mask, zero);
      equal += _mm_sad_epu8(_mm_cmpeq_epi8(x, y), zero);
    }
  }
  const auto total = [](__m128i v) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  };
  sums.all += total(all);
  sums.even += total(even);
  sums.unequal += starts.size() * kSumBlock - total(equal) / 255;
}
// NOLINTEND(portability-simd-intrinsics)
