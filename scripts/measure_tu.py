#!/usr/bin/env python3
"""Compile single translation units with the build's own command and report their cost.

Usage:
  measure_tu.py [--build DIR] [--tree DIR] [--flags FLAGS] [--jobs N] TARGET:FILE [TARGET:FILE ...]

TARGET is the CMake target whose command is used (e.g. test_source_topology, sanitize_kerf,
orvik_test_cgalreference); FILE is the source path relative to the repository root. The command is
taken from DIR/compile_commands.json (any of the target's files: so a file the build does not know
yet, or one that exists only in another tree, is compiled with the target's flags). With --tree the
source and include paths of the checkout are replaced by that tree's (an export of another commit),
so that a file can be measured as it was before a change, side by side with the change. --flags
appends options to each command (later options hold: e.g. --flags="-Og" to try another level).

Each compilation runs without the compiler cache under /usr/bin/time; the object goes to a scratch
file that is removed. Printed per file: CPU s (user + system), peak resident MB, wall s. The load
average is printed at the start and at the end, as the figures of a shared machine depend on it.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile


def target_commands(build_dir):
    """Map target name -> (one compile command, its source file), from compile_commands.json."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        match = re.search(r"-o (\S*?)CMakeFiles/([^/ ]+)\.dir/", entry["command"])
        if match and match.group(2) not in commands:
            commands[match.group(2)] = (entry["command"], entry["file"])
    return commands


def command_for(commands, target, relfile, root, tree, objdir):
    if target not in commands:
        sys.exit(f"measure_tu: no target {target} in compile_commands.json")
    command, source = commands[target]
    args = shlex.split(command)
    src_root = tree or root
    out = []
    skip = False
    for i, arg in enumerate(args):
        if skip:
            skip = False
            continue
        if arg == "-o":
            out += ["-o", os.path.join(objdir, "tu.o")]
            skip = True
            continue
        if arg == source:
            out.append(os.path.join(src_root, relfile))
            continue
        if tree:
            if arg.startswith("-I" + root):
                arg = "-I" + tree + arg[2 + len(root):]
            elif arg.startswith("-fmacro-prefix-map=" + root):
                arg = arg.replace(root, tree, 1)
        out.append(arg)
    return out


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def measure(args):
    cmd, label = args
    with tempfile.TemporaryDirectory(dir=os.path.dirname(cmd[cmd.index("-o") + 1])) as tmp:
        cmd = list(cmd)
        cmd[cmd.index("-o") + 1] = os.path.join(tmp, "tu.o")
        timefile = os.path.join(tmp, "time")
        env = dict(os.environ, CCACHE_DISABLE="1")
        proc = subprocess.run(["/usr/bin/time", "-o", timefile, "-f", "%U %S %M %e"] + cmd,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        with open(timefile) as f:
            user, system, rss, wall = f.read().split()[-4:]
    status = "" if proc.returncode == 0 else f"  FAILED ({proc.returncode}): {proc.stdout[-2000:]}"
    cpu = float(user) + float(system)
    return f"{cpu:7.1f} s {int(rss) // 1024:6d} MB {float(wall):7.1f} s wall  {label}{status}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--tree", help="compile the files of this tree instead of the checkout's")
    parser.add_argument("--flags", default="", help="options appended to each command")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("units", nargs="+", metavar="TARGET:FILE")
    opts = parser.parse_args()
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    build = os.path.abspath(opts.build)
    tree = os.path.abspath(opts.tree) if opts.tree else None
    commands = target_commands(build)
    objdir = os.path.join(build, "measure_tu")
    os.makedirs(objdir, exist_ok=True)
    jobs = []
    for unit in opts.units:
        target, relfile = unit.split(":", 1)
        label = f"{relfile} [{target}]" + (f" ({tree})" if tree else "")
        command = command_for(commands, target, relfile, root, tree, objdir) + shlex.split(opts.flags)
        jobs.append((command, label + (f" {opts.flags}" if opts.flags else "")))
    print(f"load {loadavg()}", flush=True)
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        for line in pool.map(measure, jobs):
            print(line, flush=True)
    print(f"load {loadavg()}", flush=True)


if __name__ == "__main__":
    main()
