/* The block cut as the tool was first written: one-byte reads and writes
 * through stdio streams with 512-byte buffers, one positioning per row.
 * The benchmark's reference for speed, and for the bytes: velkris must
 * write exactly what this writes. Offsets are 64-bit so that it stays
 * right on tall rasters.
 *
 *   onebyte DEST SOURCE ScreenWidth CutWidth CutHeight [X Y]
 *
 * X and Y place the block's origin. A SOURCE of - is standard input, read
 * forward one byte at a time: rows must then not overlap (CutWidth up to
 * ScreenWidth).
 */
#define _FILE_OFFSET_BITS 64
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  FILE* dest = fopen(argv[1], "wb");
  if (dest == NULL) return 27;
  const int piped = strcmp(argv[2], "-") == 0;
  FILE* source = piped ? stdin : fopen(argv[2], "rb");
  if (source == NULL) return 1;
  setvbuf(source, NULL, _IOFBF, 512);
  setvbuf(dest, NULL, _IOFBF, 512);
  const unsigned long long screen_width = strtoull(argv[3], NULL, 10);
  const unsigned long long cut_width = strtoull(argv[4], NULL, 10);
  const unsigned long long cut_height = strtoull(argv[5], NULL, 10);
  const unsigned long long x = argc > 7 ? strtoull(argv[6], NULL, 10) : 0;
  const unsigned long long y = argc > 7 ? strtoull(argv[7], NULL, 10) : 0;
  unsigned char hold = 0;
  unsigned long long at = 0; /* where a piped source stands */
  for (unsigned long long row = 0; row < cut_height; ++row) {
    const unsigned long long start = screen_width * (y + row) + x;
    if (piped) {
      while (at < start && getc(source) != EOF) ++at;
    } else {
      fseeko(source, (off_t)start, SEEK_SET);
    }
    for (unsigned long long column = 0; column < cut_width; ++column) {
      if (fread(&hold, 1, 1, source) == 1) {
        ++at;
      } else {
        /* past the end: the last byte read is written again */
      }
      fwrite(&hold, 1, 1, dest);
    }
  }
  if (!piped) fclose(source);
  return fclose(dest) == 0 ? 0 : 255;
}
