#pragma once

// Prints one of the run's texts on standard output, each "\n" as DOS's
// line end, CR LF; false when any of it could not be written (a full disk
// under redirection, say).
bool PrintText(const char* text);
