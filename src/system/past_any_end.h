#pragma once

#include <cstdint>

// Beyond the end of any file: offsets past it all read as the end.
inline constexpr std::uint64_t kPastAnyEnd = INT64_MAX;
