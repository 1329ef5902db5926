#pragma once

// How a run of VELKRIS.COM ended; each has the text and status that the
// other builds give it.
enum class Fault { None, Destination, NoSource, Read, Write, Interrupted };
