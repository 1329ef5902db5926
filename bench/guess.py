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
other seeds) is what is reported. The tuning set also gets images of other
Debian packages (photos, an MRI scan, screenshots of text, tiny faces) and
the hard cases on their own: tiny crops and mostly-zero binary headers.

    bench/guess [--set held-out|tune|pool] [--per-image N] [--noise N] [--no-big] [--jobs N] [--binary PATH]
"""

import argparse
import concurrent.futures
import gzip
import io
import multiprocessing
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
# Tuning only, never in the held-out split: real pictures that other Debian
# packages ship (scipy, matplotlib, valgrind's manual), and a few of
# skimage's 25x25 faces, which make tiny dumps.
EXTRA_TUNE = [
    ("scipy:face", lambda: __import__("scipy.misc").misc.face()),
    ("scipy:ascent", lambda: __import__("scipy.misc").misc.ascent()),
    ("grace_hopper.jpg", lambda: skimage.io.imread("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg")),
    ("s1045.ima", lambda: np.frombuffer(gzip.open("/usr/share/matplotlib/mpl-data/sample_data/s1045.ima.gz").read(),
                                        "<u2").reshape(256, 256)),
    ("kcachegrind_xtree.png", lambda: skimage.io.imread("/usr/share/doc/valgrind/html/images/kcachegrind_xtree.png")),
    ("dh-tree.png", lambda: skimage.io.imread("/usr/share/doc/valgrind/html/images/dh-tree.png")),
] + [(f"lfw:{k}", lambda k=k: np.load(SKIMAGE / "lfw_subset.npy")[k]) for k in (0, 50, 100, 150)]
def magick_image(builtin, *args):
    """An ImageMagick built-in image, made with `args`, as RGBA."""
    png = subprocess.run(["convert", *args, builtin, "png:-"], capture_output=True, check=True).stdout
    return np.asarray(Image.open(io.BytesIO(png)).convert("RGBA"))


# A third set, for tuning too (`--set pool`): kinds of picture the tuning set
# lacks and raw dumps often hold: icons, plots, logos, a chequer, terrain,
# a scan, fractal and patterned textures. Their packages: adwaita-icon-theme,
# python3-matplotlib, libtk8.6, python3-imageio, python3-skimage, imagemagick.
POOL = [
    ("adwaita:computer", lambda: skimage.io.imread("/usr/share/icons/Adwaita/512x512/devices/computer.png")),
    ("adwaita:gaming", lambda: skimage.io.imread("/usr/share/icons/Adwaita/512x512/devices/input-gaming.png")),
    ("mpl3d:aspects", lambda: skimage.io.imread(
        "/usr/lib/python3/dist-packages/mpl_toolkits/tests/baseline_images/test_mplot3d/aspects.png")),
    ("tk:logoLarge", lambda: np.asarray(Image.open("/usr/share/tcltk/tk8.6/images/logoLarge.gif").convert("RGBA"))),
    ("mpl:jacksboro", lambda: np.load("/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz")["elevation"]),
    ("mpl:minduka", lambda: skimage.io.imread("/usr/share/matplotlib/mpl-data/sample_data/Minduka_Present_Blue_Pack.png")),
    ("imageio:stent", lambda: np.load("/usr/lib/python3/dist-packages/imageio/resources/images/stent.npz")["arr_0"][60]),
    ("sk:chessboard", lambda: skimage.io.imread(SKIMAGE / "chessboard_RGB.png")),
    ("sk:regX75", lambda: skimage.io.imread(
        "/usr/lib/python3/dist-packages/skimage/registration/tests/data/OriginalX75Y75.png")),
    ("im:plasma", lambda: magick_image("plasma:fractal", "-seed", "3", "-size", "600x400")),
    ("im:hexagons", lambda: magick_image("pattern:hexagons", "-size", "500x300")),
    ("im:rose-big", lambda: magick_image("rose:", "-resize", "300%")),
]
POOL_SEED = 11

FORMATS = ["gray8", "gray16le", "rgb24", "bgr24", "rgba32", "rgb565le", "palette8"]
PIXEL = {"gray8": 1, "gray16le": 2, "rgb24": 3, "bgr24": 3, "rgba32": 4, "rgb565le": 2,
         "palette8": 1}
HEADERS = ["none", "short", "long"]
# The tuning set's hard cases: a crop of a few small rows after any header,
# and a long header of mostly-zero binary numbers, which looks like black rows.
HARD = ["tiny", "zeros"]


def load_images(extra=False, pool=False):
    images = []
    if pool:
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            images = [(name, load()) for name, load in POOL]
        return normalise(images)
    if extra:
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            images = [(name, load()) for name, load in EXTRA_TUNE]
        return normalise(images)
    for name in SKIMAGE_FILES:
        path = SKIMAGE / name
        if path.exists():
            images.append((name, skimage.io.imread(path)))
    # In their colours: four of them are palette PNGs, whose bare array is
    # the palette's indices.
    images += [(name, magick_image(name)) for name in MAGICK_BUILTINS]
    return normalise(images)


def normalise(images):
    out = []
    for name, image in images:
        image = np.asarray(image)
        if image.dtype == bool:
            image = image.astype(np.uint8) * 255
        if image.dtype != np.uint8:
            image = image.astype(np.float64)
            image = ((image - image.min()) / max(1e-9, image.max() - image.min()) * 255).astype(np.uint8)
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


def make_header(length, rng, kind=None):
    kind = rng.random() if kind is None else kind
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
    tiny = header == "tiny"
    kind = None
    if tiny:
        header = HEADERS[int(rng.integers(len(HEADERS)))]
    if header == "zeros":
        header, kind = "long", 0.9
    scale = rng.uniform(0.75, 1.5)
    h0, w0 = image.shape[:2]
    resampled = skimage.transform.resize(
        image.astype(np.float64), (max(16, int(h0 * scale)), max(16, int(w0 * scale))),
        order=1, mode="edge", anti_aliasing=False, preserve_range=True)
    hmax, wmax = resampled.shape[:2]
    pixel = PIXEL[fmt]
    wmax = min(wmax, 65535 // pixel)
    if tiny:
        wmax, hmax = min(wmax, 48), min(hmax, 24)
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
    return make_header(skip, rng, kind) + raster.tobytes(), width, skip, pixel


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


# The held-out corpus's seed. Tuning never looks at it; once a run on it has
# been looked at, a new seed gives dumps nobody has seen (20261231, 51970412,
# 73019655 and 88412067 were seen; 61733290 is the one bench/README.md
# reports, seen too: the next round of tuning ends on a new one).
HELD_OUT_SEED = 61733290
TUNE_SEED = 7
# How many of the slowest runs are timed again one at a time, as the
# parallel runs' times include waiting for a core.
RETIMED = 20
RETRIES = 3


def corpus_of_image(job):
    """The dumps of one image, from its own generator: (name, fmt, header, path, width, skip, pixel, plain)."""
    index, name, image, kinds, per_image, seed, folder = job
    rng = np.random.default_rng([seed, index])
    out = []
    for fmt in FORMATS:
        for header in kinds:
            for k in range(per_image):
                data, width, skip, pixel = make_dump(image, fmt, header, rng)
                path = folder / f"{index:02d}-{fmt}-{header}-{k}.raw"
                path.write_bytes(data)
                out.append((name, fmt, header, path, width, skip, pixel, plain_method(data)))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--set", default="held-out", choices=["held-out", "tune", "pool"])
    parser.add_argument("--per-image", type=int, default=None,
                        help="crops per image, format and header (2 held out, 3 tuning)")
    parser.add_argument("--noise", type=int, default=100)
    parser.add_argument("--no-big", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--binary", default=str(ROOT / "build" / "velkris"))
    parser.add_argument("--show-misses", action="store_true")
    args = parser.parse_args()
    tune = args.set == "tune"
    pool = args.set == "pool"
    per_image = args.per_image if args.per_image is not None else (3 if tune else 2)
    seed = TUNE_SEED if tune else POOL_SEED if pool else HELD_OUT_SEED

    WORK.mkdir(parents=True, exist_ok=True)
    folder = WORK / f"corpus-{args.set}"
    folder.mkdir(exist_ok=True)
    for old in folder.glob("*.raw"):
        old.unlink()
    images = load_images(pool=True) if pool else split(load_images(), args.set)
    if tune:
        images += load_images(extra=True)
    kinds = HEADERS + (HARD if tune else [])
    jobs = [(i, name, image, kinds, per_image, seed, folder) for i, (name, image) in enumerate(images)]
    with multiprocessing.Pool(args.jobs) as pool:
        dumps = [d for part in pool.map(corpus_of_image, jobs) for d in part]

    def run_all(paths):
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            return list(pool.map(lambda path: run_guess(args.binary, path), paths))

    results = run_all([d[3] for d in dumps])
    rng = np.random.default_rng([seed, len(images)])
    noise_paths = []
    for i in range(args.noise):
        size = int(np.exp(rng.uniform(np.log(4096), np.log(5 << 20))))
        noise_paths.append(folder / f"noise{i:03d}.raw")
        noise_paths[-1].write_bytes(rng.integers(0, 256, size, dtype=np.uint8).tobytes())
    noise_results = run_all(noise_paths)
    # The slowest, timed again alone.
    timed = sorted(zip([r[2] for r in results + noise_results], [d[3] for d in dumps] + noise_paths),
                   reverse=True)[:RETIMED if args.jobs > 1 else 1]
    # Each the best of three: this machine is shared, and a run that waited
    # for another guest's work says nothing of the guess.
    retimed = [(min(run_guess(args.binary, path)[2] for _ in range(RETRIES)), path) for _, path in timed]
    worst = max((t for t, _ in retimed), default=0.0)
    if args.show_misses:
        for t, path in sorted(retimed, reverse=True)[:3]:
            print(f"slow {t * 1000:.0f} ms {path.name} {path.stat().st_size} bytes", file=sys.stderr)

    ours = {"width": 0, "listed": 0, "skip": 0, "pixel": 0, "pixel_w": 0}
    plain = {"width": 0, "listed": 0, "skip": 0, "pixel": 0, "pixel_w": 0}
    total = 0
    by_format = {}
    by_header = {}
    misses = 0
    for (name, fmt, header, path, width, skip, pixel, p), (status, layouts, elapsed, text) in zip(dumps, results):
        total += 1
        got = layouts[0] if layouts else (None, None, None)
        right_width = got[0] == width
        ours["width"] += right_width
        ours["listed"] += any(l[0] == width for l in layouts)
        ours["skip"] += right_width and got[1] == skip
        ours["pixel"] += got[2] == pixel
        ours["pixel_w"] += right_width and got[2] == pixel
        for table, key in ((by_format, fmt), (by_header, header)):
            f = table.setdefault(key, [0, 0, 0, 0])
            f[0] += 1
            f[1] += right_width
            f[2] += got[2] == pixel
            f[3] += any(l[0] == width for l in layouts)
        p_right = p is not None and p[0] == width
        plain["width"] += p_right
        plain["listed"] += p_right
        plain["skip"] += p_right and p[1] == skip
        plain["pixel"] += p is not None and p[2] == pixel
        plain["pixel_w"] += p_right and p[2] == pixel
        if args.show_misses and not (right_width and got[1] == skip and got[2] == pixel):
            (WORK / f"miss{misses:03d}.raw").write_bytes(path.read_bytes())
            print(f"miss{misses:03d} {name} {fmt} {header} size={path.stat().st_size} want W={width} "
                  f"skip={skip} pixel={pixel} got {layouts[:5]} plain={p}", file=sys.stderr)
            misses += 1

    noise_refused = 0
    for path, (status, layouts, elapsed, text) in zip(noise_paths, noise_results):
        refused = status == 3 and text == "no row layout found!"
        noise_refused += refused
        if args.show_misses and not refused:
            print(f"noise accepted size={path.stat().st_size}: {text!r}", file=sys.stderr)
    for path in [d[3] for d in dumps] + noise_paths:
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

    print(f"velkris --guess on the {args.set} corpus (seed {seed}): {total} dumps from {len(images)} images "
          f"({', '.join(n for n, _ in images)}), {per_image} crops per image, format and header "
          f"({', '.join(kinds)})")
    print()
    print("| measure | target | velkris --guess | plain method |")
    print("|---|---|---|---|")
    print(f"| first ScreenWidth right | >= 95% | {percent(ours['width'], total):.1f}% | {percent(plain['width'], total):.1f}% |")
    print(f"| right ScreenWidth listed | >= 97% | {percent(ours['listed'], total):.1f}% | {percent(plain['listed'], total):.1f}% |")
    print(f"| skip right, where the width is | >= 97% | {percent(ours['skip'], ours['width']):.1f}% | {percent(plain['skip'], plain['width']):.1f}% |")
    print(f"| pixel right (first layout, all dumps) | >= 93% | {percent(ours['pixel'], total):.1f}% | {percent(plain['pixel'], total):.1f}% (always 1) |")
    print(f"| pixel right, where the width is | | {percent(ours['pixel_w'], ours['width']):.1f}% | {percent(plain['pixel_w'], plain['width']):.1f}% |")
    print(f"| random files refused (4 KiB to 5 MiB, {args.noise}) | >= 90% | {percent(noise_refused, args.noise):.1f}% | 0% (never refuses) |")
    print(f"| slowest dump, corpus and noise (timed alone, best of {RETRIES}) | <= 0.5 s | {worst * 1000:.1f} ms | |")
    if tune:
        n = sum(by_header[h][0] for h in HEADERS)
        print(f"| first / listed, the held-out's header kinds only ({n}) | | "
              f"{percent(sum(by_header[h][1] for h in HEADERS), n):.1f}% / "
              f"{percent(sum(by_header[h][3] for h in HEADERS), n):.1f}% | |")
    if big_time is not None:
        print(f"| 256 MiB dump (rgb24, 65520-byte rows, 1000-byte header) | <= 0.5 s | {big_time * 1000:.1f} ms, "
              f"{big_rss:.1f} MiB peak RSS, layout {'right' if big_right else 'WRONG'} | |")
    print()
    print("| format | dumps | first width right | width listed | pixel right |")
    print("|---|---|---|---|---|")
    for fmt in FORMATS:
        n, w, p, l = by_format.get(fmt, [0, 0, 0, 0])
        print(f"| {fmt} | {n} | {percent(w, n):.1f}% | {percent(l, n):.1f}% | {percent(p, n):.1f}% |")
    print()
    print("| header | dumps | first width right | width listed | pixel right |")
    print("|---|---|---|---|---|")
    for header in kinds:
        n, w, p, l = by_header.get(header, [0, 0, 0, 0])
        print(f"| {header} | {n} | {percent(w, n):.1f}% | {percent(l, n):.1f}% | {percent(p, n):.1f}% |")


if __name__ == "__main__":
    main()
