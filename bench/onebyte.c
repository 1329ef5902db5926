/* The block cut as the tool was first written: one-byte reads and writes
 * through stdio streams with 512-byte buffers, one positioning per row.
 * The benchmark's reference for speed, and for the bytes: velkris must
 * write exactly what this writes. Offsets are 64-bit so that it stays
 * right on tall rasters.
 *
 *   onebyte DEST SOURCE ScreenWidth CutWidth CutHeight
 */
#define _FILE_OFFSET_BITS 64
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  FILE* dest = fopen(argv[1], "wb");
  if (dest == NULL) return 27;
  FILE* source = fopen(argv[2], "rb");
  if (source == NULL) return 1;
  setvbuf(source, NULL, _IOFBF, 512);
  setvbuf(dest, NULL, _IOFBF, 512);
  const unsigned long screen_width = strtoul(argv[3], NULL, 10);
  const unsigned long cut_width = strtoul(argv[4], NULL, 10);
  const unsigned long cut_height = strtoul(argv[5], NULL, 10);
  unsigned char hold = 0;
  for (unsigned long row = 0; row < cut_height; ++row) {
    fseeko(source, (off_t)(screen_width * row), SEEK_SET);
    for (unsigned long column = 0; column < cut_width; ++column) {
      if (fread(&hold, 1, 1, source) != 1) {
        /* past the end: the last byte read is written again */
      }
      fwrite(&hold, 1, 1, dest);
    }
  }
  fclose(source);
  return fclose(dest) == 0 ? 0 : 255;
}
