#pragma once

#include <cstdint>

#include "block/block_layout.h"
#include "fault-dos.h"

// Writes the block of `layout` from `source` (a file `size` bytes long) to
// `destination`, row after row, as every build does: row r read at
// RowStart(layout, r), bytes past the end of the source repeating the last
// byte read (0 before any). Fault::Interrupted when a Ctrl-C came.
Fault CopyBlock(std::uint16_t source, std::uint32_t size, std::uint16_t destination, const BlockLayout& layout);
