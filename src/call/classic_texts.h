#pragma once

// The texts and statuses of the classic call, the same on every system the
// tool is built for (DOS's own entry point included): batch files read them.

constexpr int kStatusDone = 0;
constexpr int kStatusSourceNotFound = 1;
constexpr int kStatusBadCommandLine = 2;
// The length of the destination message, which the status has always been.
constexpr int kStatusDestinationError = 27;
constexpr int kStatusIoFailed = 255;

constexpr const char* kUsage =
    "\n    VELKRIS <filedest> <file source1> ScreenWidth CutWidth CutHeight] \n\n";
constexpr const char* kBanner = "\nNom du fichier destination: ";
constexpr const char* kDestinationError = "file error on destination !";
constexpr const char* kSourceNotFound = "source file not found!";
constexpr const char* kReadError = "read error on source!";
constexpr const char* kWriteError = "write error on destination !";
