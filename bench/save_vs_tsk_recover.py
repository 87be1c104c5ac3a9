#!/usr/bin/env python3
"""Saving many found files beside `tsk_recover -e`, on the same FAT32 and NTFS images.

    save_vs_tsk_recover.py BUILD_DIR [--files N] [--fs fat32,ntfs] [--repeat R] [--tmp DIR] [--keep]

Makes, in a fresh temporary folder, a tree of N small files (default 30000; 1000000 for
the large run) in folders of 1000, with sizes from 1 byte to 12 KiB, copies it into a
FAT32 image (written here into what mkfs.fat made) and an NTFS image (ntfs-3g through FUSE; skipped when that cannot be
mounted), then runs `davensil_cli recover IMAGE OUT` and `tsk_recover -e IMAGE OUT` on each
image, one after the other, best of R runs each (the page cache is flushed with `sync`
before every run). Prints both times and the ratio (tsk_recover's time / ours: above 1
means ours is faster), and checks that every file of the tree came back byte-identical
from both. Ends with status 0 when all files are identical on both sides, 1 otherwise, 77
when a tool is missing.
"""
import filecmp
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time


def arg(name, default):
    if name in sys.argv:
        return sys.argv[sys.argv.index(name) + 1]
    return default


def make_tree(root, files):
    rng = random.Random(38)
    sizes = []
    for i in range(files):
        folder = os.path.join(root, f"dir{i // 1000:04d}")
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        size = rng.choice((rng.randint(1, 600), rng.randint(600, 4096), rng.randint(4096, 12288)))
        with open(os.path.join(folder, f"file{i:07d}.dat"), "wb") as f:
            f.write(rng.randbytes(size))
        sizes.append(size)
    return sizes


def lfn_entries(name, short):
    """The long-name entries of name (last piece first) for the 11-byte short name."""
    checksum = 0
    for c in short:
        checksum = (((checksum & 1) << 7) + (checksum >> 1) + c) & 0xFF
    units = list(name.encode("utf-16-le"))
    chars = [units[i] | (units[i + 1] << 8) for i in range(0, len(units), 2)]
    pieces = (len(chars) + 12) // 13
    chars += [0] if len(chars) % 13 else []
    chars += [0xFFFF] * (pieces * 13 - len(chars))
    out = []
    for n in range(pieces, 0, -1):
        part = chars[(n - 1) * 13:n * 13]
        e = bytearray(32)
        e[0] = n | (0x40 if n == pieces else 0)
        e[11] = 0x0F
        e[13] = checksum
        for k, c in enumerate(part):
            at = 1 + 2 * k if k < 5 else 14 + 2 * (k - 5) if k < 11 else 28 + 2 * (k - 11)
            e[at:at + 2] = c.to_bytes(2, "little")
        out.append(bytes(e))
    return out


def short_entry(short, attr, cluster, size):
    e = bytearray(32)
    e[0:11] = short
    e[11] = attr
    date = ((2023 - 1980) << 9) | (11 << 5) | 14   # 14 November 2023
    when = (22 << 11) | (13 << 5) | 10             # 22:13:20
    for at in (14, 22):
        e[at:at + 2] = when.to_bytes(2, "little")
    for at in (16, 18, 24):
        e[at:at + 2] = date.to_bytes(2, "little")
    e[20:22] = (cluster >> 16).to_bytes(2, "little")
    e[26:28] = (cluster & 0xFFFF).to_bytes(2, "little")
    e[28:32] = size.to_bytes(4, "little")
    return bytes(e)


