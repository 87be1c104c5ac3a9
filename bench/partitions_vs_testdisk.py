#!/usr/bin/env python3
"""The partition search beside TestDisk's quick search and beside `cat`, on the same disk
image whose table was wiped.

    partitions_vs_testdisk.py BUILD_DIR [--quick] [--repeat R] [--keep] [--tmp DIR]

Makes a disk image in a fresh temporary folder (4 GiB with a FAT32, an NTFS and a FAT16
volume; --quick: 256 MiB with smaller ones, as ctest runs it), every sector written (the
space between and inside the volumes holds text, so reading it costs what reading a disk
costs), and zeroes its partition table. Then, in one run, each side in turn, best of R
runs (default 3):
  1. `davensil_cli partitions --quick IMAGE` (the quick pass alone) beside
     `testdisk /log /cmd IMAGE analyse,search` (its quick search): both lists and times,
     and the ratio (TestDisk's time over ours: 1.00x or more is no more time);
  2. `davensil_cli partitions IMAGE` (the quick pass, then every sector) beside
     `cat IMAGE > /dev/null`, with the image in the page cache and out of it: the full
     pass's bytes per second over cat's. Out of the cache means the image's pages are
     dropped (written back, then posix_fadvise DONTNEED; /proc/sys/vm/drop_caches when
     pages stay) and fincore shows none left, right before cat starts and right before
     the full pass starts (`partitions --uncached` drops them when the question after the
     quick pass is answered: the quick pass reads much of the image on its own).
Ends with status 0 when the quick pass, the full search and TestDisk found the image's
partitions (same starts and file systems), 1 when a list differs, 77 when a tool is missing.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

MiB = 2048  # sectors

# (start sector, sectors, file system) of each layout.
LAYOUTS = {
    "full": [(1 * MiB, 512 * MiB, "FAT32"), (1025 * MiB, 1024 * MiB, "NTFS"), (3072 * MiB, 256 * MiB, "FAT16")],
    "quick": [(1 * MiB, 40 * MiB, "FAT32"), (64 * MiB, 64 * MiB, "NTFS"), (160 * MiB, 48 * MiB, "FAT16")],
}
DISK_SECTORS = {"full": 4096 * MiB, "quick": 256 * MiB}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_disk(folder, layout, sectors):
    image = os.path.join(folder, "disk.img")
    # Every sector written with lower-case text: no stray boot-sector signature, and an
    # uncached read really reads the disk.
    chunk = bytes(random.Random(125).choice(b"abcdefghijklmnopqrstuvwxyz \n") for _ in range(1 << 20))
    with open(image, "wb") as f:
        for _ in range(sectors * 512 // len(chunk)):
            f.write(chunk)
    table = "label: dos\n" + "".join(
        f"start={s}, size={n}, type={ {'FAT32': 'c', 'NTFS': '7', 'FAT16': '6'}[fs] }\n" for s, n, fs in layout)
    subprocess.run(["sfdisk", "-q", image], input=table.encode(), check=True, stdout=subprocess.DEVNULL)
    for start, count, fs in layout:
        if fs == "NTFS":
            part = os.path.join(folder, "ntfs.img")
            with open(part, "wb") as f:
                f.truncate(count * 512)
            run(["mkntfs", "-F", "-Q", "-q", "-p", str(start), "-L", "LOST", part])
            # Only what mkntfs wrote is copied: the rest of the volume keeps the text.
            run(["dd", f"if={part}", f"of={image}", "bs=1M", f"seek={start * 512 // (1 << 20)}", "conv=notrunc,sparse"])
            os.remove(part)
        else:
            run(["mkfs.fat", "-F", fs[3:], "--offset", str(start), "-n", "LOST", image, str(count // 2)])
    # The table goes: only a search can find the volumes.
    with open(image, "r+b") as f:
        f.write(bytes(512))
        f.flush()
        os.fsync(f.fileno())
    return image


def parse_rows(out):
    found = []
    for line in out.splitlines():
        start, count, fs = line.split("\t")
        found.append((int(start), int(count), fs))
    return found


def ours(build, image, option=None):
    """The partitions found, the whole time, and (without --quick) the full pass's time."""
    cli = os.path.join(build, "bench", "davensil_cli")
    t = time.monotonic()
    r = subprocess.run([cli, "partitions"] + ([option] if option else []) + [image], check=True,
                       capture_output=True, text=True)
    seconds = time.monotonic() - t
    full = re.search(r"full pass: ([0-9.]+) s", r.stderr)
    left = re.search(r"in the page cache before the full pass: (\d+) bytes", r.stderr)
    if option == "--uncached":
        print(f"  (before the full pass: {left.group(1) + ' bytes of the image' if left else 'no question, nothing'}"
              " in the page cache)")
    return parse_rows(r.stdout), seconds, float(full.group(1)) if full else None


def resident(image):
    """Bytes of the image in the page cache (fincore), None when that cannot be told."""
    r = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", image], capture_output=True, text=True)
    return int(r.stdout.split()[0]) if r.returncode == 0 and r.stdout.split() else None


