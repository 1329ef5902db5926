#!/usr/bin/python3
"""PNG output: velkris against its own previous build, ImageMagick, libvips
and netpbm, on the same blocks, with 1, 2 and all cores.

Run as bench/png (see bench/README.md). Makes its images once under
bench/work/png/ from pictures that Debian packages ship, checks that every
PNG decodes to the block's pixels, then times the commands of a row in one
hyperfine call per core count (so that the machine's load weighs on all of
them alike) and prints the medians, the sizes and velkris's peak memory.
"""

import argparse
import json
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WORK = os.path.join(HERE, "work", "png")
PY = "/usr/bin/python3"  # Debian's, with python3-numpy, -skimage and -scipy


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def build(source, build_dir):
    run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "--parallel", "4"], stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "velkris")


def build_old(rev):
    source = os.path.join(WORK, "old-" + rev)
    if not os.path.exists(os.path.join(source, "CMakeLists.txt")):
        os.makedirs(source, exist_ok=True)
        archive = subprocess.run(["git", "-C", ROOT, "archive", rev], check=True, stdout=subprocess.PIPE).stdout
        run(["tar", "-x", "-C", source], input=archive)
    return build(source, os.path.join(source, "build"))


# The pictures, upscaled with a cubic spline to the block's size: smooth as a
# photograph is, with the picture's own detail.
PICTURES = {
    # The one the default level was chosen on.
    "astronaut": "import skimage.data as d; p = d.astronaut()",
    # Held out: never looked at while choosing.
    "face": "import scipy.misc as m; p = m.face()",
    "chelsea": "import skimage.data as d; p = d.chelsea()",
}


def make_picture(name, width, height):
    path = os.path.join(WORK, f"{name}-{width}x{height}.raw")
    if not os.path.exists(path):
        log(f"making {path}")
        script = PICTURES[name] + f"""
import warnings, numpy as np
from skimage.transform import resize
warnings.simplefilter("ignore")
q = resize(p, ({height}, {width}), order=3, anti_aliasing=False)
(np.clip(q, 0, 1) * 255 + 0.5).astype(np.uint8).tofile({path + ".part"!r})
"""
        run([PY, "-c", script])
        os.replace(path + ".part", path)
    ppm = path[:-4] + ".ppm"
    if not os.path.exists(ppm):
        with open(ppm, "wb") as out, open(path, "rb") as raw:
            out.write(f"P6\n{width} {height}\n255\n".encode())
            out.write(raw.read())
    return path, ppm


def decodes_to(png, raw, offset=0, width=None):
    """Whether the PNG holds exactly the RGB block of `raw` (a sheet of rows of
    `width` pixels) at pixel `offset`."""
    script = f"""
import sys, numpy as np, skimage.io as io
a = io.imread({png!r})
raw = np.fromfile({raw!r}, dtype=np.uint8)
w = {width} or a.shape[1]
sheet = raw.reshape(-1, w, 3)
y, x = divmod({offset}, w)
sys.exit(0 if (sheet[y:y + a.shape[0], x:x + a.shape[1]] == a).all() else 1)
"""
    return subprocess.run([PY, "-c", script]).returncode == 0


def hyperfine(commands, runs, prepare=None):
    """Median seconds of each named command, all in one hyperfine call."""
    out = os.path.join(WORK, "hyperfine.json")
    call = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs), "--export-json", out]
    if prepare:
        call += ["--prepare", prepare]
    for name, command in commands:
        call += ["-n", name, command]
    run(call, stdout=subprocess.DEVNULL, cwd=WORK)
    with open(out) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}


def peak_rss_mib(command):
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", command], cwd=WORK, check=True,
                            stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1]) / 1024


