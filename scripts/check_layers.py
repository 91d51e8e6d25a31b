#!/usr/bin/env python3
"""Check that no source file includes a file of a higher layer.

The layers are the orvik_layer(...) calls of cmake/OrvikLayers.cmake, lowest first. Each call names
its library and the files it holds:

    orvik_layer(NAME HOLDS pattern... [EXCEPT pattern...] [MAINS pattern...] [LINKS target...]
                [BATCH n])

A pattern is a repository-relative glob over the files directly inside one folder
("source/misc/utility.*", "source/topology/*"). A file belongs to the layers whose HOLDS patterns match
it and whose EXCEPT patterns do not, and to the layers whose MAINS patterns (programs' main files,
built beside the layer's library rather than into it) match it. BATCH (how the library's files are
compiled) does not concern the check.

The check fails (exit status 1) and names file and line for:
  * an #include "..." that resolves to a file of the repository in a higher layer than the includer;
  * a source file (.h, .hpp, .cpp) of a folder named by some pattern that no layer holds, or that two
    layers hold;
  * a HOLDS pattern whose folder does not exist.
Tests, benchmarks and third-party code are outside the layers: they are not checked, and includes of
files outside the layers are ignored. Only the standard library is used.

Usage: check_layers.py [--root DIR] [--layers FILE]   (defaults: the repository holding this script,
and cmake/OrvikLayers.cmake below the root)
"""

import argparse
import fnmatch
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CALL_RE = re.compile(r"\borvik_layer\s*\(([^)]*)\)", re.S)
KEYWORDS = ("HOLDS", "EXCEPT", "MAINS", "LINKS", "BATCH")


class Layer:
    def __init__(self, index, name, lists, line):
        self.index = index
        self.name = name
        self.holds = lists["HOLDS"]
        self.excepts = lists["EXCEPT"]
        self.mains = lists["MAINS"]
        self.line = line

    def holds_file(self, path):
        if any(matches(path, p) for p in self.mains):
            return True
        return any(matches(path, p) for p in self.holds) and not any(matches(path, p) for p in self.excepts)


def matches(path, pattern):
    """A pattern matches the files directly inside its own folder only (as CMake's GLOB does)."""
    return os.path.dirname(path) == os.path.dirname(pattern) and fnmatch.fnmatchcase(
        os.path.basename(path), os.path.basename(pattern)
    )


def parse_layers(text):
    """The orvik_layer calls of a CMake file, in order; comments are dropped first."""
    stripped = "\n".join(line.split("#", 1)[0] for line in text.splitlines())
    layers = []
    for match in CALL_RE.finditer(stripped):
        tokens = match.group(1).split()
        if not tokens:
            raise ValueError("orvik_layer() without a name")
        line = stripped.count("\n", 0, match.start()) + 1
        lists = {k: [] for k in KEYWORDS}
        current = None
        for token in tokens[1:]:
            if token in KEYWORDS:
                current = token
            elif current is None:
                raise ValueError(f"orvik_layer({tokens[0]}): '{token}' before HOLDS")
            else:
                lists[current].append(token)
        layers.append(Layer(len(layers), tokens[0], lists, line))
    return layers


def check(root, layers_file):
    """The list of problems, each a line naming file and line."""
    problems = []
    with open(layers_file, encoding="utf-8") as f:
        layers = parse_layers(f.read())
    if not layers:
        return [f"{layers_file}: no orvik_layer(...) call"]

    # The folders the layers draw from, and every source file in them.
    folders = set()
    for layer in layers:
        for pattern in layer.holds + layer.mains:
            folder = os.path.dirname(pattern)
            if not os.path.isdir(os.path.join(root, folder)):
                problems.append(
                    f"{os.path.relpath(layers_file, root)}:{layer.line}: the folder '{folder}' of "
                    f"{layer.name} does not exist"
                )
            folders.add(folder)

    layer_of = {}
    for folder in sorted(folders):
        full = os.path.join(root, folder)
        if not os.path.isdir(full):
            continue
        for name in sorted(os.listdir(full)):
            path = f"{folder}/{name}" if folder else name
            if not name.endswith(SOURCE_SUFFIXES) or not os.path.isfile(os.path.join(root, path)):
                continue
            owners = [layer for layer in layers if layer.holds_file(path)]
            if not owners:
                problems.append(f"{path}: belongs to no layer (add it to {os.path.relpath(layers_file, root)})")
            elif len(owners) > 1:
                names = ", ".join(layer.name for layer in owners)
                problems.append(f"{path}: belongs to more than one layer ({names})")
            else:
                layer_of[path] = owners[0]

    for path, layer in sorted(layer_of.items()):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, start=1):
                match = INCLUDE_RE.match(text)
                if not match:
                    continue
                target = resolve(root, path, match.group(1))
                if target is None or target not in layer_of:
                    continue
                target_layer = layer_of[target]
                if target_layer.index > layer.index:
                    problems.append(
                        f"{path}:{number}: includes {target} of layer {target_layer.name}, above "
                        f"{layer.name}"
                    )
    return problems


def resolve(root, includer, name):
    """The repository-relative path an include names: from the root, else beside the includer."""
    for candidate in (name, os.path.join(os.path.dirname(includer), name)):
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if not candidate.startswith("../") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def main(argv):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Refuse includes that point to a higher layer.")
    parser.add_argument("--root", default=here, help="repository root (default: %(default)s)")
    parser.add_argument("--layers", help="the CMake file of orvik_layer calls (default: ROOT/cmake/OrvikLayers.cmake)")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    layers_file = args.layers or os.path.join(root, "cmake", "OrvikLayers.cmake")
    try:
        problems = check(root, layers_file)
    except (OSError, ValueError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print(f"layer check failed: {len(problems)} problem(s)")
        return 1
    print("layer check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
