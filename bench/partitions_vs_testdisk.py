#!/usr/bin/env python3
"""The partition search beside TestDisk's on the same disk image whose table was wiped.

    partitions_vs_testdisk.py BUILD_DIR [--quick] [--keep]

Makes a sparse disk image in a fresh temporary folder (4 GiB with a FAT32, an NTFS and a
FAT16 volume; --quick: 256 MiB with smaller ones), zeroes its partition table, then runs
`davensil_cli partitions IMAGE` and `testdisk /log /cmd IMAGE analyse,search` on it. Prints
both lists (start sector, sector count, file system) and both times side by side, and ends
with status 0 when both found the same partitions (same starts and file systems), 1 when
they differ, 77 when a tool is missing.
"""
import os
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
    with open(image, "wb") as f:
        f.truncate(sectors * 512)
    table = "label: dos\n" + "".join(
        f"start={s}, size={n}, type={ {'FAT32': 'c', 'NTFS': '7', 'FAT16': '6'}[fs] }\n" for s, n, fs in layout)
    subprocess.run(["sfdisk", "-q", image], input=table.encode(), check=True, stdout=subprocess.DEVNULL)
    for start, count, fs in layout:
        if fs == "NTFS":
            part = os.path.join(folder, "ntfs.img")
            with open(part, "wb") as f:
                f.truncate(count * 512)
            run(["mkntfs", "-F", "-Q", "-q", "-p", str(start), "-L", "LOST", part])
            run(["dd", f"if={part}", f"of={image}", "bs=1M", f"seek={start * 512 // (1 << 20)}", "conv=notrunc,sparse"])
            os.remove(part)
        else:
            run(["mkfs.fat", "-F", fs[3:], "--offset", str(start), "-n", "LOST", image, str(count // 2)])
    # The table goes: only a search can find the volumes.
    with open(image, "r+b") as f:
        f.write(bytes(512))
    return image


def ours(build, image):
    cli = os.path.join(build, "bench", "davensil_cli")
    t = time.monotonic()
    out = subprocess.run([cli, "partitions", image], check=True, capture_output=True, text=True).stdout
    seconds = time.monotonic() - t
    found = []
    for line in out.splitlines():
        start, count, fs = line.split("\t")
        found.append((int(start), int(count), fs))
    return found, seconds


def testdisk(folder, image):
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


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if not args:
        print(__doc__)
        return 2
    mode = "quick" if "--quick" in sys.argv else "full"
    os.environ["PATH"] += ":/usr/sbin:/sbin"
    for tool in ("sfdisk", "mkfs.fat", "mkntfs", "testdisk"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed")
            return 77
    folder = tempfile.mkdtemp(prefix="davensil-partitions-")
    try:
        image = make_disk(folder, LAYOUTS[mode], DISK_SECTORS[mode])
        size = DISK_SECTORS[mode] * 512 / (1 << 30)
        mine, t_mine = ours(os.path.abspath(args[0]), image)
        theirs, t_theirs = testdisk(folder, image)
        print(f"disk image: {size:g} GiB, sparse, partition table wiped")
        print(f"{'':2}{'davensil_cli partitions':<38}{'testdisk analyse,search':<38}")
        print(f"{'':2}{'start':>10} {'sectors':>10} {'system':<14}  {'start':>10} {'sectors':>10} {'system':<14}")
        for i in range(max(len(mine), len(theirs))):
            a = mine[i] if i < len(mine) else ("", "", "")
            b = theirs[i] if i < len(theirs) else ("", "", "")
            print(f"{'':2}{a[0]:>10} {a[1]:>10} {a[2]:<14}  {b[0]:>10} {b[1]:>10} {b[2]:<14}")
        print(f"{'time':<6}{t_mine:>26.3f} s{'':<9}{t_theirs:>26.3f} s")
        print("(davensil: its quick pass, then every sector; testdisk: its quick search)")
        same = sorted((s, fs) for s, _, fs in mine) == sorted((s, fs) for s, _, fs in theirs)
        expected = sorted((s, fs) for s, _, fs in LAYOUTS[mode])
        print("both found the same partitions" if same else "the lists differ")
        if sorted((s, fs) for s, _, fs in mine) != expected:
            print("davensil_cli missed or misplaced a partition of the image")
            return 1
        return 0 if same else 1
    finally:
        if "--keep" in sys.argv:
            print(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