def seconds(t):
    return f"{t:.3f} s" if t >= 1 else f"{t * 1000:.0f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--new", help="the velkris binary to measure (default: a Release build of the tree)")
    parser.add_argument("--old", help="the velkris binary to compare with")
    parser.add_argument("--old-rev", default="c064821", help="the commit to build it from (default: the last "
                        "one with libpng's encoder)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cores", default="", help="core counts, comma-separated (default: 1,2,all)")
    parser.add_argument("--only", choices=["photo", "tiles", "levels"], action="append")
    args = parser.parse_args()
    os.makedirs(WORK, exist_ok=True)
    new = os.path.abspath(args.new) if args.new else build(ROOT, os.path.join(WORK, "build"))
    old = os.path.abspath(args.old) if args.old else build_old(args.old_rev)
    all_cores = len(os.sched_getaffinity(0))
    counts = [int(c) if c != "all" else all_cores for c in (args.cores or f"1,2,all").split(",")]
    only = args.only or ["photo", "tiles", "levels"]

    def pin(n):
        return f"taskset -c 0-{n - 1} " if n < all_cores else ""

    rows = []
    if "photo" in only:
        for picture in ("astronaut", "face"):
            raw, ppm = make_picture(picture, 4096, 4096)
            block = f"{raw} 12288 12288 4096"
            commands = [
                ("velkris", f"{new} --quiet --png --rgb new.png {block}"),
                ("velkris before", f"{old} --quiet --png --rgb old.png {block}"),
                ("ImageMagick convert", f"convert -size 4096x4096 -depth 8 rgb:{raw} im.png"),
                ("libvips", f"vips rawload {raw} vips.png 4096 4096 3"),
                ("netpbm pnmtopng", f"pnmtopng {ppm} > pnm.png"),
            ]
            outputs = {"velkris": "new.png", "velkris before": "old.png", "ImageMagick convert": "im.png",
                       "libvips": "vips.png", "netpbm pnmtopng": "pnm.png"}
            for name, command in commands:
                run(["sh", "-c", command], cwd=WORK)
                png = os.path.join(WORK, outputs[name])
                if not decodes_to(png, raw):
                    sys.exit(f"{name}: {png} does not hold the block")
            sizes = {name: os.path.getsize(os.path.join(WORK, outputs[name])) for name, _ in commands}
            rss = peak_rss_mib(commands[0][1])
            for n in counts:
                log(f"photo {picture}: {n} cores")
                times = hyperfine([(name, pin(n) + command) for name, command in commands], args.runs)
                rows.append((f"4096x4096 RGB {picture}", n, times, sizes, rss))
    if "tiles" in only:
        raw, _ = make_picture("chelsea", 2048, 2048)
        sheet = f"{raw} 6144 192 64"
        commands = [
            ("velkris", f"{new} --quiet --tiles --png --rgb new/t####.png {sheet}"),
            ("velkris before", f"{old} --quiet --tiles --png --rgb old/t####.png {sheet}"),
            ("ImageMagick convert", f"convert -size 2048x2048 -depth 8 rgb:{raw} -crop 64x64 +repage im/t%04d.png"),
        ]
        prepare = "rm -rf new old im && mkdir new old im"
        run(["sh", "-c", prepare], cwd=WORK)
        for name, command in commands:
            run(["sh", "-c", command], cwd=WORK)
        for folder in ("new", "old", "im"):
            for k in (0, 33, 1023):
                png = os.path.join(WORK, folder, f"t{k:04d}.png")
                if not decodes_to(png, raw, (k // 32 * 64) * 2048 + k % 32 * 64, 2048):
                    sys.exit(f"{png} does not hold tile {k}")
        sizes = {name: sum(os.path.getsize(os.path.join(WORK, f, x)) for x in os.listdir(os.path.join(WORK, f)))
                 for (name, _), f in zip(commands, ("new", "old", "im"))}
        rss = peak_rss_mib(prepare + " && " + commands[0][1])
        for n in counts:
            log(f"tiles: {n} cores")
            times = hyperfine([(name, pin(n) + command) for name, command in commands], args.runs, prepare)
            rows.append(("1,024 tiles of 64x64 RGB (chelsea)", n, times, sizes, rss))

    print("| block | cores | command | median time | size (bytes) | size / ImageMagick's | time / velkris before |")
    print("|---|---|---|---|---|---|---|")
    for block, n, times, sizes, rss in rows:
        for name, t in times.items():
            extra = f" (peak RSS {rss:.1f} MiB)" if name == "velkris" else ""
            print(f"| {block} | {n} | {name}{extra} | {seconds(t)} | {sizes[name]:,} | "
                  f"{sizes[name] / sizes['ImageMagick convert']:.3f} | {t / times['velkris before']:.3f} |")

    if "levels" in only:
        print()
        print("| picture | --compression | median time (all cores) | median time (1 core) | size (bytes) | "
              "size / ImageMagick's |")
        print("|---|---|---|---|---|---|")
        for picture in ("astronaut", "face"):
            raw, _ = make_picture(picture, 4096, 4096)
            run(["convert", "-size", "4096x4096", "-depth", "8", f"rgb:{raw}", "im.png"], cwd=WORK)
            magick = os.path.getsize(os.path.join(WORK, "im.png"))
            commands = [(f"{level}", f"{new} --quiet --png --rgb --compression={level} l{level}.png {raw} 12288 12288 "
                         "4096") for level in range(10)]
            everywhere = hyperfine(commands, args.runs)
            alone = hyperfine([(name, "taskset -c 0 " + c) for name, c in commands], max(3, args.runs // 2))
            for level in range(10):
                size = os.path.getsize(os.path.join(WORK, f"l{level}.png"))
                print(f"| {picture} | {level} | {seconds(everywhere[str(level)])} | {seconds(alone[str(level)])} | "
                      f"{size:,} | {size / magick:.3f} |")


if __name__ == "__main__":
    main()
