#!/usr/bin/python3
"""How well `velkris --guess` finds the layout of raw dumps, beside the plain
method (the lag of least row-to-row difference, by autocorrelation over lags
of 16 bytes and up).

The dumps are cut from images nobody on the project drew: the sample images
of Debian's python3-skimage and ImageMagick's built-in images. Each is
resampled by a random factor (so 16-bit values have real low bytes), cropped
to a random width and height, stored as gray8, gray16le, rgb24, bgr24,
rgba32, rgb565le or 8-bit palette indices, with no header, a header shorter
than a row, or a header of up to 8 KiB (random bytes, text, or a binary
record of small numbers). The images are split in two: the tuning set was
used to set the thresholds in src/guess.cpp, the held-out set (other images,
other seeds) is what is reported.

    bench/guess [--set held-out|tune] [--per-image N] [--noise N] [--no-big] [--binary PATH]
"""

import argparse
import io
import os
import pathlib
import resource
import subprocess
import sys
import time

import numpy as np
from PIL import Image
import skimage.io
import skimage.transform

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORK = ROOT / "bench" / "work" / "guess"
SKIMAGE = pathlib.Path("/usr/lib/python3/dist-packages/skimage/data")

SKIMAGE_FILES = [
    "astronaut.png", "brick.png", "camera.png", "cell.png", "chelsea.png", "clock_motion.png",
    "coffee.png", "coins.png", "color.png", "grass.png", "gravel.png", "horse.png",
    "hubble_deep_field.jpg", "ihc.png", "logo.png", "microaneurysms.png", "moon.png",
    "motorcycle_left.png", "motorcycle_right.png", "page.png", "phantom.png", "retina.jpg",
    "rocket.jpg", "text.png", "bw_text.png",
]
MAGICK_BUILTINS = ["rose:", "logo:", "wizard:", "granite:", "netscape:"]
FORMATS = ["gray8", "gray16le", "rgb24", "bgr24", "rgba32", "rgb565le", "palette8"]
PIXEL = {"gray8": 1, "gray16le": 2, "rgb24": 3, "bgr24": 3, "rgba32": 4, "rgb565le": 2,
         "palette8": 1}
HEADERS = ["none", "short", "long"]


def load_images():
    images = []
    for name in SKIMAGE_FILES:
        path = SKIMAGE / name
        if path.exists():
            images.append((name, skimage.io.imread(path)))
    for name in MAGICK_BUILTINS:
        png = subprocess.run(["convert", name, "png:-"], capture_output=True, check=True).stdout
        images.append((name, np.asarray(Image.open(io.BytesIO(png)))))
    out = []
    for name, image in images:
        image = np.asarray(image)
        if image.dtype == bool:
            image = image.astype(np.uint8) * 255
        if image.dtype != np.uint8:
            image = (image.astype(np.float64) / image.max() * 255).astype(np.uint8)
        if image.ndim == 2:
            image = np.stack([image] * 3, axis=-1)
        if image.shape[2] == 2:
            image = np.concatenate([np.stack([image[..., 0]] * 3, -1), image[..., 1:2]], -1)
        if image.shape[2] == 3:
            image = np.concatenate([image, np.full(image.shape[:2] + (1,), 255, np.uint8)], -1)
        out.append((name, image[..., :4]))
    return out


def split(images, which):
    # Every third image tunes; the others are held out.
    keep = [(i % 3 == 0) == (which == "tune") for i in range(len(images))]
    return [im for im, k in zip(images, keep) if k]


def encode(rgba, fmt, rng):
    """rgba: float array h x w x 4 in 0..255."""
    rgb = rgba[..., :3]
    gray = rgb @ np.array([0.299, 0.587, 0.114])
    if fmt == "gray8":
        return np.clip(np.rint(gray), 0, 255).astype(np.uint8)
    if fmt == "gray16le":
        return np.clip(np.rint(gray * 257), 0, 65535).astype("<u2").view(np.uint8).reshape(gray.shape[0], -1)
    q = np.clip(np.rint(rgb), 0, 255).astype(np.uint8)
    if fmt == "rgb24":
        return q.reshape(q.shape[0], -1)
    if fmt == "bgr24":
        return q[..., ::-1].reshape(q.shape[0], -1).copy()
    if fmt == "rgba32":
        a = np.clip(np.rint(rgba[..., 3:4]), 0, 255).astype(np.uint8)
        return np.concatenate([q, a], -1).reshape(q.shape[0], -1)
    if fmt == "rgb565le":
        r = q[..., 0].astype(np.uint16) >> 3
        g = q[..., 1].astype(np.uint16) >> 2
        b = q[..., 2].astype(np.uint16) >> 3
        word = (r << 11 | g << 5 | b).astype("<u2")
        return word.view(np.uint8).reshape(q.shape[0], -1)
    if fmt == "palette8":
        indexed = Image.fromarray(q).quantize(colors=int(rng.integers(16, 257)))
        return np.asarray(indexed, dtype=np.uint8)
    raise ValueError(fmt)


