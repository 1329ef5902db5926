#pragma once

#include <cstdint>

// The DOS services VELKRIS.COM uses, each one INT 21h call. Every call that
// can fail returns DOS's error code, 0 when it succeeded.

inline constexpr std::uint16_t kDosFileNotFound = 2;
inline constexpr std::uint16_t kDosAccessDenied = 5;
inline constexpr std::uint16_t kDosInvalidFunction = 1;
inline constexpr std::uint16_t kDosFileExists = 80;

inline constexpr std::uint16_t kAttributeReadOnly = 0x01;
inline constexpr std::uint16_t kAttributeHidden = 0x02;
inline constexpr std::uint16_t kAttributeSystem = 0x04;
inline constexpr std::uint16_t kAttributeVolume = 0x08;
inline constexpr std::uint16_t kAttributeFolder = 0x10;

inline constexpr std::uint8_t kOpenRead = 0x00;
inline constexpr std::uint8_t kOpenWrite = 0x01;

inline constexpr std::uint16_t kStandardOutput = 1;

std::uint16_t DosOpen(const char* name, std::uint8_t mode, std::uint16_t& handle);
// Function 5Bh: creates the file, with `attributes`, only when no file has
// its name yet.
std::uint16_t DosCreateNew(const char* name, std::uint16_t attributes, std::uint16_t& handle);
std::uint16_t DosRead(std::uint16_t handle, unsigned char* buffer, std::uint16_t count, std::uint16_t& got);
std::uint16_t DosWrite(std::uint16_t handle, const unsigned char* buffer, std::uint16_t count,
                       std::uint16_t& put);
// Positions from the start (how 0) or the end (how 2); `position` is where
// the file then stands.
std::uint16_t DosSeek(std::uint16_t handle, std::uint8_t how, std::uint32_t offset, std::uint32_t& position);
// Function 68h: the file's buffers written to the disk.
std::uint16_t DosCommit(std::uint16_t handle);
std::uint16_t DosClose(std::uint16_t handle);
std::uint16_t DosDelete(const char* name);
// Function 56h, which refuses a `to` that exists.
std::uint16_t DosRename(const char* from, const char* to);
std::uint16_t DosGetAttributes(const char* name, std::uint16_t& attributes);
// IOCTL 4400h: bit 7 of `info` set for a character device.
std::uint16_t DosDeviceInfo(std::uint16_t handle, std::uint16_t& info);
// The time of day in hundredths, for names no earlier run has used.
std::uint32_t DosTimeOfDay();
// Function 0Bh: looks at the keyboard, which lets DOS see a Ctrl-C.
void DosCheckKeyboard();
void DosGetVector(std::uint8_t number, std::uint16_t& segment, std::uint16_t& offset);
void DosSetVector(std::uint8_t number, std::uint16_t segment, std::uint16_t offset);
// The program's own segment (CS = DS = ES = SS in a .COM).
std::uint16_t OwnSegment();
// One byte of another segment (the environment's).
unsigned char PeekFar(std::uint16_t segment, std::uint16_t offset);
// One byte of the PSP, which starts the program's own segment.
unsigned char PeekPsp(std::uint16_t offset);
