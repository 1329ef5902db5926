/*
 * Sends text to standard output in pieces split at newlines, with CR LF written for each newline.
 */
#include "text-dos.h"

#include <cstdint>

#include "dos_calls-dos.h"

namespace {

bool WriteOut(const char* text, std::uint16_t count) {
  if (count == 0) return true;
  std::uint16_t put = 0;
  return DosWrite(kStandardOutput, reinterpret_cast<const unsigned char*>(text), count, put) == 0 &&
         put == count;
}

}  // namespace

bool PrintText(const char* text) {
  bool printed = true;
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p != '\0' && *p != '\n') continue;
    // WriteOut stands before && so that later pieces are still tried after one fails; an empty
    // piece counts as printed.
    printed = WriteOut(start, static_cast<std::uint16_t>(p - start)) && printed;
    if (*p == '\0') break;
    printed = WriteOut("\r\n", 2) && printed;
    start = p + 1;
  }
  return printed;
}
