/*
 * Reads the leading -- arguments of a command line into an Options. ReadOptions finds each name in
 * a constant table, whose member pointers tell it what to set: a flag, a number or the palette's
 * path. A bad option does not end the walk: the first complaint stays in `problem` and the rest
 * are still parsed. The caller gets back the index where the classic arguments begin, and has to
 * look at `problem` to learn whether an option was refused.
 */
#include "options.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "counts.h"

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
    "  --rgb           with --png: 24-bit RGB pixels, CutWidth a multiple of 3\n"
    "  --quiet         print no banner\n"
    "  --help          print this help\n"
    "  --version       print the version\n"
    "  --              end the options\n"
    "A <filedest> of - is standard output, a <file source1> of - standard input.\n";

namespace {

// Each option sets a flag or an offset; --palette, with neither, a name.
struct OptionSpec {
  const char* name;
  bool Options::*flag;
  std::uint64_t Options::*offset;
};

// An entry with both pointers null is written to options.palette, so a second option of that sort
// would need a case of its own in ReadOptions.
constexpr OptionSpec kSpecs[] = {
    {"x", nullptr, &Options::x},
    {"y", nullptr, &Options::y},
    {"skip", nullptr, &Options::skip},
    {"palette", nullptr, nullptr},
    {"tiles", &Options::tiles, nullptr},
    {"png", &Options::png, nullptr},
    {"rgb", &Options::rgb, nullptr},
    {"quiet", &Options::quiet, nullptr},
    {"help", &Options::help, nullptr},
    {"version", &Options::version, nullptr},
};

const OptionSpec* FindSpec(const std::string& name) {
  const auto* spec = std::find_if(std::begin(kSpecs), std::end(kSpecs),
                                  [&name](const OptionSpec& s) { return name == s.name; });
  return spec == std::end(kSpecs) ? nullptr : spec;
}

// Keeps the first complaint only; `problem` has to come in empty, or nothing found here is noted.
void Note(std::string& problem, const std::string& text) {
  if (problem.empty()) problem = text;
}

}  // namespace

int ReadOptions(int argc, char** argv, Options& options, std::string& problem) {
  int position = 1;
  // A lone - fails the two-character test, so it ends the options and stays a file argument.
  while (position < argc && std::strncmp(argv[position], "--", 2) == 0) {
    const char* argument = argv[position++];
    if (argument[2] == '\0') break;  // "--": the classic arguments follow
    const char* equals = std::strchr(argument, '=');
    // In --x=12 the name is x. The split is at the first =, so a path given as value may hold
    // others.
    const std::string name = equals != nullptr ? std::string(argument + 2, equals)
                                               : std::string(argument + 2);
    const OptionSpec* spec = FindSpec(name);
    if (spec == nullptr) {
      Note(problem, "unknown option --" + name + "!");
      continue;
    }
    if (spec->flag != nullptr) {
      if (equals != nullptr) {
        Note(problem, "--" + name + " takes no value!");
      } else {
        options.*(spec->flag) = true;
      }
      continue;
    }
    // "--name value": the value is the next argument, whatever it holds.
    const char* value = equals != nullptr ? equals + 1 : nullptr;
    if (value == nullptr) {
      // The name was the last argument; the loop then ends by itself, as position equals argc.
      if (position == argc) {
        Note(problem, "missing value for --" + name + "!");
        continue;
      }
      value = argv[position++];
    }
    if (spec->offset == nullptr) {
      if (*value == '\0') {
        Note(problem, "invalid --" + name + "!");
      } else {
        options.palette = value;
      }
    } else if (!ParseOffset(value, options.*(spec->offset))) {
      Note(problem, "invalid --" + name + "!");
    }
  }
  return position;
}
