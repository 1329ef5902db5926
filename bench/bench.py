#!/usr/bin/python3
"""Times velkris against the limit of the machine and against its peers.

Run as bench/run (see the README). Makes its rasters once under bench/work/,
checks velkris's output against the one-byte reference on every workload,
then times each comparison as alternated pairs and prints a table.
"""

import argparse
import filecmp
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WORK = os.path.join(HERE, "work")
OUT = os.path.join(WORK, "out")
MiB = 1 << 20


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def build():
    build_dir = os.path.join(WORK, "build")
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--parallel"], check=True,
                   stdout=subprocess.DEVNULL)
    onebyte = os.path.join(WORK, "onebyte")
    subprocess.run(["cc", "-O2", "-o", onebyte, os.path.join(HERE, "onebyte.c")], check=True)
    return os.path.join(build_dir, "velkris"), onebyte


class Raster:
    """A raw raster of `height` rows of `width` bytes, made once."""

    def __init__(self, name, width, height):
        self.path = os.path.join(WORK, name)
        self.width, self.height = width, height

    def make(self):
        size = self.width * self.height
        if os.path.exists(self.path) and os.path.getsize(self.path) == size:
            return
        log(f"making {self.path} ({size // MiB} MiB)")
        with open(self.path + ".part", "wb") as out:
            # Noise, so that nothing can take a short cut on the content.
            seed = 12345
            chunk = 16 * MiB
            for start in range(0, size, chunk):
                n = min(chunk, size - start)
                try:
                    import numpy
                    data = numpy.random.default_rng(seed + start).integers(
                        0, 256, n, dtype=numpy.uint8).tobytes()
                except ImportError:
                    data = os.urandom(n)
                out.write(data)
        os.replace(self.path + ".part", self.path)

    def vrt(self):
        path = self.path + ".vrt"
        with open(path, "w") as out:
            out.write(f"""<VRTDataset rasterXSize="{self.width}" rasterYSize="{self.height}">
  <VRTRasterBand dataType="Byte" band="1" subClass="VRTRawRasterBand">
    <SourceFilename relativetoVRT="1">{os.path.basename(self.path)}</SourceFilename>
    <ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset><LineOffset>{self.width}</LineOffset>
  </VRTRasterBand>
</VRTDataset>
""")
        return path

    def vips_image(self):
        path = self.path + ".v"
        if not os.path.exists(path):
            subprocess.run(["vips", "rawload", self.path, path, str(self.width),
                            str(self.height), "1"], check=True)
        return path


class Workload:
    """A cut of `raster`, from the origin (x, y); `piped` reads the raster
    through a pipe on standard input."""

    def __init__(self, name, raster, cut_width, cut_height, x=0, y=0, piped=False):
        self.name, self.raster = name, raster
        self.cut_width, self.cut_height = cut_width, cut_height
        self.x, self.y, self.piped = x, y, piped

    @property
    def out_bytes(self):
        return self.cut_width * self.cut_height

    @property
    def start(self):
        return self.y * self.raster.width + self.x

    def counts(self):
        return [str(self.raster.width), str(self.cut_width), str(self.cut_height)]

    def origin_options(self):
        return [f"--x={self.x}", f"--y={self.y}"] if self.x or self.y else []

    def fed(self, argv):
        """`argv` as it runs in this workload: behind `cat raster |` when piped."""
        if not self.piped:
            return argv
        return ["/bin/sh", "-c", f"cat {shlex.quote(self.raster.path)} | {shlex.join(argv)}"]

    def velkris(self, velkris, out, wrapper=()):
        source = "-" if self.piped else self.raster.path
        return self.fed(list(wrapper) + [velkris] + self.origin_options() + [out, source] +
                        self.counts())

    def onebyte(self, onebyte, out):
        source = "-" if self.piped else self.raster.path
        origin = [str(self.x), str(self.y)] if self.x or self.y else []
        return self.fed([onebyte, out, source] + self.counts() + origin)


