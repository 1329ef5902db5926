#include <immintrin.h>

#include "guess/byte_sums.h"

// Three psadbw a 16 or 32 bytes: the absolute differences summed, those of
// the bytes at the file's even places alone (the others masked out), and
// the equal bytes, which compare as 0xFF. SSE2 is in every x86-64; AVX2,
// twice the bytes an instruction, in most since 2013, so it is asked for
// at run time. The intrinsics are this file's purpose: the build takes it
// on x86-64 only, and byte_sums-generic.cpp elsewhere.
// NOLINTBEGIN(portability-simd-intrinsics)
namespace {

__attribute__((target("avx2"))) std::uint64_t Total(__m256i v) {
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

__attribute__((target("avx2"))) void AddBlockSums256(const unsigned char* data, std::size_t lag,
                                                     std::span<const std::size_t> starts, std::size_t origin,
                                                     RunSums& sums) {
  const __m256i zero = _mm256_setzero_si256();
  // A block that starts at an even place has the file's even bytes low in
  // each 16-bit lane; one that starts at an odd place, high.
  const __m256i even_bytes[2] = {_mm256_set1_epi16(0x00FF), _mm256_set1_epi16(static_cast<short>(0xFF00))};
  __m256i all = zero;
  __m256i even = zero;
  __m256i equal = zero;
  for (const std::size_t at : starts) {
    const __m256i mask = even_bytes[(at + origin) & 1];
    const unsigned char* a = data + at;
    for (std::size_t k = 0; k < kSumBlock; k += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + lag + k));
      const __m256i difference = _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
      all += _mm256_sad_epu8(difference, zero);
      even += _mm256_sad_epu8(_mm256_and_si256(difference, mask), zero);
      equal += _mm256_sad_epu8(_mm256_cmpeq_epi8(x, y), zero);
    }
  }
  sums.all += Total(all);
  sums.even += Total(even);
  sums.unequal += starts.size() * kSumBlock - Total(equal) / 255;
}

}  // namespace

void AddNarrowBlockSums(const unsigned char* data, std::size_t lag, std::span<const std::size_t> starts,
                        bool odd_origin, RunSums& sums) {
  const std::size_t origin = odd_origin ? 1 : 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i even_bytes[2] = {_mm_set1_epi16(0x00FF), _mm_set1_epi16(static_cast<short>(0xFF00))};
  __m128i all = zero;
  __m128i even = zero;
  __m128i equal = zero;
  for (const std::size_t at : starts) {
    const __m128i mask = even_bytes[(at + origin) & 1];
    const unsigned char* a = data + at;
    for (std::size_t k = 0; k < kSumBlock; k += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + lag + k));
      const __m128i difference = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
      all += _mm_sad_epu8(difference, zero);
      even += _mm_sad_epu8(_mm_and_si128(difference, mask), zero);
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

void AddBlockSums(const unsigned char* data, std::size_t lag, std::span<const std::size_t> starts, bool odd_origin,
                  RunSums& sums) {
  if (__builtin_cpu_supports("avx2")) {
    AddBlockSums256(data, lag, starts, odd_origin ? 1 : 0, sums);
  } else {
    AddNarrowBlockSums(data, lag, starts, odd_origin, sums);
  }
}
// NOLINTEND(portability-simd-intrinsics)
