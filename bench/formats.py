#!/usr/bin/python3
"""What converting a pixel layout costs velkris --png.

For each layout, a raster of a photograph in that layout is written as a
PNG (`velkris --png --pixel=LAYOUT`), and the very pixels of that PNG, as a
dump in the PNG's own samples (rgb24, rgba32, gray8, gray16be), are written
as a PNG too: the two PNGs are the same picture compressed the same way, so
the difference of the times is the conversion's. Runs alternate, the median
of each side is kept.

  bench/formats.py [--velkris build/velkris] [--image FILE] [--size 2048] [--pairs 7]

Needs ffmpeg (the rasters, and decoding the PNGs back) and python3-numpy.
The image is by default gnome-backgrounds' wood photograph.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

LAYOUTS = [
    # velkris layout, ffmpeg's layout to make the raster with (or None: made here)
    ("rgb565le", "rgb565le"),
    ("rgb565be", "rgb565be"),
    ("bgr565be", "bgr565be"),
    ("xrgb1555le", "rgb555le"),
    ("argb1555le", None),
    ("argb4444be", None),
    ("rgb332", "rgb8"),
    ("xrgb32", "0rgb"),
    ("gray1msb", "monob"),
    ("gray1lsb", None),
    ("gray4lsb", None),
    ("gray10le", "gray10le"),
    ("gray12be", "gray12be"),
    ("yuyv", "yuyv422"),
    ("uyvy", "uyvy422"),
    ("rggb8", None),
    ("bggr16le", None),
    ("grbg12le", None),
]

# The PNG's colour type and depth -> ffmpeg's dump of its samples, and the
# velkris layout that writes that dump.
DUMPS = {
    (2, 8): ("rgb24", "rgb24"),
    (6, 8): ("rgba", "rgba32"),
    (0, 8): ("gray", "gray8"),
    (0, 16): ("gray16be", "gray16be"),
}
# Sub-byte gray PNGs have no dump of their own depth: the 8-bit gray dump of
# the same pixels gives a PNG of eight times the samples.
NARROW = {(0, 1), (0, 2), (0, 4)}


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y"] + args, check=True)


def make_raster(layout, ffmpeg_name, rgb, size, work):
    path = os.path.join(work, layout + ".raw")
    if ffmpeg_name is not None:
        src = os.path.join(work, "photo.rgb")
        ffmpeg(["-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{size}x{size}", "-i", src,
                "-f", "rawvideo", "-pix_fmt", ffmpeg_name, path])
        return path
    r, g, b = (rgb[:, :, c].astype(np.uint32) for c in range(3))
    luma = (r * 77 + g * 150 + b * 29) >> 8
    if layout == "argb1555le":
        words = ((luma >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
        data = words.astype("<u2").tobytes()
    elif layout == "argb4444be":
        words = ((luma >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4)
        data = words.astype(">u2").tobytes()
    elif layout in ("gray1lsb", "gray4lsb"):
        bits = 1 if layout == "gray1lsb" else 4
        values = (luma >> (8 - bits)).reshape(size, size * bits // 8, 8 // bits)
        packed = np.zeros(values.shape[:2], np.uint32)
        for k in range(8 // bits):
            packed |= values[:, :, k] << (k * bits)
        data = packed.astype(np.uint8).tobytes()
    else:
        pattern, bits = {"rggb8": ("rggb", 8), "bggr16le": ("bggr", 16), "grbg12le": ("grbg", 12)}[layout]
        mosaic = np.zeros((size, size), np.uint32)
        for k, colour in enumerate(pattern):
            plane = {"r": r, "g": g, "b": b}[colour]
            mosaic[k // 2::2, k % 2::2] = plane[k // 2::2, k % 2::2]
        if bits == 8:
            data = mosaic.astype(np.uint8).tobytes()
        else:
            data = ((mosaic << (bits - 8)) | (mosaic >> (16 - bits))).astype("<u2").tobytes()
    with open(path, "wb") as f:
        f.write(data)
    return path


def png_header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    return head[25], head[24]  # colour type, depth


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velkris", default="build/velkris")
    parser.add_argument("--image", default="/usr/share/backgrounds/gnome/wood-l.webp")
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--pairs", type=int, default=7)
    args = parser.parse_args()
    velkris = os.path.abspath(args.velkris)
    size = args.size
    with tempfile.TemporaryDirectory() as work:
        photo = os.path.join(work, "photo.rgb")
        ffmpeg(["-i", args.image, "-vf", f"scale={size}:{size}", "-f", "rawvideo", "-pix_fmt", "rgb24", photo])
        rgb = np.fromfile(photo, np.uint8).reshape(size, size, 3)
        print(f"{size}x{size} pixels of {os.path.basename(args.image)}, {args.pairs} alternated pairs, medians")
        print("| layout | velkris --pixel=LAYOUT | the same PNG from its dump | dump | ratio |")
        print("|---|---|---|---|---|")
        for layout, ffmpeg_name in LAYOUTS:
            raster = make_raster(layout, ffmpeg_name, rgb, size, work)
            stride = os.path.getsize(raster) // size
            out = os.path.join(work, layout + ".png")
            convert = [velkris, "--quiet", "--png", "--pixel=" + layout, out, raster, str(stride), str(stride), str(size)]
            subprocess.run(convert, check=True, stdout=subprocess.DEVNULL)
            colour, depth = png_header(out)
            dump_format, dump_layout = DUMPS.get((colour, depth), ("gray", "gray8") if (colour, depth) in NARROW
                                                 else ("rgb24", "rgb24"))
            dump = os.path.join(work, layout + ".dump")
            ffmpeg(["-i", out, "-f", "rawvideo", "-pix_fmt", dump_format, dump])
            dump_stride = os.path.getsize(dump) // size
            again = os.path.join(work, layout + ".again.png")
            plain = [velkris, "--quiet", "--png", "--pixel=" + dump_layout, again, dump, str(dump_stride),
                     str(dump_stride), str(size)]
            ours, theirs = [], []
            for _ in range(args.pairs):
                ours.append(timed(convert))
                theirs.append(timed(plain))
            a, b = statistics.median(ours), statistics.median(theirs)
            note = ("" if (colour, depth) in DUMPS
                    else f" (a {depth}-bit gray PNG; the dump's is 8-bit)" if (colour, depth) in NARROW
                    else " (a 16-bit RGB PNG; the dump's is 8-bit)")
            print(f"| {layout} | {a * 1000:.1f} ms | {b * 1000:.1f} ms | {dump_layout}{note} | {a / b:.2f} |")
            sys.stdout.flush()
            for path in (raster, out, dump, again):
                os.remove(path)


if __name__ == "__main__":
    main()
