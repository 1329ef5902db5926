#pragma once

#include <string>

#include "block/block_layout.h"
#include "call/options.h"
#include "png/png_block.h"

// What a call asks for.
enum class Request {
  Help,     // --help
  Version,  // --version
  Usage,    // no <filedest>: the usage text, or what is wrong with the options
  Guess,    // --guess <file source1>
  Cut,      // the classic call, with its options
};

// The command line, read once: nothing after it looks at argv again.
struct CommandLine {
  Request request = Request::Cut;
  Options options;
  // The first thing wrong with the call, in the words it is refused with;
  // empty when it can go ahead.
  std::string refusal;
  // What standard error adds to a refusal: the name meant; empty for none.
  std::string advice;
  const char* destination = nullptr;  // <filedest>
  const char* source = nullptr;       // <file source1>; nullptr when missing
  BlockLayout layout;                 // the three counts, --x, --y and --skip
  PngFormat format;                   // --png's, its palette read
  // Arguments after CutHeight are ignored; the line that names the options
  // among them, which look as if they were taken. Empty when there are none.
  std::string late_options;
  std::uint64_t gap_across = 0;       // --gap's, in bytes
};

CommandLine ReadCommandLine(int argc, char** argv);

// "-": standard output as <filedest>, standard input as <file source1>.
bool IsStandardStream(const char* name);