def peers(workload, out, onebyte):
    """The other ways to get the same block: (label, argv) for each installed."""
    w = workload
    r = w.raster
    found = [("one-byte C", w.onebyte(onebyte, out))]
    if w.piped:
        # The same bytes through the same pipe: the limit for moving them.
        found.append(("dd bs=1M", w.fed(["dd", f"of={out}", "bs=1M", f"count={w.out_bytes}",
                                         "iflag=count_bytes,fullblock", "status=none"])))
        if numpy_installed():
            script = ("import numpy,sys;n=int(sys.argv[1])*(int(sys.argv[3])-1)+int(sys.argv[2]);"
                      "a=numpy.frombuffer(sys.stdin.buffer.read(n),dtype=numpy.uint8);"
                      "numpy.lib.stride_tricks.as_strided(a,shape=(int(sys.argv[3]),int(sys.argv[2])),"
                      "strides=(int(sys.argv[1]),1)).tofile(sys.argv[4])")
            found.append(("numpy", w.fed(["/usr/bin/python3", "-c", script, str(r.width),
                                          str(w.cut_width), str(w.cut_height), out])))
        return found
    # A file of the block's size copied whole: the limit for writing that
    # many bytes, whether or not the block lies in one piece of the source.
    contiguous = os.path.join(WORK, f"span-{w.out_bytes}.raw")
    if not os.path.exists(contiguous) or os.path.getsize(contiguous) != w.out_bytes:
        with open(r.path, "rb") as src, open(contiguous, "wb") as dst:
            dst.write(src.read(w.out_bytes))
    found.append(("cp", ["cp", contiguous, out]))
    # As many bytes as the block holds, from where the block starts.
    found.append(("dd bs=1M", ["dd", f"if={r.path}", f"of={out}", "bs=1M", f"skip={w.start}",
                               f"count={w.out_bytes}", "iflag=skip_bytes,count_bytes",
                               "status=none"]))
    x, y = str(w.x), str(w.y)
    if numpy_installed():
        script = ("import numpy,sys;a=numpy.memmap(sys.argv[1],dtype=numpy.uint8,mode='r',"
                  "shape=(int(sys.argv[3]),int(sys.argv[2])));x,y=int(sys.argv[7]),int(sys.argv[8]);"
                  "a[y:y+int(sys.argv[5]),x:x+int(sys.argv[4])].tofile(sys.argv[6])")
        found.append(("numpy memmap", ["/usr/bin/python3", "-c", script, r.path, str(r.width),
                                       str(r.height), str(w.cut_width), str(w.cut_height), out,
                                       x, y]))
    if shutil.which("gdal_translate"):
        found.append(("gdal_translate", ["gdal_translate", "-q", "-of", "ENVI", "-srcwin", x, y,
                                         str(w.cut_width), str(w.cut_height), r.vrt(), out]))
    if shutil.which("vips"):
        found.append(("vips crop", ["vips", "crop", r.vips_image(), out, x, y,
                                    str(w.cut_width), str(w.cut_height)]))
    if os.path.exists("/usr/bin/convert"):
        # /usr/bin: the real ImageMagick, not a stand-in earlier on PATH.
        found.append(("ImageMagick", ["/usr/bin/convert", "-size", f"{r.width}x{r.height}",
                                      "-depth", "8", f"gray:{r.path}", "-crop",
                                      f"{w.cut_width}x{w.cut_height}+{x}+{y}", f"gray:{out}"]))
    return found


def numpy_installed():
    return os.path.exists("/usr/bin/python3") and subprocess.run(
        ["/usr/bin/python3", "-c", "import numpy"], capture_output=True).returncode == 0


COLD = False


