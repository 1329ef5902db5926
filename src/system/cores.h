#pragma once

// How many processors this run may use: those its affinity allows (taskset,
// a container's CPU set), at least 1. One implementation per system
// (cores-posix.cpp).
unsigned UsableCores();
