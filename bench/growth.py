#!/usr/bin/env python3
"""How the time of each reader of outside input grows with its input.

    python3 bench/growth.py BUILD [--base BYTES] [--runs 3] [--cpu 7] [--only NAME ...]

For every case it builds the reader's worst-case input at four sizes (N, 2N,
4N, 8N), times the reader's whole process on each (the best of --runs runs,
pinned to one core with taskset when it is there), and prints the times and
the growth exponent: the least-squares slope of log(time) over log(size),
sizes taken from the files built. A reader whose time grows in proportion to
its input shows about 1; one that grows with the square of it, about 2.

The cases are this file's own (the engine's compound files, property sets,
detection, encoding checks, RAR listing, charset rule files, the ISO-2022
decoder and the Visio reader's pages, shapes, masters and runs) and, when they are there, those of the modules
growth_visio.py and growth_quarnel.py beside it. A module's cases() answers a
list of (name, build_input(size_bytes, path), command(path) -> argv);
commands run in the build folder, whose absolute path is also in the
environment as GROWTH_BUILD, so that they may name programs as bin/...

To time an older build whose bin/ has no growth_driver, name this build's
with --driver: it then makes the inputs, and its runs load the older build's
libraries (LD_LIBRARY_PATH), so that only the readers compiled into the
driver itself (the Visio property sets) are this build's.

This is a measurement, not a test: nothing runs it from CTest.
"""

import argparse
import importlib
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def own_cases(build, driver):

    def make(case):
        def build_input(size, path):
            subprocess.run([driver, "make", case, str(size), path], check=True)
        return build_input

    def run(reader):
        return lambda path: [driver, "run", reader, path]

    def extract(path):
        return [os.path.join(build, "bin", "vsd-extract"), path, path + ".txt"]

    def extract_iso2022(path):
        return [os.path.join(build, "bin", "vsd-extract"), path, path + ".txt", "ISO-2022-JP"]

    def extract_archive(path):  # flag word B 500: members gathered as text
        return [os.path.join(build, "bin", "vsd-extract"), path, path + ".txt", "UTF-8", "500"]

    dump = lambda path: [os.path.join(build, "bin", "compound_file_dump"), path]
    quarnel_dump = lambda path: [os.path.join(build, "bin", "quarnel_ole_dump"), path]
    return [
        ("compound file: every stream opened and read", make("ole-streams"), dump),
        ("detection: compound file of many streams", make("ole-streams"), run("detect")),
        ("property sets (dalvex): one section named again and again", make("summary-sections"), run("summary")),
        ("property sets (glyphane): the same", make("summary-sections"), run("visio-properties")),
        ("property sets (dalvex): the same, its entry declaring 2 GiB", make("summary-sections-declared"),
         run("summary")),
        ("property sets (glyphane): the same, declaring 2 GiB", make("summary-sections-declared"),
         run("visio-properties")),
        ("visio: shapes each the child of the one before", make("shape-chain"), extract),
        ("visio: sibling shapes, each below the one before", make("shape-siblings"), extract),
        ("visio: many pages in one page list", make("pages"), extract),
        ("visio: shapes naming the last of many masters", make("masters"), extract),
        ("visio: a text of many runs", make("runs"), extract),
        ("visio: code page 932 texts read in ISO-2022-JP", make("shifted-texts"), extract_iso2022),
        ("text detection: 7-bit text, a tie to the limit", make("seven-bit"), run("text-detect")),
        ("encoding check: an XML declaration without end", make("open-declaration"), run("encoding-check")),
        ("zip check: no end record", make("zip-without-end"), run("zip-check")),
        ("RAR: many members listed", make("rar-members"), run("rar-list")),
        ("RAR: names of 16 KB the charset cannot read", make("rar-unreadable-names"), extract_archive),
        # Rule files stay below the 4 MB a rule file may have.
        ("charset rules: base sets and no difference set", make("rule-sets"), run("rule-files"), 256 * 1024),
        ("charset rules: further tables naming the last entity", make("rule-entities"), run("rule-files"), 256 * 1024),
        ("charset rules: further tables naming one table, a session started", make("rule-entities"),
         run("rule-session"), 256 * 1024),
        ("charset rules: a long set file named again and again", make("rule-long-set"), run("rule-files"), 256 * 1024),
        ("charset tables: a cache of keys a block apart", make("table-scattered"), run("table-cache")),
        ("ISO-2022: an escape sequence fed 4 bytes at a time", make("iso2022-escape"), run("iso2022-pieces")),
        ("property sets (dalvex): file times of the largest tick count", make("summary-file-times"),
         run("summary-created")),
        ("visio: shapes showing one master text with a field", make("master-field-copies"), run("visio-count")),
        ("visio (version 5): shapes showing one master text", make("old-master-text-copies"), run("visio-count")),
        # Field values named again and again: what the shapes show is many
        # times the drawing; the output bound ends it (3005).
        ("visio (version 5): shapes showing master field codes of one long value", make("old-master-field-codes"),
         extract),
        ("visio (version 5): field codes of one shape showing one long value", make("old-codes-one-value"), extract),
        ("visio: field marks of one shape showing one long value", make("marks-one-value"), extract),
        ("visio (code page 65001): field marks cutting bytes read with the character after them",
         make("marks-skipped-bytes"), extract),
        ("visio: shapes showing a master text the cleaning drops", make("dropped-master-text"), extract),
        # Codes and marks that give nothing: the shapes write nothing, and
        # their walks of the master text end at the part budget (3002).
        ("visio (version 5): shapes without data showing a master text of data codes",
         make("old-master-empty-codes"), extract),
        ("visio: shapes of their own field list showing a master text of marks", make("master-marks-own-list"),
         extract),
        ("compound file dump: storages naming one child list", make("ole-shared-children"), dump),
        ("compound file dump (Quarnel): the same", make("ole-shared-children"), quarnel_dump),
        ("UTF-7: a run of pairs across every group, fed 4 bytes a time", make("utf7-straddling"), run("utf7-stream")),
        ("detection: OpenOffice.org directory naming one part", make("openoffice-records"), run("detect")),
        ("detection: Kingsoft summaries naming one text", make("kingsoft-texts"), run("detect")),
        # From 64 KB: at 8N the sections reach their 4,095 properties.
        ("detection: Kingsoft sections all naming one dictionary", make("kingsoft-dictionaries"), run("detect"),
         64 * 1024),
        ("visio: sibling shapes at scattered heights", make("shape-scatter"), extract),
        # Streams whose entries declare 256 times the bytes the file holds:
        # budgets and buffers follow the held bytes.
        ("visio: declared stream, shapes showing one master text", make("declared-master-copies"), extract),
        ("visio: declared stream, pages lying over one another", make("declared-overlapping-pages"), extract),
        ("visio: declared stream, a compressed trailer as long", make("declared-compressed-trailer"), extract),
        # A header and footer of 64 KB with the page-name mark on every
        # page: written to the output bound (3005).
        ("visio: pages of a long name under a header and footer with its mark", make("marked-header-pages"), extract),
        # Names that each leave the cleaning in a state of its own before the
        # rest of the line, and a master text written between shapes whose
        # texts leave the conversion after a letter of their own: the rest
        # of the line and the master text are not cleaned or converted again.
        ("visio: pages of 36 one-letter names under lines with the mark", make("marked-header-names"), extract,
         256 * 1024),
        ("visio: a master text the conversion drops between letters", make("held-text-between-letters"),
         run("visio-plain"), 256 * 1024),
        # Archived drawings share the archive's one budget.
        ("RAR: drawings each writing 400 times their size", make("rar-text-drawings"), extract_archive),
    ]


