#include "png/pixel_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Every format but rgb565le only picks bytes: output sample byte k of a
// pixel is input byte pick[k]. The order of the table is that of the enum.
struct Layout {
  const char* name;
  std::size_t size;
  std::size_t picks;  // bytes a PNG pixel takes
  PixelFormat format;
  int channels;
  int bit_depth;
  unsigned char pick[4];
};

constexpr Layout kLayouts[] = {
    {"gray8", 1, 1, PixelFormat::Gray8, 1, 8, {0}},
    {"gray16le", 2, 2, PixelFormat::Gray16le, 1, 16, {1, 0}},
    {"gray16be", 2, 2, PixelFormat::Gray16be, 1, 16, {0, 1}},
    {"rgb24", 3, 3, PixelFormat::Rgb24, 3, 8, {0, 1, 2}},
    {"bgr24", 3, 3, PixelFormat::Bgr24, 3, 8, {2, 1, 0}},
    {"rgba32", 4, 4, PixelFormat::Rgba32, 4, 8, {0, 1, 2, 3}},
    {"bgra32", 4, 4, PixelFormat::Bgra32, 4, 8, {2, 1, 0, 3}},
    {"rgbx32", 4, 3, PixelFormat::Rgbx32, 3, 8, {0, 1, 2}},
    {"bgrx32", 4, 3, PixelFormat::Bgrx32, 3, 8, {2, 1, 0}},
    {"rgb565le", 2, 3, PixelFormat::Rgb565le, 3, 8, {}},
};

constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
    if (kLayouts[i].format != static_cast<PixelFormat>(i)) return false;
  }
  return true;
}
static_assert(InEnumOrder(), "kLayouts is indexed by the format");

const Layout& LayoutOf(PixelFormat format) { return kLayouts[static_cast<std::size_t>(format)]; }

}  // namespace

bool ParsePixelFormat(const char* name, PixelFormat& format) {
  const auto* found = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                   [name](const Layout& l) { return std::strcmp(name, l.name) == 0; });
  if (found == std::end(kLayouts)) return false;
  format = found->format;
  return true;
}

const char* PixelName(PixelFormat format) { return LayoutOf(format).name; }

std::size_t PixelSize(PixelFormat format) { return LayoutOf(format).size; }

int PixelChannels(PixelFormat format) { return LayoutOf(format).channels; }

int PixelBitDepth(PixelFormat format) { return LayoutOf(format).bit_depth; }

void ConvertPixels(PixelFormat format, const unsigned char* in, std::size_t pixels,
                   unsigned char* out) {
  const Layout& layout = LayoutOf(format);
  if (format == PixelFormat::Rgb565le) {
    for (std::size_t p = 0; p < pixels; ++p, in += 2, out += 3) {
      const unsigned word = in[0] | (unsigned{in[1]} << 8);
      const unsigned red = word >> 11, green = (word >> 5) & 0x3F, blue = word & 0x1F;
      out[0] = static_cast<unsigned char>(red << 3 | red >> 2);
      out[1] = static_cast<unsigned char>(green << 2 | green >> 4);
      out[2] = static_cast<unsigned char>(blue << 3 | blue >> 2);
    }
    return;
  }
  // The PNG takes these bytes as they stand.
  if (layout.picks == layout.size && std::is_sorted(layout.pick, layout.pick + layout.picks)) {
    std::memcpy(out, in, pixels * layout.size);
    return;
  }
  for (std::size_t p = 0; p < pixels; ++p, in += layout.size, out += layout.picks) {
    for (std::size_t k = 0; k < layout.picks; ++k) out[k] = in[layout.pick[k]];
  }
}