def drop_cache(image):
    """Drops the image from the page cache and says how, with what fincore saw left of it."""
    fd = os.open(image, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
    how = "posix_fadvise DONTNEED"
    if resident(image):
        subprocess.run(["sync"], check=True)
        try:
            with open("/proc/sys/vm/drop_caches", "w") as f:
                f.write("3\n")
            how = "drop_caches"
        except OSError:
            pass
    left = resident(image)
    return how + (f", {left} bytes left in the cache" if left is not None else ", fincore missing: not checked")


def cat(image):
    t = time.monotonic()
    subprocess.run(f"cat '{image}' > /dev/null", shell=True, check=True)
    return time.monotonic() - t


def testdisk(folder, image):
    if os.path.exists(os.path.join(folder, "testdisk.log")):
        os.remove(os.path.join(folder, "testdisk.log"))
    t = time.monotonic()
    subprocess.run(["testdisk", "/log", "/cmd", image, "analyse,search"], cwd=folder, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - t
    log = open(os.path.join(folder, "testdisk.log"), encoding="utf-8", errors="replace").read()
    geometry = re.findall(r"CHS (\d+) (\d+) (\d+)", log)
    heads, per_track = int(geometry[-1][1]), int(geometry[-1][2])
    # The list it would write after the search: the last block of numbered rows.
    block = log[log.rfind("search_part()"):]
    block = block[block.rfind("interface_write()"):]
    row = re.compile(r"^\s*\d+ [*PLE] (.+?)\s+(\d+)\s+(\d+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+(\d+)")
    found = []
    for line in block.splitlines():
        m = row.match(line)
        if not m:
            continue
        kind, c, h, s, count = m.group(1), *map(int, m.group(2, 3, 4, 5))
        fs = next((k for k in ("FAT12", "FAT16", "FAT32", "NTFS") if k in kind), kind.strip())
        found.append(((c * heads + h) * per_track + s - 1, count, fs))
    return found, seconds


def table(title_a, a, title_b, b):
    print(f"{'':2}{title_a:<38}{title_b:<38}")
    print(f"{'':2}{'start':>10} {'sectors':>10} {'system':<14}  {'start':>10} {'sectors':>10} {'system':<14}")
    for i in range(max(len(a), len(b))):
        x = a[i] if i < len(a) else ("", "", "")
        y = b[i] if i < len(b) else ("", "", "")
        print(f"{'':2}{x[0]:>10} {x[1]:>10} {x[2]:<14}  {y[0]:>10} {y[1]:>10} {y[2]:<14}")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    for option in ("--tmp", "--repeat"):
        if option in sys.argv:
            args.remove(sys.argv[sys.argv.index(option) + 1])
    if not args:
        print(__doc__)
        return 2
    mode = "quick" if "--quick" in sys.argv else "full"
    repeat = int(sys.argv[sys.argv.index("--repeat") + 1]) if "--repeat" in sys.argv else 3
    os.environ["PATH"] += ":/usr/sbin:/sbin"
    for tool in ("sfdisk", "mkfs.fat", "mkntfs", "testdisk"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed")
            return 77
    build = os.path.abspath(args[0])
    folder = tempfile.mkdtemp(prefix="davensil-partitions-",
                              dir=sys.argv[sys.argv.index("--tmp") + 1] if "--tmp" in sys.argv else None)
    try:
        image = make_disk(folder, LAYOUTS[mode], DISK_SECTORS[mode])
        size = DISK_SECTORS[mode] * 512
        expected = sorted((s, fs) for s, _, fs in LAYOUTS[mode])
        print(f"disk image: {size / (1 << 30):g} GiB, every sector written, partition table wiped")
        cat(image)  # both quick searches read from the page cache
        # Each side run in turn, best of R: a busy machine slows single runs at random.
        t_quick = t_theirs = float("inf")
        for _ in range(repeat):
            quick, t, _ = ours(build, image, "--quick")
            t_quick = min(t_quick, t)
            theirs, t = testdisk(folder, image)
            t_theirs = min(t_theirs, t)
        print(f"quick pass beside TestDisk's quick search (best of {repeat}):")
        table("davensil_cli partitions --quick", quick, "testdisk analyse,search", theirs)
        print(f"{'time':<6}{t_quick:>26.3f} s{'':<9}{t_theirs:>26.3f} s")
        print(f"ratio (TestDisk's time over the quick pass's): {t_theirs / t_quick:.2f}x")
        status = 0
        if sorted((s, fs) for s, _, fs in quick) != sorted((s, fs) for s, _, fs in theirs):
            print("the quick pass and TestDisk's quick search found different partitions")
            status = 1
        print(f"full search (quick pass, then every sector) beside cat (best of {repeat}):")
        for state in ("cached", "uncached"):
            how = ""
            t_cat = t_full = t_all = float("inf")
            for _ in range(repeat):
                if state == "cached":
                    cat(image)
                else:
                    how = drop_cache(image)
                t_cat = min(t_cat, cat(image))
                if state == "cached":
                    cat(image)
                    found, t_a, t_f = ours(build, image)
                else:
                    drop_cache(image)
                    found, t_a, t_f = ours(build, image, "--uncached")
                t_all = min(t_all, t_a)
                t_full = min(t_full, t_f or t_a)
            print(f"  {state:<9} cat {size / t_cat / 1e6:8.0f} MB/s ({t_cat:.2f} s)   full pass {size / t_full / 1e6:8.0f} MB/s"
                  f" ({t_full:.2f} s; {t_all:.2f} s with the quick pass)   ratio {t_cat / t_full:.2f}x"
                  + (f"   [{how}]" if how else ""))
            if sorted((s, fs) for s, _, fs in found) != expected:
                table("davensil_cli partitions", found, "made", LAYOUTS[mode])
                status = 1
        print("ratio of the full pass: cat's time over the full pass's (0.80x or more: at least 80 % of cat)")
        if sorted((s, fs) for s, _, fs in quick) != expected:
            print("the quick pass missed or misplaced a partition of the image")
            status = 1
        print("every list holds the image's partitions" if status == 0 else "the lists differ")
        return status
    finally:
        if "--keep" in sys.argv:
            print(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
