/*
 * Copies the command tail out of the PSP, then splits it into argv inside that same buffer, one
 * pointer reading and another writing behind it.
 */
#include "command_tail-dos.h"

#include "dos_calls-dos.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void ReadArguments(Arguments& arguments) {
  static char kName[] = "VELKRIS";
  unsigned length = PeekPsp(0x80);
  // Leaves room in text for the last terminator, at index 126 at the latest.
  if (length > 126) length = 126;
  // Quotes are dropped in place, so the text never grows.
  char* out = arguments.text;
  const char* in = arguments.text;
  for (unsigned i = 0; i < length; ++i) arguments.text[i] = static_cast<char>(PeekPsp(0x81 + i));
  const char* const end = arguments.text + length;
  arguments.argv[0] = kName;
  arguments.argc = 1;
  while (true) {
    while (in < end && (IsBlank(*in) || *in == '\r')) ++in;
    if (in >= end || arguments.argc == kMaxArguments) break;
    arguments.argv[arguments.argc++] = out;
    bool quoted = false;
    for (; in < end && *in != '\r' && (quoted || !IsBlank(*in)); ++in) {
      if (*in == '"') {
        quoted = !quoted;
      } else {
        *out++ = *in;
      }
    }
    *out++ = '\0';
    // Skips the separator, which the terminator may just have overwritten.
    if (in < end) ++in;
  }
  arguments.argv[arguments.argc] = nullptr;
}
