#!/usr/bin/python3
"""Runs two builds' vsd-extract over the same drawings and compares their
whole output (result code and output file, byte for byte): the drawings of
the vsd corpus, the fuzz regression inputs, the growth cases of
growth_visio.py at a few sizes, and drawings made here for the old layout
(version 5): random name parts and field lists behind a page whose shapes
show every name and field, and byte mutations of the corpus's version-5
streams and of those drawings.

    /usr/bin/python3 bench/visio_old_layout_diff.py OLD_BUILD NEW_BUILD [rounds]

Prints the number of inputs, how many agree, and each that does not.
(python3-olefile, from /usr/bin/python3, reads the corpus's streams.)
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import growth_visio as gv  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.environ.get("TESTDATA_DIR", os.path.join(ROOT, "..", "shared", "testdata"))
TAGS = b" (n\xe8"


def random_name_part(rng):
    """Texts of every length, control bytes, lead bytes, and offsets that
    fall anywhere, repeated, unsorted, past the part; now and then a count
    that does not match."""
    body = bytearray()
    for _ in range(rng.randint(0, 12)):
        n = rng.choice([0, 1, 2, 3, 3, 4, 4, 5, 8, 40, 70])
        body += bytes(rng.choice(b"abcXYZ \x01\x82\xa0\xe0") for _ in range(n)) + b"\0" * rng.randint(0, 2)
    offsets = [rng.randint(0, len(body) + 10) for _ in range(rng.randint(0, 10))]
    if offsets and rng.random() < 0.3:
        offsets += [rng.choice(offsets)] * rng.randint(1, 3)
    if rng.random() < 0.1:
        offsets.append(rng.randint(0, 0xFFFF))
    data = bytearray(body) + bytearray(4 * len(offsets) + 2 + (2 if not offsets else 0))
    size = len(data)
    for i, offset in enumerate(offsets):
        struct.pack_into("<H", data, size - 6 - 4 * i, offset)
    count = len(offsets)
    if rng.random() < 0.1:
        count = max(0, count + rng.choice([-2, -1, 1, 2]))
    struct.pack_into("<H", data, size - 4, count)
    return bytes(data), count


def random_field_chunk(rng):
    """An old-layout field list with tags of every kind placed at random."""
    data = bytearray()
    for _ in range(rng.randint(0, 10)):
        data += bytes(rng.randint(0, 3))
        tag = rng.choice(TAGS + b"\x00")
        data.append(tag)
        if tag in b" (":
            data += struct.pack("<d", rng.choice([0.0, 1.5, -2.25, 1e6, 3.14159]))
        elif tag == ord("n"):
            data += struct.pack("<I", rng.randint(0, 10 ** 7))
        elif tag == 0xE8:
            ref = rng.choice([253, 253, 252, 254, 255, 1, 2])
            text = bytes(rng.choice(b"abc\x82\xa0") for _ in range(rng.choice([0, 2, 5, 300, 900])))
            data += bytes([ref]) + (bytes([len(text) & 0xFF]) if rng.random() < 0.5 else struct.pack("<H", len(text)))
            data += text
    n = rng.randint(1, 8)
    offsets = [rng.randint(0, len(data) + 20) for _ in range(n)]
    table = b"".join(struct.pack("<HH", 0xA1, offsets[k]) for k in reversed(range(n)))
    return gv.chunk(102, bytes(data) + table + struct.pack("<H", n) + b"\0\0"), n


def random_drawing(rng):
    """A version-5 drawing: a random name part, a page per name (so every
    name is written), each page a shape with a text of field codes for
    every record of a random field list."""
    s = gv.Stream()
    names_data, count = random_name_part(rng)
    names = s.add(50, 0x00, names_data)
    pages, entries = [], []
    for i in range(min(max(count, 1), 6)):
        field_chunk, n = random_field_chunk(rng)
        codes = b"".join(b"\x1e " + bytes([32 + k]) + rng.choice([b"!", b"E", b"F", b"G", b"$"]) for k in range(n))
        text = gv.chunk(14, bytes(8) + b"t" + codes + b"\0")
        shape = gv.chunk(72, bytes(16))
        pages.append(s.add(21, 0x00, shape + text + field_chunk))
        entries.append((rng.randint(0, count + 1) if count else 0, i + 1))
    page_list = s.add(201, 0x00, struct.pack("<H", len(entries)) + b"".join(struct.pack("<HH", *e) for e in entries))
    container = s.add(39, 0x50, gv.Stream.list_part(14, [page_list] + pages))
    return s.build(s.add(20, 0x50, gv.Stream.list_part(134, [names, container])))


def mutate(rng, stream):
    data = bytearray(stream)
    for _ in range(rng.randint(1, 16)):
        at = rng.randrange(64, len(data)) if len(data) > 64 else rng.randrange(len(data))
        data[at] = rng.choice([0, 0xFF, 0x20, 0x28, 0x6E, 0xE8, 0x1E, rng.randrange(256)])
    return bytes(data)


def corpus_streams():
    streams = {}
    for name in sorted(os.listdir(os.path.join(DATA, "vsd"))):
        path = os.path.join(DATA, "vsd", name)
        if not name.endswith(".vsd") or not olefile.isOleFile(path):
            continue
        try:
            ole = olefile.OleFileIO(path)
            stream = ole.openstream("VisioDocument").read()
        except Exception:  # damaged corpus files are run as they are, not mutated
            continue
        if len(stream) > 26 and stream[26] < 6:
            streams[name] = stream
    return streams


def make_inputs(folder, rounds):
    inputs = []
    for name in sorted(os.listdir(os.path.join(DATA, "vsd"))):
        if name.endswith(".vsd"):
            inputs.append(os.path.join(DATA, "vsd", name))
    regressions = os.path.join(ROOT, "fuzz", "regressions")
    for name in sorted(os.listdir(regressions)):
        if not name.endswith((".md", ".txt")):
            inputs.append(os.path.join(regressions, name))

    def write(name, stream):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(gv.compound_file("VisioDocument", stream))
        inputs.append(path)

    for case, build_input, _ in gv.cases():
        for size in (2000, 6000, 18000):
            path = os.path.join(folder, "%s-%d.vsd" % (case, size))
            build_input(size, path)
            inputs.append(path)
    rng = random.Random(20261213)
    old = corpus_streams()
    for i in range(rounds):
        drawing = random_drawing(rng)
        write("random-%05d.vsd" % i, drawing)
        write("random-%05d-mutated.vsd" % i, mutate(rng, drawing))
        for name, stream in old.items():
            if i % 10 == 0:
                write("%s-mutated-%05d.vsd" % (name[:-4], i), mutate(rng, stream))
    return inputs


def run(build, path, out):
    etc_home = os.path.join(out, "tmp")
    os.makedirs(etc_home, exist_ok=True)
    target = os.path.join(out, "out.txt")
    if os.path.exists(target):
        os.remove(target)
    env = dict(os.environ, TMPDIR=etc_home)
    try:
        proc = subprocess.run([os.path.join(build, "bin", "vsd-extract"), path, target], env=env,
                              capture_output=True, timeout=600)
        code = proc.stdout
    except subprocess.TimeoutExpired:
        code = b"timeout"
    text = open(target, "rb").read() if os.path.exists(target) else None
    return code, text


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    old_build, new_build = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    work = tempfile.mkdtemp(prefix="visio-diff-")
    try:
        os.makedirs(os.path.join(work, "in"))
        inputs = make_inputs(os.path.join(work, "in"), rounds)
        same = 0
        codes = {}
        for path in inputs:
            old = run(old_build, path, os.path.join(work, "old"))
            new = run(new_build, path, os.path.join(work, "new"))
            codes[old[0]] = codes.get(old[0], 0) + 1
            if old == new:
                same += 1
            else:
                print("DIFFERS", path, old[0], new[0])
        print("inputs %d, identical %d, different %d" % (len(inputs), same, len(inputs) - same))
        print("result codes (old build):", ", ".join("%s x%d" % (c.decode().strip() or "?", n)
                                                    for c, n in sorted(codes.items())))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