def module_cases(name, build):
    path = os.path.join(HERE, name + ".py")
    if not os.path.exists(path):
        return []
    sys.path.insert(0, HERE)
    try:
        module = importlib.import_module(name)
    finally:
        sys.path.pop(0)
    try:
        return list(module.cases(build))
    except TypeError:  # cases() without the build folder
        return list(module.cases())


def time_once(argv, build, cpu, timeout):
    if cpu is not None and shutil.which("taskset"):
        argv = ["taskset", "-c", str(cpu)] + list(argv)
    start = time.perf_counter()
    subprocess.run(argv, cwd=build, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
    return time.perf_counter() - start


def slope(sizes, times):
    xs = [math.log(s) for s in sizes]
    ys = [math.log(max(t, 1e-6)) for t in times]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else float("nan")


def measure(case, base, runs, build, cpu, timeout, work):
    name, build_input, command = case[:3]
    base = case[3] if len(case) > 3 else base
    sizes, times = [], []
    for k in range(4):
        path = os.path.join(work, "input-%d" % k)
        build_input(base << k, path)
        best = None
        try:
            for _ in range(runs):
                t = time_once(command(path), build, cpu, timeout)
                best = t if best is None else min(best, t)
        except subprocess.TimeoutExpired:
            best = None
        sizes.append(os.path.getsize(path))
        for leftover in (path, path + ".txt"):
            if os.path.exists(leftover):
                os.remove(leftover)
        if best is None:
            times.append(None)
            break
        times.append(best)
    return name, sizes, times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="the build folder (with bin/)")
    parser.add_argument("--base", type=int, default=512 * 1024, help="the smallest size N in bytes")
    parser.add_argument("--runs", type=int, default=3, help="runs per size; the best counts")
    parser.add_argument("--cpu", type=int, default=7, help="the core to pin runs to (-1: none)")
    parser.add_argument("--only", nargs="*", help="cases whose name contains one of these words")
    parser.add_argument("--timeout", type=float, default=300, help="seconds a run may take; a case stops there")
    parser.add_argument("--driver", help="the growth_driver to make inputs with (default: the build's)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    os.environ["GROWTH_BUILD"] = build
    driver = os.path.abspath(args.driver or os.path.join(build, "bin", "growth_driver"))
    if args.driver:
        os.environ["LD_LIBRARY_PATH"] = os.path.join(build, "bin")
    cpu = None if args.cpu < 0 else args.cpu
    cases = own_cases(build, driver) + module_cases("growth_visio", build) + module_cases("growth_quarnel", build)
    if args.only:
        cases = [c for c in cases if any(word in c[0] for word in args.only)]

    print("%-58s %10s %10s %10s %10s %9s" % ("reader", "N", "2N", "4N", "8N", "exponent"))
    worst = 0.0
    with tempfile.TemporaryDirectory(prefix="growth-") as work:
        for case in cases:
            name, sizes, times = measure(case, args.base, args.runs, build, cpu, args.timeout, work)
            measured = [(s, t) for s, t in zip(sizes, times) if t is not None]
            cells = ["%9.3fs" % t if t is not None else "   timeout" for t in times]
            cells += [""] * (4 - len(cells))
            if len(measured) >= 2:
                exponent = slope([s for s, _ in measured], [t for _, t in measured])
                text = ("%9.2f" if len(measured) == 4 else ">%8.2f") % exponent
                worst = max(worst, exponent)
            else:
                text = "        -"
            print("%-58s %10s %10s %10s %10s %s" % ((name[:58],) + tuple(cells) + (text,)), flush=True)
    print("largest exponent: %.2f (goal: at most 1.2)" % worst)


if __name__ == "__main__":
    main()
