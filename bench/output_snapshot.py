#!/usr/bin/env python3
"""Writes what a build answers on every file of the test data, so that two
builds can be compared after a change that must not change behaviour:

  bench/output_snapshot.py BUILD OUT [--charsets A,B,...] [--inputs DIR...]
  then     diff -r OUT_A OUT_B

OUT gets one file per program, a line per input: the input's path below the
test data, the exit code and the SHA-256 of what the program wrote
(vsd-extract: the engine's answer it prints and the output file; the
others: standard output):

  vsd-extract.tsv    every file, extracted to UTF-8 (detection routes it);
                     with --charsets, vsd-extract-<charset>.tsv for each
                     further charset (stateful, UTF-16 and CJK outputs
                     take roads UTF-8 does not); --inputs adds the files
                     of further folders (a fuzzer's corpus, say) to them
  detect.tsv         probelin-scan over every file
  text-detect.tsv    dtct_text_tool over every file
  compound.tsv       compound_file_dump and quarnel_ole_dump, ole/ and vsd/
  xml.tsv            xml-verdict --canonical, every file of xml/
  corpus.txt         the summary lines the corpus tests print
"""
import concurrent.futures
import hashlib
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
import argparse

_args = argparse.ArgumentParser(description="snapshot of what a build answers on the test data")
_args.add_argument("build")
_args.add_argument("out")
_args.add_argument("--charsets", default="UTF-8", help="output charsets of vsd-extract, comma-separated")
_args.add_argument("--inputs", nargs="*", default=[], help="further folders whose files vsd-extract reads")
ARGS = _args.parse_args()
BUILD = os.path.abspath(ARGS.build)
OUT = os.path.abspath(ARGS.out)
DATA = os.path.abspath(os.environ.get("TESTDATA_DIR") or os.path.join(ROOT, "..", "shared", "testdata"))
BIN = os.path.join(BUILD, "bin")


def files(*subs):
    found = []
    for sub in subs or ("",):
        for folder, _, names in os.walk(os.path.join(DATA, sub)):
            found += [os.path.join(folder, n) for n in names]
    return sorted(found)


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


def run(args, cwd=None, timeout=120, stdin=None):
    try:
        p = subprocess.run(args, capture_output=True, cwd=cwd, timeout=timeout,
                           input=None if stdin is None else (stdin + "\n").encode())
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired:
        return "timeout", b""


def extract(path, work, charset="UTF-8"):
    out = os.path.join(work, hashlib.sha1((charset + path).encode()).hexdigest() + ".txt")
    code, data = run([os.path.join(BIN, "vsd-extract"), path, out, charset], cwd=work)
    if os.path.exists(out):
        with open(out, "rb") as f:
            data += b"\0" + f.read()
        os.remove(out)
    return code, data


def compound(path):
    dalvex = run([os.path.join(BIN, "compound_file_dump"), path])
    quarnel = run([os.path.join(BIN, "quarnel_ole_dump"), path])
    return f"{dalvex[0]},{quarnel[0]}", dalvex[1] + b"\0" + quarnel[1]


def label(path):
    for folder in ARGS.inputs:
        folder = os.path.abspath(folder)
        if path.startswith(folder + os.sep):
            return os.path.join(os.path.basename(folder), os.path.relpath(path, folder))
    return os.path.relpath(path, DATA)


def table(name, inputs, one):
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        results = list(pool.map(one, inputs))
    with open(os.path.join(OUT, name), "w") as f:
        for path, (code, data) in zip(inputs, results):
            f.write(f"{label(path)}\t{code}\t{digest(data)}\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    everything = files()
    with tempfile.TemporaryDirectory() as work:
        # The engine unpacks its configuration beside the program's archive.
        env_work = os.path.join(work, "tmp")
        os.makedirs(env_work)
        os.environ["TMPDIR"] = env_work
        extra = []
        for folder in ARGS.inputs:
            for parent, _, names in os.walk(os.path.abspath(folder)):
                extra += [os.path.join(parent, n) for n in names]
        for charset in ARGS.charsets.split(","):
            name = "vsd-extract.tsv" if charset == "UTF-8" else f"vsd-extract-{charset}.tsv"
            table(name, everything + sorted(extra), lambda p, c=charset: extract(p, work, c))
    table("detect.tsv", everything, lambda p: run([os.path.join(BIN, "probelin-scan")], stdin=p))
    table("text-detect.tsv", everything, lambda p: run([os.path.join(BIN, "dtct_text_tool"), p]))
    table("compound.tsv", files("ole", "vsd"), compound)
    table("xml.tsv", files("xml"), lambda p: run([os.path.join(BIN, "xml-verdict"), "--canonical", p]))
    env = dict(os.environ, PROJECT_BUILD_DIR=BUILD)
    lines = []
    for test in sorted(f for f in os.listdir(BIN) if f.endswith("_tests")):
        code, out = run([os.path.join(BIN, test), "--gtest_filter=*Corpus*-*Gui*"], timeout=1800)
        for line in out.decode(errors="replace").splitlines():
            if line.startswith("[") or not line.strip() or re.search(r"\d+ ?ms\b|seconds|/s\b", line):
                continue
            lines.append(f"{test}: {line}")
    with open(os.path.join(OUT, "corpus.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
