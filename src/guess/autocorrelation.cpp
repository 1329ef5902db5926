// The autocorrelation of every lag at once, through the Fourier transform:
// the sum of products of bytes a lag apart is the inverse transform of the
// power spectrum, where summing them lag by lag would take minutes.

#include "guess/autocorrelation.h"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

namespace {

using Complex = std::complex<double>;

// e^(-2 pi i k / base) for k below `count`: each from the one before,
// taken afresh every few steps so that rounding cannot add up, as a sine
// and a cosine for every one would cost more than the transform.
std::vector<Complex> Roots(std::size_t count, std::size_t base) {
  constexpr std::size_t kAfresh = 64;
  std::vector<Complex> roots(count);
  const double angle = -2.0 * std::numbers::pi / static_cast<double>(base);
  const Complex step = std::polar(1.0, angle);
  for (std::size_t k = 0; k < count; ++k) {
    roots[k] = k % kAfresh == 0 ? std::polar(1.0, angle * static_cast<double>(k)) : roots[k - 1] * step;
  }
  return roots;
}

// A transform's values, real and imaginary parts apart, so that its
// butterflies run over whole runs of each, as the vectoriser wants.
struct Values {
  std::vector<double> re;
  std::vector<double> im;
};

// The roots each stage of a transform of `n` values takes, one stage after
// another, the stage of h butterflies a run at h - 1; from e^(-2 pi i k / 2n),
// of which every other one is the last stage's.
Values StageRoots(std::size_t n, const std::vector<Complex>& roots) {
  Values stages;
  stages.re.resize(n);
  stages.im.resize(n);
  for (std::size_t half = 1; half < n; half <<= 1U) {
    const std::size_t stride = n / half;
    for (std::size_t k = 0; k < half; ++k) {
      stages.re[half - 1 + k] = roots[k * stride].real();
      stages.im[half - 1 + k] = roots[k * stride].imag();
    }
  }
  return stages;
}

// The transform of a power-of-two length in place, radix 2; the inverse
// unscaled.
void Transform(Values& a, const Values& stages, bool inverse) {
  const std::size_t n = a.re.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1U;
    for (; (j & bit) != 0; bit >>= 1U) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(a.re[i], a.re[j]);
      std::swap(a.im[i], a.im[j]);
    }
  }
  const double sign = inverse ? -1.0 : 1.0;
  for (std::size_t half = 1; half < n; half <<= 1U) {
    const double* wr = stages.re.data() + (half - 1);
    const double* wi = stages.im.data() + (half - 1);
    for (std::size_t start = 0; start < n; start += 2 * half) {
      double* ur = a.re.data() + start;
      double* ui = a.im.data() + start;
      double* tr = ur + half;
      double* ti = ui + half;
      for (std::size_t k = 0; k < half; ++k) {
        const double c = wr[k];
        const double s = sign * wi[k];
        const double xr = tr[k] * c - ti[k] * s;
        const double xi = tr[k] * s + ti[k] * c;
        tr[k] = ur[k] - xr;
        ti[k] = ui[k] - xi;
        ur[k] += xr;
        ui[k] += xi;
      }
    }
  }
}

}  // namespace

std::uint64_t BestCorrelatedLag(std::span<const unsigned char> bytes, std::uint64_t least, std::uint64_t most) {
  const std::size_t n = bytes.size();
  const std::uint64_t last = std::min<std::uint64_t>(most, n / 2);
  if (n == 0 || last < least) return 0;
  // Zeros past the bytes up to n + last keep the products of lags up to
  // `last` from wrapping round; the real values are packed two to a complex
  // one, even and odd, which halves the transform.
  std::size_t length = 2;
  while (length < n + last + 1) length <<= 1U;
  const std::size_t m = length / 2;
  const double mean = static_cast<double>(std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0})) /
                      static_cast<double>(n);
  const auto value = [&](std::size_t i) { return i < n ? static_cast<double>(bytes[i]) - mean : 0.0; };
  const std::vector<Complex> roots = Roots(m + 1, length);
  const Values stages = StageRoots(m, roots);
  Values z;
  z.re.resize(m);
  z.im.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    z.re[i] = value(2 * i);
    z.im[i] = value(2 * i + 1);
  }
  Transform(z, stages, false);
  // The power spectrum of the real values, P[k] for k from 0 to m: its
  // even and odd parts unpacked from Z[k] and Z[m - k].
  std::vector<double> power(m + 1);
  for (std::size_t k = 0; k <= m; ++k) {
    const Complex a(z.re[k % m], z.im[k % m]);
    const Complex b(z.re[(m - k) % m], -z.im[(m - k) % m]);
    const Complex even = (a + b) * 0.5;
    const Complex odd = (a - b) * Complex(0.0, -0.5);
    power[k] = std::norm(even + odd * roots[k]);
  }
  // The inverse, packed the same way: its values at 2j and 2j + 1 are the
  // real and imaginary parts of the inverse of Y, with P[k + m] = P[m - k].
  for (std::size_t k = 0; k < m; ++k) {
    const Complex y = Complex(power[k] + power[m - k], 0.0) +
                      Complex(0.0, power[k] - power[m - k]) * std::conj(roots[k]);
    z.re[k] = y.real();
    z.im[k] = y.imag();
  }
  Transform(z, stages, true);
  const auto correlation = [&](std::uint64_t lag) {
    const double pair = lag % 2 == 0 ? z.re[lag / 2] : z.im[lag / 2];
    return pair / static_cast<double>(n - lag);
  };
  std::uint64_t best = least;
  double highest = correlation(least);
  for (std::uint64_t lag = least + 1; lag <= last; ++lag) {
    const double here = correlation(lag);
    if (here > highest) {
      highest = here;
      best = lag;
    }
  }
  return best;
}
