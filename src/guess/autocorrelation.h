#pragma once

// The plain method's row: the lag at which a dump's first bytes correlate
// best with themselves, which the tools before --guess took for the row.

#include <cstdint>
#include <span>

// Up to this many bytes from the start are judged: with lags up to half of
// them, a transform of 2^17 values, a few milliseconds. Twice as many list
// hardly more right rows.
inline constexpr std::uint64_t kCorrelatedBytes = 87380;

// Of the lags from `least` to `most` (and at most half the bytes), the one
// whose autocorrelation of the bytes less their mean, over the pairs that
// lag apart, is greatest; 0 where there is no such lag.
std::uint64_t BestCorrelatedLag(std::span<const unsigned char> bytes, std::uint64_t least, std::uint64_t most);