def make_header(length, rng):
    kind = rng.random()
    if kind < 0.7:
        return rng.integers(0, 256, length, dtype=np.uint8).tobytes()
    if kind < 0.85:
        words = [b"width", b"height", b"depth", b"format", b"camera", b"frame", b"dump", b"=", b"\n"]
        text = b""
        while len(text) < length:
            text += words[rng.integers(len(words))] + b" " + str(rng.integers(0, 100000)).encode() + b" "
        return text[:length]
    record = np.zeros(length, np.uint8)
    numbers = rng.integers(0, 1 << 16, (length + 3) // 4, dtype=np.uint32) >> rng.integers(0, 16)
    raw = numbers.astype("<u4").view(np.uint8)[:length]
    record[: len(raw)] = raw
    return record.tobytes()


def make_dump(image, fmt, header, rng):
    """Returns (bytes, width_bytes, skip, pixel)."""
    scale = rng.uniform(0.75, 1.5)
    h0, w0 = image.shape[:2]
    resampled = skimage.transform.resize(
        image.astype(np.float64), (max(16, int(h0 * scale)), max(16, int(w0 * scale))),
        order=1, mode="edge", anti_aliasing=False, preserve_range=True)
    hmax, wmax = resampled.shape[:2]
    pixel = PIXEL[fmt]
    wmax = min(wmax, 65535 // pixel)
    w = int(rng.integers(16, wmax + 1)) if wmax > 16 else wmax
    h = int(rng.integers(16, hmax + 1)) if hmax > 16 else hmax
    y = int(rng.integers(0, hmax - h + 1))
    x = int(rng.integers(0, wmax - w + 1))
    raster = encode(resampled[y:y + h, x:x + w], fmt, rng)
    width = raster.shape[1]
    if header == "none":
        skip = 0
    elif header == "short":
        skip = int(rng.integers(1, width)) if width > 1 else 0
    else:
        skip = int(rng.integers(1, 8193))
    return make_header(skip, rng) + raster.tobytes(), width, skip, pixel


def plain_method(data):
    """The lag >= 16 of greatest autocorrelation (least row-to-row difference)."""
    x = np.frombuffer(data, np.uint8).astype(np.float64)
    n = len(x)
    last = min(65535, n // 2)
    if last < 16:
        return None
    x = x - x.mean()
    size = 1 << int(np.ceil(np.log2(2 * n)))
    f = np.fft.rfft(x, size)
    ac = np.fft.irfft(f * np.conj(f), size)[: last + 1]
    ac /= (n - np.arange(last + 1))
    w = 16 + int(np.argmax(ac[16:]))
    return w, n % w, 1


def run_guess(binary, path):
    start = time.perf_counter()
    proc = subprocess.run([binary, "--guess", str(path)], capture_output=True)
    out = proc.stdout
    elapsed = time.perf_counter() - start
    layouts = []
    for line in out.decode().splitlines():
        if line.startswith("ScreenWidth="):
            fields = dict(item.split("=") for item in line.split())
            layouts.append((int(fields["ScreenWidth"]), int(fields["skip"]), int(fields["pixel"])))
    return proc.returncode, layouts, elapsed, out.decode()


def peak_rss_mib(binary, path):
    # GNU time over the run alone: a child's maximum RSS measured from here
    # would count the pages of this process that the fork shared.
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", binary, "--guess", str(path)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(proc.stderr.strip().splitlines()[-1]) / 1024


def percent(a, b):
    return 100.0 * a / b if b else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--set", default="held-out", choices=["held-out", "tune"])
    parser.add_argument("--per-image", type=int, default=2, help="crops per image, format and header")
    parser.add_argument("--noise", type=int, default=100)
    parser.add_argument("--no-big", action="store_true")
    parser.add_argument("--binary", default=str(ROOT / "build" / "velkris"))
    parser.add_argument("--show-misses", action="store_true")
    args = parser.parse_args()

    WORK.mkdir(parents=True, exist_ok=True)
    images = split(load_images(), args.set)
    rng = np.random.default_rng(20261231 if args.set == "held-out" else 7)
    ours = {"width": 0, "listed": 0, "skip": 0, "pixel": 0, "pixel_w": 0}
    plain = {"width": 0, "listed": 0, "skip": 0, "pixel": 0, "pixel_w": 0}
    total = 0
    worst = 0.0
    by_format = {}
    path = WORK / "dump.raw"
    for name, image in images:
        for fmt in FORMATS:
            for header in HEADERS:
                for _ in range(args.per_image):
                    data, width, skip, pixel = make_dump(image, fmt, header, rng)
                    path.write_bytes(data)
                    total += 1
                    status, layouts, elapsed, text = run_guess(args.binary, path)
                    worst = max(worst, elapsed)
                    got = layouts[0] if layouts else (None, None, None)
                    right_width = got[0] == width
                    ours["width"] += right_width
                    ours["listed"] += any(l[0] == width for l in layouts)
                    ours["skip"] += right_width and got[1] == skip
                    ours["pixel"] += got[2] == pixel
                    ours["pixel_w"] += right_width and got[2] == pixel
                    f = by_format.setdefault(fmt, [0, 0, 0])
                    f[0] += 1
                    f[1] += right_width
                    f[2] += got[2] == pixel
                    p = plain_method(data)
                    p_right = p is not None and p[0] == width
                    plain["width"] += p_right
                    plain["listed"] += p_right
                    plain["skip"] += p_right and p[1] == skip
                    plain["pixel"] += p is not None and p[2] == pixel
                    plain["pixel_w"] += p_right and p[2] == pixel
                    if args.show_misses and not (right_width and got[1] == skip and got[2] == pixel):
                        misses = getattr(main, "misses", 0)
                        main.misses = misses + 1
                        (WORK / f"miss{misses:03d}.raw").write_bytes(data)
                        print(f"miss {name} {fmt} {header} size={len(data)} want W={width} "
                              f"skip={skip} pixel={pixel} got {layouts[:5]} plain={p}", file=sys.stderr)

    noise_refused = 0
    noise_worst = 0.0
    for i in range(args.noise):
        size = int(np.exp(rng.uniform(np.log(4096), np.log(5 << 20))))
        path.write_bytes(rng.integers(0, 256, size, dtype=np.uint8).tobytes())
        status, layouts, elapsed, text = run_guess(args.binary, path)
        noise_worst = max(noise_worst, elapsed)
        refused = status == 3 and text == "no row layout found!"
        noise_refused += refused
        if args.show_misses and not refused:
            print(f"noise accepted size={size}: {text!r}", file=sys.stderr)
    path.unlink(missing_ok=True)

    big_time = big_rss = None
    big_right = None
    if not args.no_big:
        big = WORK / "big.raw"
        width_px, rows = 21840, 4096  # 65520-byte rows of rgb24: 256 MiB after a 1000-byte header
        if not big.exists() or big.stat().st_size != 1000 + width_px * 3 * rows:
            name, image = images[0]
            tile = encode(skimage.transform.resize(image.astype(np.float64), (512, 2730), order=1,
                                                   preserve_range=True), "rgb24", rng)
            # Eight copies side by side, each rolled down by its own amount, so
            # that no part of a row repeats.
            row_block = np.concatenate([np.roll(tile, 37 * k + 11 * k * k, axis=0) for k in range(8)],
                                       axis=1)[:, : width_px * 3]
            with open(big, "wb") as out:
                out.write(bytes(1000))
                for _ in range(rows // 512):
                    out.write(row_block.tobytes())
        subprocess.run(["cat", str(big)], stdout=subprocess.DEVNULL, check=True)  # in the page cache
        status, layouts, big_time, text = run_guess(args.binary, big)
        big_rss = peak_rss_mib(args.binary, big)
        big_right = bool(layouts) and layouts[0] == (width_px * 3, 1000, 3)

    print(f"velkris --guess on the {args.set} corpus: {total} dumps from {len(images)} images "
          f"({', '.join(n for n, _ in images)}), {args.per_image} crops per image, format and header")
    print()
    print("| measure | target | velkris --guess | plain method |")
    print("|---|---|---|---|")
    print(f"| first ScreenWidth right | >= 95% | {percent(ours['width'], total):.1f}% | {percent(plain['width'], total):.1f}% |")
    print(f"| right ScreenWidth listed | >= 97% | {percent(ours['listed'], total):.1f}% | {percent(plain['listed'], total):.1f}% |")
    print(f"| skip right, where the width is | >= 97% | {percent(ours['skip'], ours['width']):.1f}% | {percent(plain['skip'], plain['width']):.1f}% |")
    print(f"| pixel right (first layout, all dumps) | >= 93% | {percent(ours['pixel'], total):.1f}% | {percent(plain['pixel'], total):.1f}% (always 1) |")
    print(f"| pixel right, where the width is | | {percent(ours['pixel_w'], ours['width']):.1f}% | {percent(plain['pixel_w'], plain['width']):.1f}% |")
    print(f"| random files refused (4 KiB to 5 MiB, {args.noise}) | >= 90% | {percent(noise_refused, args.noise):.1f}% | 0% (never refuses) |")
    print(f"| slowest dump, corpus and noise | <= 0.5 s | {max(worst, noise_worst) * 1000:.1f} ms | |")
    if big_time is not None:
        print(f"| 256 MiB dump (rgb24, 65520-byte rows, 1000-byte header) | <= 0.5 s | {big_time * 1000:.1f} ms, "
              f"{big_rss:.1f} MiB peak RSS, layout {'right' if big_right else 'WRONG'} | |")
    print()
    print("| format | dumps | first width right | pixel right |")
    print("|---|---|---|---|")
    for fmt in FORMATS:
        n, w, p = by_format.get(fmt, [0, 0, 0])
        print(f"| {fmt} | {n} | {percent(w, n):.1f}% | {percent(p, n):.1f}% |")


if __name__ == "__main__":
    main()
