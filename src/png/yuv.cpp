#include "png/yuv.h"

#include <algorithm>

namespace {

// BT.601, limited range (Y 16 to 235, U and V 16 to 240 about 128), in
// fixed point of 16 fraction bits: R = 1.164 (Y - 16) + 1.596 (V - 128),
// G = 1.164 (Y - 16) - 0.392 (U - 128) - 0.813 (V - 128),
// B = 1.164 (Y - 16) + 2.017 (U - 128); rounded to the nearest level.
constexpr int kLuma = 76309;
constexpr int kRedFromV = 104597;
constexpr int kGreenFromU = 25675;
constexpr int kGreenFromV = 53279;
constexpr int kBlueFromU = 132201;
constexpr int kHalf = 1 << 15;

unsigned char Level(int fixed) { return static_cast<unsigned char>(std::clamp((fixed + kHalf) >> 16, 0, 255)); }

void PutRgb(int y, int red, int green, int blue, unsigned char* out) {
  const int luma = kLuma * (y - 16);
  out[0] = Level(luma + red);
  out[1] = Level(luma + green);
  out[2] = Level(luma + blue);
}

}  // namespace

void ConvertYuvRow(const unsigned char* in, std::size_t pixels, const unsigned char (&at)[4], unsigned char* out) {
  for (std::size_t p = 0; p + 1 < pixels; p += 2, in += 4, out += 6) {
    const int u = in[at[1]] - 128;
    const int v = in[at[3]] - 128;
    const int red = kRedFromV * v;
    const int green = -kGreenFromU * u - kGreenFromV * v;
    const int blue = kBlueFromU * u;
    PutRgb(in[at[0]], red, green, blue, out);
    PutRgb(in[at[2]], red, green, blue, out + 3);
  }
}
