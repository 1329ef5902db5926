#pragma once

// The arguments of the command line, split out of the PSP's command tail
// (at most 126 characters): at blanks, a double quote grouping blanks into
// an argument and being dropped, as the C runtimes of DOS do. argv[0] is the
// program's name.
inline constexpr int kMaxArguments = 64;
struct Arguments {
  char text[130];
  char* argv[kMaxArguments + 1];
  int argc = 0;
};

void ReadArguments(Arguments& arguments);