def make_fat32(folder, tree, sizes):
    """A FAT32 image made by mkfs.fat and filled here (mtools takes minutes for many files):
    every folder and file gets a long name, the clusters are laid out one after another."""
    image = os.path.join(folder, "fat32.img")
    data = sum((s + 1023) // 1024 * 1024 for s in sizes) + (len(sizes) // 1000 + 1) * 256 * 1024
    mib = max(80, int(data * 1.15) // (1 << 20) + 32)
    with open(image, "wb") as f:
        f.truncate(mib << 20)
    subprocess.run(["mkfs.fat", "-F", "32", "-s", "2", "-n", "MANY", image], check=True, stdout=subprocess.DEVNULL)
    with open(image, "r+b") as f:
        boot = f.read(512)
        bps = int.from_bytes(boot[11:13], "little")
        spc = boot[13]
        reserved = int.from_bytes(boot[14:16], "little")
        fats = boot[16]
        spf = int.from_bytes(boot[36:40], "little")
        root = int.from_bytes(boot[44:48], "little")
        cb = bps * spc
        data_start = (reserved + fats * spf) * bps
        fat = bytearray(f.seek(reserved * bps) and f.read(spf * bps))
        nxt = root + 1

        def put_chain(first, count):
            for k in range(count):
                v = first + k + 1 if k + 1 < count else 0x0FFFFFFF
                fat[(first + k) * 4:(first + k) * 4 + 4] = v.to_bytes(4, "little")

        def write_at(cluster, blob):
            f.seek(data_start + (cluster - 2) * cb)
            f.write(blob)

        def alloc(nbytes):
            nonlocal nxt
            count = max(1, (nbytes + cb - 1) // cb)
            first = nxt
            nxt += count
            put_chain(first, count)
            return first

        root_entries = []
        for di, d in enumerate(sorted(os.listdir(tree))):
            names = sorted(os.listdir(os.path.join(tree, d)))
            entries_size = 32 * (2 + 3 * len(names))
            dcl = alloc(entries_size)
            dshort = b"D%07d   " % di
            root_entries += lfn_entries(d, dshort) + [short_entry(dshort, 0x10, dcl, 0)]
            entries = [short_entry(b".          ", 0x10, dcl, 0), short_entry(b"..         ", 0x10, 0, 0)]
            for fi, name in enumerate(names):
                blob = open(os.path.join(tree, d, name), "rb").read()
                fcl = alloc(len(blob))
                write_at(fcl, blob)
                fshort = b"F%07dDAT" % fi
                entries += lfn_entries(name, fshort) + [short_entry(fshort, 0x20, fcl, len(blob))]
            write_at(dcl, b"".join(entries))
        # The root folder grows from its first cluster into fresh ones.
        blob = b"".join(root_entries)
        count = max(1, (len(blob) + cb - 1) // cb)
        clusters = [root] + list(range(nxt, nxt + count - 1))
        for k, c in enumerate(clusters):
            v = clusters[k + 1] if k + 1 < len(clusters) else 0x0FFFFFFF
            fat[c * 4:c * 4 + 4] = v.to_bytes(4, "little")
            write_at(c, blob[k * cb:(k + 1) * cb].ljust(cb, b"\0"))
        for k in range(fats):
            f.seek((reserved + k * spf) * bps)
            f.write(fat)
        # The free-cluster hints are no longer true: unknown.
        f.seek(bps * int.from_bytes(boot[48:50], "little") + 488)
        f.write(b"\xff" * 8)
    return image


def make_ntfs(folder, tree, sizes):
    image = os.path.join(folder, "ntfs.img")
    data = sum((s + 4095) // 4096 * 4096 + 1024 for s in sizes)
    mib = max(64, int(data * 1.3) // (1 << 20) + 64)
    with open(image, "wb") as f:
        f.truncate(mib << 20)
    subprocess.run(["mkntfs", "-F", "-Q", "-q", "-L", "MANY", image], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    mnt = os.path.join(folder, "mnt")
    os.makedirs(mnt)
    if subprocess.run(["ntfs-3g", image, mnt], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return None
    try:
        for d in sorted(os.listdir(tree)):
            shutil.copytree(os.path.join(tree, d), os.path.join(mnt, d), copy_function=shutil.copy2)
    finally:
        subprocess.run(["fusermount", "-u", mnt], check=False)
        if os.path.ismount(mnt):
            subprocess.run(["umount", mnt], check=False)
    return image


def timed(cmd, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(["sync"], check=True)
    t = time.monotonic()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - t
    return seconds, r.returncode, r.stderr


def find_root(out, probe):
    """The folder of the output that holds the tree's first folder."""
    for base, dirs, _ in os.walk(out):
        if probe in dirs:
            return base
    return None


def compare(tree, out):
    dirs = sorted(os.listdir(tree))
    root = find_root(out, dirs[0])
    same = 0
    bad = []
    for d in dirs:
        for name in os.listdir(os.path.join(tree, d)):
            a = os.path.join(tree, d, name)
            b = os.path.join(root, d, name) if root else ""
            if root and os.path.isfile(b) and filecmp.cmp(a, b, shallow=False):
                same += 1
            else:
                bad.append(os.path.join(d, name))
    return same, bad


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    for v in ("--files", "--fs", "--repeat", "--tmp"):
        if v in sys.argv:
            args.remove(sys.argv[sys.argv.index(v) + 1])
    if not args:
        print(__doc__)
        return 2
    files = int(arg("--files", "30000"))
    kinds = arg("--fs", "fat32,ntfs").split(",")
    repeat = int(arg("--repeat", "1"))
    os.environ["PATH"] += ":/usr/sbin:/sbin"
    for tool in ("tsk_recover", "mkfs.fat", "mkntfs"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed")
            return 77
    cli = os.path.join(os.path.abspath(args[0]), "bench", "davensil_cli")
    folder = tempfile.mkdtemp(prefix="davensil-save-", dir=arg("--tmp", None))
    status = 0
    try:
        tree = os.path.join(folder, "tree")
        t = time.monotonic()
        sizes = make_tree(tree, files)
        print(f"{files} files, {sum(sizes) / 1e6:.1f} MB, in folders of 1000 (made in {time.monotonic() - t:.1f} s)")
        print(f"{'':8}{'davensil_cli recover':>22}{'tsk_recover -e':>18}{'ratio':>9}   identical (ours / tsk)")
        for kind in kinds:
            t = time.monotonic()
            image = make_fat32(folder, tree, sizes) if kind == "fat32" else make_ntfs(folder, tree, sizes)
            if not image:
                print(f"{kind:<8}SKIP: the NTFS image could not be filled (ntfs-3g through FUSE)")
                continue
            made = time.monotonic() - t
            ours_t, theirs_t = [], []
            for _ in range(repeat):
                s, rc, err = timed([cli, "recover", image, os.path.join(folder, "ours")], os.path.join(folder, "ours"))
                if rc != 0:
                    print(f"davensil_cli recover failed ({rc}): {err.strip().splitlines()[-3:]}")
                ours_t.append(s)
                s, rc, err = timed(["tsk_recover", "-e", image, os.path.join(folder, "tsk")], os.path.join(folder, "tsk"))
                theirs_t.append(s)
            same_o, bad_o = compare(tree, os.path.join(folder, "ours"))
            same_t, bad_t = compare(tree, os.path.join(folder, "tsk"))
            a, b = min(ours_t), min(theirs_t)
            print(f"{kind:<8}{a:>20.2f} s{b:>16.2f} s{b / a:>8.2f}x   {same_o} / {same_t} of {files}"
                  f"   (image made in {made:.0f} s)")
            for name in bad_o[:5]:
                print(f"  not identical from davensil_cli: {name}")
            if bad_o or bad_t:
                status = 1
            shutil.rmtree(os.path.join(folder, "ours"), ignore_errors=True)
            shutil.rmtree(os.path.join(folder, "tsk"), ignore_errors=True)
            os.remove(image)
        print("ratio: tsk_recover's time over ours (1.00x or more: at least as fast as tsk_recover)")
        return status
    finally:
        if "--keep" in sys.argv:
            print(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