def drop_caches():
    """Empties the page cache (root only), so that the next run reads the disk."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as caches:
        caches.write("3\n")


def timed(argv):
    """Wall time in seconds, peak resident memory in KiB, exit status."""
    if COLD:
        drop_caches()
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0] if os.path.isabs(argv[0]) else shutil.which(argv[0]), argv,
                             os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                                                       (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def peak_rss_kib(workload, velkris, out):
    """Peak resident memory of one run of velkris, measured by GNU time so
    that the benchmark's own memory (or the pipe's cat) is not counted in."""
    report = os.path.join(OUT, "rss.txt")
    subprocess.run(workload.velkris(velkris, out, ["/usr/bin/time", "-f", "%M", "-o", report]),
                   check=True, stdout=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])


def compare(velkris_argv, other_argv, pairs):
    """Alternated runs after a warm-up of each; None when the other side fails."""
    warm = []
    for argv in (velkris_argv, other_argv):
        elapsed, _, status = timed(argv)
        if status != 0:
            return None
        warm.append(elapsed)
    # Runs of a few milliseconds are mostly process start-up, whose noise
    # needs more pairs to settle; they are cheap.
    if max(warm) < 0.02:
        pairs = max(pairs, 41)
    v_times, o_times, ratios = [], [], []
    for i in range(pairs):
        order = [velkris_argv, other_argv] if i % 2 == 0 else [other_argv, velkris_argv]
        got = {}
        for argv in order:
            got[id(argv)] = timed(argv)
        v, o = got[id(velkris_argv)], got[id(other_argv)]
        if v[2] != 0 or o[2] != 0:
            return None
        v_times.append(v[0])
        o_times.append(o[0])
        ratios.append(v[0] / o[0])
    return statistics.median(v_times), statistics.median(o_times), statistics.median(ratios)


def fmt_time(seconds):
    return f"{seconds * 1e3:.2f} ms" if seconds < 1 else f"{seconds:.3f} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pairs", type=int, default=7, help="timed pairs per comparison (>= 5)")
    parser.add_argument("--only", help="run only the workloads whose name contains this")
    parser.add_argument("--no-peers", action="store_true", help="only the limit and one-byte C")
    parser.add_argument("--cold", action="store_true",
                        help="empty the page cache before every timed run (root only)")
    args = parser.parse_args()
    global COLD
    os.makedirs(OUT, exist_ok=True)
    velkris, onebyte = build()

    screen = Raster("screen320x200.raw", 320, 200)
    big = Raster("raster16384.raw", 16384, 16384)
    rows64 = Raster("rows64x65535.raw", 64, 65535)
    workloads = [
        Workload("typical 32x16 of 320x200", screen, 32, 16),
        Workload("wide/4 8192x4096 of 16384^2", big, 8192, 4096),
        Workload("wide 8192x16384 of 16384^2", big, 8192, 16384),
        Workload("narrow 64x16384 of 16384^2", big, 64, 16384),
        Workload("full width 16384x8192", big, 16384, 8192),
        Workload("tall 32x65535 of 64-byte rows", rows64, 32, 65535),
        Workload("offset 8192x8192 at (4096,4096) of 16384^2", big, 8192, 8192, x=4096, y=4096),
        Workload("pipe: full width 16384x8192 from stdin", big, 16384, 8192, piped=True),
    ]
    if args.only:
        workloads = [w for w in workloads if args.only in w.name]
    for raster in {id(w.raster): w.raster for w in workloads}.values():
        raster.make()

    COLD = args.cold
    v_out = os.path.join(OUT, "velkris.raw")
    o_out = os.path.join(OUT, "other.raw")
    rows = []
    for w in workloads:
        velkris_argv = w.velkris(velkris, v_out)
        # The bytes first: velkris must write what the one-byte copy writes.
        ref = os.path.join(OUT, "reference.raw")
        if timed(w.onebyte(onebyte, ref))[2] != 0 or \
           timed(velkris_argv)[2] != 0 or not filecmp.cmp(ref, v_out, shallow=False):
            log(f"MISMATCH on {w.name}")
            rows.append((w.name, "velkris output differs from the model", "", "", "", ""))
            continue
        os.remove(ref)
        log(f"{w.name}: output identical to the one-byte model")
        rss = peak_rss_kib(w, velkris, v_out)
        for label, other in peers(w, o_out, onebyte):
            if args.no_peers and label not in ("one-byte C", "dd bs=1M", "cp"):
                continue
            log(f"  vs {label}")
            result = compare(velkris_argv, other, args.pairs)
            if result is None:
                rows.append((w.name, label, "", "failed", "", ""))
                continue
            v, o, ratio = result
            rows.append((w.name, label, fmt_time(v), fmt_time(o), f"{ratio:.3f}", f"{rss / 1024:.1f}"))
        for path in (v_out, o_out):
            if os.path.exists(path):
                os.remove(path)

    print(f"machine: {platform.node()} {platform.machine()}, {os.cpu_count()} cores, "
          f"Linux {platform.release()}; {time.strftime('%Y-%m-%d')}; {args.pairs} pairs each "
          "(41 where both sides take under 20 ms)" + ("; page cache emptied before every run" if args.cold else ""))
    print()
    print("| workload | baseline | velkris | baseline time | velkris / baseline | velkris peak RSS (MiB) |")
    print("|---|---|---|---|---|---|")
    for name, label, v, o, ratio, rss in rows:
        print(f"| {name} | {label} | {v} | {o} | {ratio} | {rss} |")


if __name__ == "__main__":
    main()
