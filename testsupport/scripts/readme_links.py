#!/usr/bin/python3
"""Checks that every relative link of every README of the source tree names
a file or folder that exists.

    readme_links.py <source folder>

The READMEs are the tracked README.md files (git ls-files), or, outside a
git checkout, every README.md below the folder but build and hidden ones.
A link is a markdown inline link [text](target) or a reference definition
[label]: target, outside code spans and fenced code blocks; a target with a
scheme (https:, mailto:) or only an anchor (#part) is not a path and is
left alone. The anchor and title of a target are dropped, the rest is
taken relative to the README's folder (from the top of the tree when it
starts with "/").

Prints each link whose target is missing, as README:line: target, and
exits 1 when there is one; 0 otherwise.
"""
import os
import re
import subprocess
import sys
from urllib.parse import unquote

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
INLINE = re.compile(r"\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^)]*\)))?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def readmes(top):
    try:
        out = subprocess.run(["git", "-C", top, "ls-files", "-z", "--", "*README.md", "README.md"],
                             capture_output=True, check=True).stdout
        names = sorted({n for n in out.decode().split("\0") if n})
        if names:
            return names
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, subfolders, files in os.walk(top):
        subfolders[:] = [s for s in subfolders if not s.startswith((".", "build"))]
        if "README.md" in files:
            found.append(os.path.relpath(os.path.join(folder, "README.md"), top))
    return sorted(found)


def targets(text):
    """(line number, target) of every link of a markdown text."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            continue
        line = CODE_SPAN.sub("", line)
        for match in INLINE.finditer(line):
            yield number, match.group(1)
        match = REFERENCE.match(line)
        if match:
            yield number, match.group(1)


def broken(top, readme):
    with open(os.path.join(top, readme), encoding="utf-8") as f:
        text = f.read()
    folder = os.path.dirname(readme)
    for number, target in targets(text):
        target = target.strip("<>")
        if not target or target.startswith("#") or SCHEME.match(target):
            continue
        path = unquote(target.split("#", 1)[0].split("?", 1)[0])
        if path.startswith("/"):
            resolved = os.path.join(top, path.lstrip("/"))
        else:
            resolved = os.path.join(top, folder, path)
        if not os.path.exists(resolved):
            yield f"{readme}:{number}: {target}"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    top = sys.argv[1]
    names = readmes(top)
    if not names:
        print(f"no README.md below {top}", file=sys.stderr)
        return 1
    faults = [line for name in names for line in broken(top, name)]
    for line in faults:
        print(line)
    print(f"{len(names)} READMEs, {len(faults)} broken relative links")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
