/*
 * Wraps INT 21h so that the rest of the program calls plain functions. Most wrappers fill a zeroed
 * Registers with the function number in AH, pass pointers as offsets made by Near, and hand it to
 * Int21, which returns 0 or DOS's error code; results are then picked out of the registers DOS
 * left. The two vector calls and PeekFar have asm of their own, because a segment register changes
 * in them and must be put back. Nothing is remembered between calls.
 */
#include "dos_calls-dos.h"

namespace {

struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t di = 0;
};

// One INT 21h; DOS's error code (in AX) when it sets the carry, else 0.
// (The registers and the carry are set by the asm, which cppcheck cannot see.)
// cppcheck-suppress constParameter
std::uint16_t Int21(Registers& r) {
  // Taken by setc straight after the interrupt, before another instruction can change the flag.
  unsigned char carry = 0;
  asm volatile("int $0x21\n\tsetc %0"
               : "=m"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+D"(r.di)
               :
               : "memory", "cc", "si");
  // cppcheck-suppress knownConditionTrueFalse
  return carry != 0 ? r.ax : 0;
}

// A near pointer: everything VELKRIS.COM holds lies in its one segment.
std::uint16_t Near(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace

std::uint16_t DosOpen(const char* name, std::uint8_t mode, std::uint16_t& handle) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x3D00 | mode);
  r.dx = Near(name);
  const std::uint16_t error = Int21(r);
  // On failure AX holds the error code, so the caller's handle is left as it was.
  if (error == 0) handle = r.ax;
  return error;
}

std::uint16_t DosCreateNew(const char* name, std::uint16_t attributes, std::uint16_t& handle) {
  Registers r;
  r.ax = 0x5B00;
  r.cx = attributes;
  r.dx = Near(name);
  const std::uint16_t error = Int21(r);
  if (error == 0) handle = r.ax;
  return error;
}

std::uint16_t DosRead(std::uint16_t handle, unsigned char* buffer, std::uint16_t count, std::uint16_t& got) {
  Registers r;
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = count;
  r.dx = Near(buffer);
  const std::uint16_t error = Int21(r);
  // AX is a byte count only on success; 0 without an error means the file has ended.
  got = error == 0 ? r.ax : 0;
  return error;
}

std::uint16_t DosWrite(std::uint16_t handle, const unsigned char* buffer, std::uint16_t count,
                       std::uint16_t& put) {
  Registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = count;
  r.dx = Near(buffer);
  const std::uint16_t error = Int21(r);
  put = error == 0 ? r.ax : 0;
  return error;
}

std::uint16_t DosSeek(std::uint16_t handle, std::uint8_t how, std::uint32_t offset, std::uint32_t& position) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x4200 | how);
  r.bx = handle;
  // DOS takes the offset split over CX:DX: 0x00012345 goes in as CX = 1, DX = 0x2345. The new
  // position comes back in DX:AX.
  r.cx = static_cast<std::uint16_t>(offset >> 16);
  r.dx = static_cast<std::uint16_t>(offset);
  const std::uint16_t error = Int21(r);
  if (error == 0) position = std::uint32_t{r.dx} << 16 | r.ax;
  return error;
}

std::uint16_t DosCommit(std::uint16_t handle) {
  Registers r;
  r.ax = 0x6800;
  r.bx = handle;
  return Int21(r);
}

std::uint16_t DosClose(std::uint16_t handle) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  return Int21(r);
}

std::uint16_t DosDelete(const char* name) {
  Registers r;
  r.ax = 0x4100;
  r.dx = Near(name);
  return Int21(r);
}

std::uint16_t DosRename(const char* from, const char* to) {
  Registers r;
  r.ax = 0x5600;
  r.dx = Near(from);
  r.di = Near(to);  // ES:DI, ES being the program's segment
  return Int21(r);
}

std::uint16_t DosGetAttributes(const char* name, std::uint16_t& attributes) {
  Registers r;
  r.ax = 0x4300;
  r.dx = Near(name);
  const std::uint16_t error = Int21(r);
  if (error == 0) attributes = r.cx;
  return error;
}

std::uint16_t DosDeviceInfo(std::uint16_t handle, std::uint16_t& info) {
  Registers r;
  r.ax = 0x4400;
  r.bx = handle;
  const std::uint16_t error = Int21(r);
  if (error == 0) info = r.dx;
  return error;
}

std::uint32_t DosTimeOfDay() {
  Registers r;
  r.ax = 0x2C00;
  Int21(r);  // cannot fail
  // Hour, minute, second and hundredth take one byte each: 13:05:09.50 gives 0x0D050932.
  return std::uint32_t{r.cx} << 16 | r.dx;
}

void DosCheckKeyboard() {
  Registers r;
  r.ax = 0x0B00;
  Int21(r);  // cannot fail; only its chance to see Ctrl-C matters
}

void DosGetVector(std::uint8_t number, std::uint16_t& segment, std::uint16_t& offset) {
  std::uint16_t ax = static_cast<std::uint16_t>(0x3500 | number);
  std::uint16_t bx = 0;
  // DOS returns the vector in ES:BX, so ES is copied out before the pop restores it; DosRename
  // relies on ES still being the program's segment.
  std::uint16_t es = 0;
  asm volatile("pushw %%es\n\tint $0x21\n\tmov %%es, %2\n\tpopw %%es"
               : "+a"(ax), "=b"(bx), "=r"(es)
               :
               : "memory", "cc");
  segment = es;
  offset = bx;
}

void DosSetVector(std::uint8_t number, std::uint16_t segment, std::uint16_t offset) {
  // DOS expects the handler's address in DS:DX. DS is switched only around the interrupt, since
  // the program reaches its own data through it.
  const std::uint16_t ax = static_cast<std::uint16_t>(0x2500 | number);
  asm volatile("pushw %%ds\n\tmov %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(ax), "d"(offset), "r"(segment)
               : "memory", "cc");
}

std::uint16_t OwnSegment() {
  std::uint16_t segment = 0;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

unsigned char PeekFar(std::uint16_t segment, std::uint16_t offset) {
  unsigned char byte = 0;
  // Widened because the asm addresses through all of ESI: its upper half must be zero for the
  // access to stay within the segment.
  const std::uint32_t address = offset;
  asm volatile("pushw %%ds\n\tmov %w1, %%ds\n\tmovb (%%esi), %0\n\tpopw %%ds"
               : "=q"(byte)
               : "r"(segment), "S"(address)
               : "memory");
  return byte;
}

unsigned char PeekPsp(std::uint16_t offset) { return PeekFar(OwnSegment(), offset); }
