// Arbitrary command lines through the option reader and arbitrary patterns
// through the tile names: nothing may crash, the classic arguments must
// start after every option, and a tile name must hold its number.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "call/options.h"
#include "block/tiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are separated by NULs, as in a real argument list.
  std::vector<std::string> words(1, "velkris");
  words.emplace_back();
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  Options options;
  std::string problem;
  const int first = ReadOptions(argc, argv.data(), options, problem);
  if (first < 1 || first > argc) std::abort();
  // Every argument before the first classic one is an option or its value,
  // and the first classic one never begins with "--" unless "--" ended them.
  if (first < argc && std::strncmp(argv[first], "--", 2) == 0 &&
      std::strcmp(argv[first - 1], "--") != 0) {
    const std::string before = argv[first - 1];
    const bool takes_value = before == "--x" || before == "--y" || before == "--skip" ||
                             before == "--palette" || before == "--pixel" || before == "--palette-offset" ||
                             before == "--palette-layout" || before == "--palette-entries" ||
                             before == "--key" || before == "--gap";
    if (!takes_value) std::abort();
  }
  if (!problem.empty() && problem.back() != '!') std::abort();

  const std::string& pattern = words[1];
  if (HasTileNumber(pattern)) {
    const std::uint64_t number = size * 7919;
    const std::string name = TileName(pattern, number);
    if (name.find(std::to_string(number)) == std::string::npos) std::abort();
  }
  return 0;
}
