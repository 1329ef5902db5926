#pragma once

#include <cstdint>

// Interrupted: a held-back interrupt arrived; the copy stopped early.
enum class CopyResult { Copied, ReadFailed, WriteFailed, Interrupted };

// Writes the top-left block of the raster in `source` to `destination`:
// CutHeight rows of CutWidth bytes, row r read from offset ScreenWidth * r.
// Bytes past the end of the source repeat the last byte read (0 before any),
// so the destination always gets exactly CutWidth * CutHeight bytes.
// Neither descriptor is closed here.
CopyResult CopyBlock(int source, int destination, std::uint16_t ScreenWidth,
                     std::uint16_t CutWidth, std::uint16_t CutHeight);
