#include "call/options.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "call/counts.h"

const char* const kOptionsHelp =
    "Options, before <filedest>:\n"
    "  --x=BYTES       start the block BYTES bytes into each row\n"
    "  --y=ROWS        start the block ROWS rows down\n"
    "  --skip=BYTES    skip a header of BYTES bytes before the first row\n"
    "  --tiles         cut the whole raster into CutWidth x CutHeight tiles;\n"
    "                  in <filedest> the last run of # is the tile's number\n"
    "  --png           write a PNG, 8-bit gray, instead of raw bytes\n"
    "  --palette=FILE  with --png: an indexed PNG with the 768-byte RGB\n"
    "                  palette in FILE (all values up to 63: 6-bit levels)\n"
    "  --pixel=NAME    with --png: the pixels' layout, bytes in memory order:\n"
    "                  gray8 (the default), gray16le, gray16be, rgb24, bgr24,\n"
    "                  rgba32, bgra32, rgbx32, bgrx32 (x: ignored), rgb565le;\n"
    "                  CutWidth a multiple of the pixel's size\n"
    "  --rgb           with --png: the same as --pixel=rgb24\n"
    "  --flip          write the block's rows last to first (bottom-up rasters)\n"
    "  --progress      show how far a long cut is, about once a second, on\n"
    "                  standard error\n"
    "  --quiet         print no banner\n"
    "  --sync          have the block and its name on the disk before the run\n"
    "                  ends, as dd conv=fsync does (power loss, a kernel crash)\n"
    "  --verbose       when the run fails, say why on standard error: the file,\n"
    "                  the step and the system's reason\n"
    "  --guess         velkris --guess <file source1>: list the source's likely\n"
    "                  layouts (ScreenWidth, header, pixel size), best first,\n"
    "                  and the call that cuts the best one as a PNG\n"
    "  --show=FILE     with --guess: also write FILE, a PNG of each listed\n"
    "                  layout's picture under its line's number\n"
    "  --help          print this help\n"
    "  --version       print the version\n"
    "  --              end the options\n"
    "A <filedest> of - is standard output, a <file source1> of - standard input.\n";

namespace {

// Each option sets a flag or an offset; --palette, --pixel and --show, with
// neither, a name.
struct KnownOption {
  const char* name;
  bool Options::*flag;
  std::uint64_t Options::*offset;
};

constexpr KnownOption kKnownOptions[] = {
    {"x", nullptr, &Options::x},
    {"y", nullptr, &Options::y},
    {"skip", nullptr, &Options::skip},
    {"palette", nullptr, nullptr},
    {"pixel", nullptr, nullptr},
    {"show", nullptr, nullptr},
    {"tiles", &Options::tiles, nullptr},
    {"png", &Options::png, nullptr},
    {"rgb", &Options::rgb, nullptr},
    {"flip", &Options::flip, nullptr},
    {"progress", &Options::progress, nullptr},
    {"quiet", &Options::quiet, nullptr},
    {"sync", &Options::sync, nullptr},
    {"verbose", &Options::verbose, nullptr},
    {"help", &Options::help, nullptr},
    {"version", &Options::version, nullptr},
    {"guess", &Options::guess, nullptr},
};

const KnownOption* FindOption(const std::string& name) {
  const auto* known = std::find_if(std::begin(kKnownOptions), std::end(kKnownOptions),
                                   [&name](const KnownOption& s) { return name == s.name; });
  return known == std::end(kKnownOptions) ? nullptr : known;
}

void Note(std::string& problem, const std::string& text) {
  if (problem.empty()) problem = text;
}

}  // namespace

int ReadOptions(int argc, char** argv, Options& options, std::string& problem) {
  int position = 1;
  while (position < argc && std::strncmp(argv[position], "--", 2) == 0) {
    const char* argument = argv[position++];
    if (argument[2] == '\0') break;  // "--": the classic arguments follow
    const char* equals = std::strchr(argument, '=');
    const std::string name = equals != nullptr ? std::string(argument + 2, equals)
                                               : std::string(argument + 2);
    const KnownOption* known = FindOption(name);
    if (known == nullptr) {
      Note(problem, "unknown option --" + name + "!");
      continue;
    }
    if (known->flag != nullptr) {
      if (equals != nullptr) {
        Note(problem, "--" + name + " takes no value!");
      } else {
        options.*(known->flag) = true;
      }
      continue;
    }
    // "--name value": the value is the next argument, whatever it holds.
    const char* value = equals != nullptr ? equals + 1 : nullptr;
    if (value == nullptr) {
      if (position == argc) {
        Note(problem, "missing value for --" + name + "!");
        continue;
      }
      value = argv[position++];
    }
    if (name == "pixel") {
      options.pixel_given = true;
      if (!ParsePixelFormat(value, options.pixel)) Note(problem, "invalid --pixel!");
    } else if (known->offset == nullptr) {
      if (*value == '\0') {
        Note(problem, "invalid --" + name + "!");
      } else {
        (name == "show" ? options.show : options.palette) = value;
      }
    } else if (!ParseOffset(value, options.*(known->offset))) {
      Note(problem, "invalid --" + name + "!");
    }
  }
  return position;
}
