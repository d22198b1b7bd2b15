#!/usr/bin/env python3
"""Runs the benchmarks of varnek and writes their table and plot.

bench/run installs the tools, builds varnek.exe and the baseline programs and
starts one wineserver; this script then does the measuring. Every timed run is
one process start (a Wine program, a shell pipeline or a native tool), timed
from the outside by the wall clock. The files of a deletion workload are made
again before every run and the trash is emptied, outside the timed span.
Contenders take turns (A B C ... A B C ...), the first round is a warm-up and
is not counted, and every figure is the median of the counted rounds with the
range (max - min) beside it.
"""

import argparse
import datetime
import importlib.util
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

FILE_CONTENT = b"varnek benchmark"  # 16 bytes: every file is "small"
ABOVE_EVERY_SIZE = "1000"  # -min: value that keeps every file out


# ---------------------------------------------------------------------------
# Settings


class Settings:
    """What one run measures; --smoke shrinks every workload."""

    def __init__(self, args):
        self.smoke = args.smoke
        if args.smoke:
            self.flat_sizes = [10, 40]
            self.long_count = 10
            self.tree_shape = (3, 4)
            self.enum_shape = (5, 6)
            self.mem_small_shape = (2, 6)
            self.mem_huge_shape = (10, 6)
            self.rounds = 2
        else:
            self.flat_sizes = [1000, 10000] + ([100000] if args.large else [])
            self.long_count = 10000
            self.tree_shape = (100, 100)
            self.enum_shape = (1000, 100)
            self.mem_small_shape = (100, 100)
            self.mem_huge_shape = (3000, 100)
            self.rounds = 5
        if args.rounds is not None:
            self.rounds = args.rounds
        self.warmup = 1
        self.only = set(args.only.split(",")) if args.only else None


class Paths:
    def __init__(self, args):
        self.root = os.path.abspath(args.root)
        self.build = os.path.abspath(args.build)
        self.work = os.path.join(self.build, "work")
        self.xdg = os.path.join(self.work, "xdg")
        self.trash = os.path.join(self.xdg, "Trash")
        self.stdout = os.path.join(self.work, "stdout.txt")
        self.stderr = os.path.join(self.work, "stderr.txt")
        self.time_out = os.path.join(self.work, "time.txt")
        self.empty = os.path.join(self.work, "empty")
        self.out = os.path.abspath(args.out)
        self.varnek = os.path.join(self.build, "varnek.exe")
        self.delete_baseline = os.path.join(self.build, "bench", "delete_baseline.exe")
        self.walk_baseline = os.path.join(self.build, "bench", "walk_baseline.exe")
        self.call_costs = os.path.join(self.build, "bench", "call_costs.exe")
        self.wine = shutil.which("wine") or "wine"


def win_path(path):
    """The Windows form of a Unix path under Wine, which maps / to Z:."""
    return "Z:" + path.replace("/", "\\")


# ---------------------------------------------------------------------------
# Workloads: making the files


def write_files(folder, names):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, FILE_CONTENT)
        os.close(fd)


def flat_names(count):
    return ["file_%06d.txt" % i for i in range(count)]


# The shared start of the long names, repeated and cut to length, as in
# call_costs.cpp: names of folders of logs and exports.
LONG_NAME_STEM = "service.production.nightly-export "
LONG_NAME_LENGTHS = (64, 200)
# Who deletes the long names: varnek and the bare loop in varnek's order.
SORTED_BASELINES = {"sorted", "sorted-u"}
LONG_NAME_CONTENDERS = {"varnek", "varnek-u"} | SORTED_BASELINES
# The longest path that the shell call of varnek and of the baseline takes,
# its NUL not counted.
MAX_PATH_CHARACTERS = 259


def long_names(count, length):
    """count names of length characters that share all but their number:
    the stem, cut to fit, then "_000123.txt". With the number at a fixed
    width, code-unit order is the natural order, which the sorted baseline
    relies on."""
    start = length - len("_000000.txt")
    stem = (LONG_NAME_STEM * (start // len(LONG_NAME_STEM) + 1))[:start]
    return ["%s_%06d.txt" % (stem, i) for i in range(count)]


def make_long(folder, count, length):
    remove_tree(folder)
    write_files(folder, long_names(count, length))


def tree_layout(folders, files):
    """Folder names and their file names; every file name is unique in the
    tree, so that the trash never has to rename an item."""
    return [("dir_%04d" % d, ["file_%04d_%03d.txt" % (d, i) for i in range(files)])
            for d in range(folders)]


def make_flat(folder, count):
    remove_tree(folder)
    write_files(folder, flat_names(count))


def make_tree(folder, shape, mode=None):
    remove_tree(folder)
    os.makedirs(folder)
    for sub, names in tree_layout(*shape):
        path = os.path.join(folder, sub)
        write_files(path, names)
        if mode is not None:
            for name in names:
                os.chmod(os.path.join(path, name), mode)


def tree_name_bytes(shape):
    """Bytes of the UTF-16 file names of a tree, terminators left out."""
    return sum(2 * len(name) for _, names in tree_layout(*shape) for name in names)


def remove_tree(path):
    if os.path.lexists(path):
        shutil.rmtree(path)


def count_files(folder):
    if not os.path.isdir(folder):
        return 0
    return sum(len(files) for _, _, files in os.walk(folder))


def empty_trash(paths):
    """An emptied trash: its two folders are there, with nothing in them, as
    a file manager leaves them."""
    remove_tree(paths.trash)
    os.makedirs(os.path.join(paths.trash, "files"))
    os.makedirs(os.path.join(paths.trash, "info"))


def trash_count(paths):
    return (len(os.listdir(os.path.join(paths.trash, "files"))),
            len(os.listdir(os.path.join(paths.trash, "info"))))


# ---------------------------------------------------------------------------
# Running one command


class RunFailure(Exception):
    pass


def run_timed(command, env, paths, shell=False, server=None):
    """Runs a command with its output in files. Returns (seconds, status,
    cpu seconds): the wall-clock time, the exit status, and the processor time
    of the command with every process it waited for, plus, for a Wine
    program, what the wineserver spent meanwhile on its requests."""
    with open(paths.stdout, "wb") as out, open(paths.stderr, "wb") as err:
        server_before = server_cpu(server)
        start = time.perf_counter()
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                 env=env, shell=shell)
        _, wait_status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        server_after = server_cpu(server)
        child.returncode = os.waitstatus_to_exitcode(wait_status)
    cpu = usage.ru_utime + usage.ru_stime
    if server_before is not None and server_after is not None:
        cpu += server_after - server_before
    return seconds, child.returncode, cpu


def find_wineserver(prefix):
    """The process id of the wineserver of a prefix, or None. A wineserver
    works in a folder named after the prefix's device and inode numbers."""
    try:
        info = os.stat(prefix)
    except OSError:
        return None
    wanted = "server-%x-%x" % (info.st_dev, info.st_ino)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                name = f.read().strip()
            folder = os.readlink("/proc/%s/cwd" % entry)
        except OSError:
            continue
        if name.startswith("wineserver") and os.path.basename(folder) == wanted:
            return int(entry)
    return None


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def server_cpu(pid):
    """User and system time of a running process, in seconds."""
    if pid is None:
        return None
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    # After the command name: state is field 3, utime 14 and stime 15.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def read_text(path, limit=None):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8", "replace")
    return text if limit is None else text[-limit:]


def stdout_lines(paths):
    return read_text(paths.stdout).replace("\r\n", "\n").splitlines()


# ---------------------------------------------------------------------------
# Contenders


class Contender:
    """One way of doing a workload: how to start it, how to start the same
    program with nothing to do, and what its run must leave behind."""

    def __init__(self, key, label, command, start, check, shell=False, to_trash=False):
        self.key = key
        self.label = label
        self.command = command  # (workload) -> argv or shell text
        self.start = start  # () -> argv or shell text of an empty run
        self.check = check  # (workload, paths) -> None, or raises RunFailure
        self.shell = shell
        self.to_trash = to_trash


def check_summary(expected_count):
    def check(lines):
        want = "%d %s deleted." % (expected_count, "file" if expected_count == 1 else "files")
        if not lines or lines[-1] != want:
            raise RunFailure("summary line %r, expected %r" % (lines[-1] if lines else "", want))
    return check


def deletion_contenders(paths, wine):
    varnek = [wine, paths.varnek]
    base = [wine, paths.delete_baseline]
    empty_spec = win_path(os.path.join(paths.empty, "nothing*"))

    def varnek_command(extra):
        return lambda w: varnek + extra + (["-s"] if w.tree else []) + [win_path(w.folder) + "\\*"]

    def varnek_check(w, paths):
        check_summary(w.count)(stdout_lines(paths))

    def baseline_command(extra):
        return lambda w: base + extra + (["-s"] if w.tree else []) + [win_path(w.folder)]

    def baseline_check(w, paths):
        want = "deleted %d of %d" % (w.count, w.count)
        lines = stdout_lines(paths)
        if lines != [want]:
            raise RunFailure("output %r, expected %r" % (lines[-1:] if lines else "", want))

    def cmd_del(w):
        return [wine, "cmd", "/c", "del", "/q"] + (["/s"] if w.tree else []) + \
            [win_path(w.folder) + "\\*"]

    def trash_tool(tool):
        # The way a user hands thousands of names to a tool: find and xargs,
        # which splits them into command lines of a safe length.
        return lambda w: "cd '%s' && find . -type f -print0 | xargs -0 %s" % (w.folder, tool)

    def nothing(w, paths):
        pass

    return [
        Contender("varnek", "varnek (Recycle Bin)", varnek_command([]),
                  lambda: varnek + [empty_spec], varnek_check, to_trash=True),
        Contender("baseline", "baseline (Recycle Bin)", baseline_command([]),
                  lambda: base + [win_path(paths.empty)], baseline_check, to_trash=True),
        Contender("varnek-u", "varnek -u", varnek_command(["-u"]),
                  lambda: varnek + ["-u", empty_spec], varnek_check),
        Contender("baseline-u", "baseline -u", baseline_command(["-u"]),
                  lambda: base + ["-u", win_path(paths.empty)], baseline_check),
        # The same bare loop, deleting in the order varnek deletes in.
        Contender("sorted", "baseline in natural order (Recycle Bin)", baseline_command(["-o"]),
                  lambda: base + ["-o", win_path(paths.empty)], baseline_check, to_trash=True),
        Contender("sorted-u", "baseline -u in natural order", baseline_command(["-u", "-o"]),
                  lambda: base + ["-u", "-o", win_path(paths.empty)], baseline_check),
        Contender("cmd-del", "cmd /c del /q", cmd_del,
                  lambda: [wine, "cmd", "/c", "rem"], nothing),
        Contender("trash-put", "trash-put (trash-cli)", trash_tool("trash-put"),
                  lambda: ["trash-put", "--version"], nothing, shell=True, to_trash=True),
        Contender("gio-trash", "gio trash", trash_tool("gio trash"),
                  lambda: ["gio", "--version"], nothing, shell=True, to_trash=True),
        Contender("rm", "rm -rf", lambda w: ["rm", "-rf", w.folder],
                  lambda: ["rm", "-rf", os.path.join(paths.empty, "nothing")], nothing),
    ]


def output_contenders(paths, wine):
    """varnek -u with its standard output sent to different targets; the
    per-item lines are the only difference between them."""
    varnek = [wine, paths.varnek, "-u"]

    def spec(w):
        return win_path(w.folder) + "\\*"

    def in_bash(text):
        return ["bash", "-c", "set -o pipefail; " + text]

    def quoted(argv):
        return " ".join("'%s'" % a for a in argv)

    def summary(w, paths):
        check_summary(w.count)(stdout_lines(paths))

    def nothing(w, paths):
        pass

    def start():
        return varnek + [win_path(os.path.join(paths.empty, "nothing*"))]

    return [
        Contender("out-file", "varnek -u > file", lambda w: varnek + [spec(w)], start, summary),
        Contender("out-pipe", "varnek -u | tail -n 1",
                  lambda w: in_bash(quoted(varnek + [spec(w)]) + " | tail -n 1"), start, summary),
        Contender("out-null", "varnek -u > /dev/null",
                  lambda w: in_bash(quoted(varnek + [spec(w)]) + " > /dev/null"), start, nothing),
        Contender("out-quiet", "varnek -u -n", lambda w: varnek + ["-n", spec(w)], start, nothing),
    ]


def enumeration_contenders(paths, wine):
    def varnek_check(w, paths):
        check_summary(0)(stdout_lines(paths))

    def walker_check(w, paths):
        want = "files %d folders %d" % (w.count, w.folders)
        lines = stdout_lines(paths)
        if lines != [want]:
            raise RunFailure("output %r, expected %r" % (lines[-1:] if lines else "", want))

    def listing_check(extra_lines):
        def check(w, paths):
            got = len(stdout_lines(paths))
            want = w.count + w.folders + extra_lines
            if got != want:
                raise RunFailure("%d lines listed, expected %d" % (got, want))
        return check

    varnek = [wine, paths.varnek, "-s", "-min:" + ABOVE_EVERY_SIZE]
    return [
        Contender("varnek-enum", "varnek -s -min:%s *" % ABOVE_EVERY_SIZE,
                  lambda w: varnek + [win_path(w.folder) + "\\*"],
                  lambda: varnek + [win_path(paths.empty) + "\\*"], varnek_check),
        Contender("walker", "baseline walker",
                  lambda w: [wine, paths.walk_baseline, win_path(w.folder)],
                  lambda: [wine, paths.walk_baseline, win_path(paths.empty)], walker_check),
        # A pattern other than "*": every file of the tree matches it, so
        # the output is the same, but each folder is searched twice.
        Contender("varnek-enum-txt", "varnek -s -min:%s *.txt" % ABOVE_EVERY_SIZE,
                  lambda w: varnek + [win_path(w.folder) + "\\*.txt"],
                  lambda: varnek + [win_path(paths.empty) + "\\*.txt"], varnek_check),
        Contender("walker-txt", "baseline walker, *.txt (2 searches per folder)",
                  lambda w: [wine, paths.walk_baseline, win_path(w.folder), "*.txt"],
                  lambda: [wine, paths.walk_baseline, win_path(paths.empty), "*.txt"],
                  walker_check),
        Contender("cmd-dir", "cmd /c dir /s /b",
                  lambda w: [wine, "cmd", "/c", "dir", "/s", "/b", win_path(w.folder)],
                  lambda: [wine, "cmd", "/c", "rem"], listing_check(0)),
        Contender("find", "find",
                  lambda w: ["find", w.folder],
                  lambda: ["find", paths.empty], listing_check(1)),
    ]


class Workload:
    """What one set of runs works on. keys, when given, names the only
    contenders that run on it; spec is the file-name part of varnek's
    listing (enumeration workloads)."""

    def __init__(self, key, label, folder, count, tree=False, folders=0, make=None, keys=None,
                 spec="*"):
        self.key = key
        self.label = label
        self.folder = folder
        self.count = count
        self.tree = tree
        self.folders = folders
        self.make = make
        self.keys = keys
        self.spec = spec

    def runs(self, contenders):
        return [c for c in contenders if self.keys is None or c.key in self.keys]


# ---------------------------------------------------------------------------
# Measuring


class Bench:
    def __init__(self, settings, paths):
        self.settings = settings
        self.paths = paths
        self.env = dict(os.environ)
        self.env["XDG_DATA_HOME"] = paths.xdg
        self.env["WINEDEBUG"] = "-all"
        self.failures = []
        self.samples = {}  # (phase, workload key, contender key) -> [seconds]
        self.by_round = {}  # the same key -> {round: seconds}
        self.cpu = {}  # the same key -> [processor seconds]
        self.server = find_wineserver(os.environ.get("WINEPREFIX", ""))

    def rounds(self):
        return self.settings.warmup + self.settings.rounds

    def fail(self, what, message):
        text = "%s: %s" % (what, message)
        for name, path in (("standard output", self.paths.stdout),
                           ("standard error", self.paths.stderr)):
            shown = read_text(path, 600).strip() if os.path.exists(path) else ""
            text += "\n    %s: %s" % (name, shown.replace("\n", "\n    ") if shown else "(empty)")
        print("FAILED " + text, file=sys.stderr, flush=True)
        self.failures.append(text)

    def silent_run(self):
        """Whether the last run wrote nothing to either stream."""
        return all(not os.path.exists(path) or os.path.getsize(path) == 0
                   for path in (self.paths.stdout, self.paths.stderr))

    def status_text(self, status):
        """The failed run's exit status, and what status 1 with nothing on
        either stream means: Wine ended before the program ran."""
        if status == 1 and self.silent_run():
            return ("exit status 1 and no output on either stream: the start of Wine did not "
                    "reach the program (see WINEDEBUG=err+all; Wine's preloader, package "
                    "wine64-preloader, must be installed)")
        return "exit status %d" % status

    def record(self, key, round_index, seconds, cpu=None):
        if round_index >= self.settings.warmup:
            self.samples.setdefault(key, []).append(seconds)
            self.by_round.setdefault(key, {})[round_index] = seconds
            if cpu is not None:
                self.cpu.setdefault(key, []).append(cpu)

    def run(self, command, shell=False):
        return run_timed(command, self.env, self.paths, shell=shell, server=self.server)

    def selected(self, contenders):
        if self.settings.only is None:
            return contenders
        return [c for c in contenders if c.key in self.settings.only]

    def measure_starts(self, contenders):
        """Each program started with nothing to do: the fixed cost of one run."""
        for r in range(self.rounds()):
            for c in contenders:
                seconds, status, cpu = self.run(c.start())
                if status != 0:
                    self.fail("start of %s" % c.label, self.status_text(status))
                    continue
                self.record(("start", "start", c.key), r, seconds, cpu)

    def measure_deletion(self, workload, contenders):
        contenders = workload.runs(contenders)
        if not contenders:
            return
        print("  %s" % workload.label, flush=True)
        for r in range(self.rounds()):
            for c in contenders:
                workload.make()
                empty_trash(self.paths)
                os.sync()
                command = c.command(workload)
                seconds, status, cpu = self.run(command, shell=c.shell)
                what = "%s, %s" % (c.label, workload.label)
                try:
                    if status != 0:
                        raise RunFailure(self.status_text(status))
                    c.check(workload, self.paths)
                    left = count_files(workload.folder)
                    if left:
                        raise RunFailure("%d of %d files left" % (left, workload.count))
                    if c.to_trash:
                        files, infos = trash_count(self.paths)
                        if files != workload.count or infos != workload.count:
                            raise RunFailure("%d items and %d info files in the trash, "
                                             "expected %d" % (files, infos, workload.count))
                except RunFailure as failure:
                    self.fail(what, str(failure))
                    continue
                self.record(("delete", workload.key, c.key), r, seconds, cpu)

    def measure_enumeration(self, workload, contenders):
        print("  %s" % workload.label, flush=True)
        for r in range(self.rounds()):
            for c in contenders:
                seconds, status, cpu = self.run(c.command(workload))
                try:
                    # Every lister ends with status 0 on a tree that exists.
                    if status != 0:
                        raise RunFailure(self.status_text(status))
                    c.check(workload, self.paths)
                except RunFailure as failure:
                    self.fail("%s, %s" % (c.label, workload.label), str(failure))
                    continue
                self.record(("enum", workload.key, c.key), r, seconds, cpu)
        left = count_files(workload.folder)
        if left != workload.count:
            self.fail("enumeration", "%d of %d files left in the tree" % (left, workload.count))

    def measure_memory(self, runs):
        """Peak resident size of a Wine process, from /usr/bin/time, which
        waits for it: the Wine process is the program's own process."""
        for r in range(self.rounds()):
            for key, label, command, check in runs:
                timed = ["/usr/bin/time", "-f", "%M", "-o", self.paths.time_out] + command
                _, status, _ = self.run(timed)
                try:
                    if status != 0:
                        raise RunFailure(self.status_text(status))
                    check()
                    kib = int(read_text(self.paths.time_out).strip().splitlines()[-1])
                except (RunFailure, ValueError, IndexError) as failure:
                    self.fail(label, str(failure))
                    continue
                self.record(("memory", key, "rss"), r, kib)


# ---------------------------------------------------------------------------
# Paired goals: two commands taking turns (A B A B ...) on the same files, the
# ratio of the two runs of each round, and the median of those ratios


PAIR_FILES = 2000
TERMINAL_FILES = 5000


def all_cpus():
    return set(range(os.cpu_count() or 1))


def parse_cpu_list(text):
    """The processors of a taskset list ("3", "2,5", "4-7")."""
    cpus = set()
    for part in text.split(","):
        if "-" in part:
            low, high = part.split("-", 1)
            cpus.update(range(int(low), int(high) + 1))
        elif part:
            cpus.add(int(part))
    return cpus


def set_server_cpus(pid, cpus):
    """Moves every thread of the wineserver onto the processors; False when
    it cannot be done."""
    if pid is None:
        return False
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            os.sched_setaffinity(int(task), cpus)
    except OSError:
        return False
    return True


class Side:
    """One side of a pair: its argv (or shell text), whether it runs pinned,
    what it adds to the environment, and what its run must leave."""

    def __init__(self, label, command, check, pinned=False, env=None, shell=False,
                 to_trash=False, cwd=None, terminal=False):
        self.label = label
        self.command = command
        self.check = check
        self.pinned = pinned
        self.env = env or {}
        self.shell = shell
        self.to_trash = to_trash
        self.cwd = cwd
        self.terminal = terminal


class Pair:
    def __init__(self, key, label, count, a, b, limit, strict=False, why=None):
        self.key = key
        self.label = label
        self.count = count
        self.a = a
        self.b = b
        self.limit = limit
        self.strict = strict
        self.why = why  # (pair, seconds a, seconds b) -> the text of a miss
        self.times = {"a": {}, "b": {}}


def terminal_run(bench, argv, cwd, env, count):
    """Runs argv in a detached tmux pane of 100 x 30 (a real console under
    Wine) and gives (seconds, status, last screen line): the time from the
    pane's start until the command has ended, as the status file tells."""
    folder = os.path.join(bench.paths.work, "terminal")
    os.makedirs(folder, exist_ok=True)
    status = os.path.join(folder, "status")
    if os.path.exists(status):
        os.remove(status)
    script = os.path.join(folder, "command.sh")
    with open(script, "w") as f:
        f.write("cd '%s' || exit 99\n%s\necho $? > '%s.tmp'\nmv '%s.tmp' '%s'\n" % (
            cwd, " ".join("'%s'" % a for a in argv), status, status, status))
    config = os.path.join(folder, "tmux.conf")
    with open(config, "w") as f:
        f.write("set -g remain-on-exit on\nset -g status off\nset -g history-limit 10000\n")
    socket = "varnek-bench-%d" % os.getpid()
    tmux = ["tmux", "-u", "-L", socket]
    start = time.perf_counter()
    subprocess.run(tmux + ["-f", config, "new-session", "-d", "-s", "main", "-x", "100",
                           "-y", "30", "sh '%s'" % script], env=env, check=False,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + 300
    while not os.path.exists(status) and time.perf_counter() < deadline:
        time.sleep(0.005)
    seconds = time.perf_counter() - start
    last = ""
    code = 124
    if os.path.exists(status):
        with open(status) as f:
            code = int(f.read().strip() or "124")
        shown = subprocess.run(tmux + ["capture-pane", "-p", "-t", "main"], env=env,
                               capture_output=True, text=True, check=False).stdout
        lines = [line.rstrip() for line in shown.split("\n")
                 if line.strip() and not line.startswith("Pane is dead")]
        last = lines[-1] if lines else ""
    subprocess.run(tmux + ["kill-server"], env=env, check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return seconds, code, last


def run_side(bench, pair, side, folder, cpus):
    env = dict(bench.env)
    env.update(side.env)
    command = side.command(folder)
    if side.pinned:
        set_server_cpus(bench.server, cpus)
        if not side.shell:
            command = ["taskset", "-c", ",".join(str(c) for c in sorted(cpus))] + command
    else:
        set_server_cpus(bench.server, all_cpus())
    if side.terminal:
        seconds, status, last = terminal_run(bench, command, folder, env, pair.count)
        with open(bench.paths.stdout, "w") as f:
            f.write(last + "\n")
        open(bench.paths.stderr, "w").close()
        return seconds, status
    if side.cwd is not None:
        env["PWD"] = folder
        command = "cd '%s' && %s" % (folder, command if side.shell else
                                      " ".join("'%s'" % a for a in command))
        seconds, status, _ = run_timed(command, env, bench.paths, shell=True)
        return seconds, status
    seconds, status, _ = run_timed(command, env, bench.paths, shell=side.shell)
    return seconds, status


def measure_pair(bench, pair, cpus):
    folder = os.path.join(bench.paths.work, "pair")
    print("  %s" % pair.label, flush=True)
    for r in range(bench.rounds()):
        for name, side in (("a", pair.a), ("b", pair.b)):
            make_flat(folder, pair.count)
            empty_trash(bench.paths)
            os.sync()
            seconds, status = run_side(bench, pair, side, folder, cpus)
            what = "%s, %s" % (side.label, pair.label)
            try:
                if status != 0:
                    raise RunFailure(bench.status_text(status))
                side.check(pair.count, bench.paths)
                left = count_files(folder)
                if left:
                    raise RunFailure("%d of %d files left" % (left, pair.count))
                if side.to_trash:
                    files, infos = trash_count(bench.paths)
                    if files != pair.count or infos != pair.count:
                        raise RunFailure("%d items and %d info files in the trash, expected %d"
                                         % (files, infos, pair.count))
            except RunFailure as failure:
                bench.fail(what, str(failure))
                continue
            if r >= bench.settings.warmup:
                pair.times[name][r] = seconds
    set_server_cpus(bench.server, all_cpus())
    remove_tree(folder)
    empty_trash(bench.paths)


def summary_of(count):
    def check(_, paths):
        check_summary(count)(stdout_lines(paths))
    return check


def pair_list(bench, cpus, smoke):
    paths = bench.paths
    wine = paths.wine
    count = 10 if smoke else PAIR_FILES

    def varnek(extra):
        return lambda folder: [wine, paths.varnek] + extra + [win_path(folder) + "\\*"]

    def baseline(extra):
        return lambda folder: [wine, paths.delete_baseline] + extra + [win_path(folder)]

    def baseline_check(n, paths):
        lines = stdout_lines(paths)
        want = "deleted %d of %d" % (n, n)
        if lines != [want]:
            raise RunFailure("output %r, expected %r" % (lines[-1:], want))

    def nothing(n, paths):
        pass

    def added(pair, a, b):
        return ("adds %.0f µs per item to the bare loop's %.0f µs" % (
            1e6 * (a - b) / pair.count, 1e6 * b / pair.count))

    def per_item(pair, a, b):
        return "%s %.0f µs per item, %s %.0f µs" % (
            pair.a.label, 1e6 * a / pair.count, pair.b.label, 1e6 * b / pair.count)

    def seconds_of(pair, a, b):
        return "%s %.2f s, %s %.2f s" % (pair.a.label, a, pair.b.label, b)

    no_link = {"VARNEK_BENCH_NO_LINK_TEST": "1"}
    pairs = []
    modes = [("", False)] + ([("pinned", True)] if cpus else [])
    for word, pinned in modes:
        where = "both on processor %s" % ",".join(str(c) for c in sorted(cpus)) if pinned \
            else "both unpinned"
        for extra, trash_word, to_trash in (([], "Recycle Bin", True), (["-u"], "-u", False)):
            for link_env, link_word, limit in ((no_link, "without the link test", 1.05),
                                               ({}, "with the link test", 1.15)):
                key = "pair-%s%s%s" % ("pinned-" if pinned else "", "u-" if extra else "bin-",
                                        "nolink" if link_env else "link")
                pairs.append(Pair(
                    key, "varnek %s %s against the bare loop, %s" % (
                        trash_word, link_word, where), count,
                    Side("varnek", varnek(extra), summary_of(count), pinned=pinned,
                         env=link_env, to_trash=to_trash),
                    Side("baseline", baseline(extra), baseline_check, pinned=pinned,
                         to_trash=to_trash),
                    limit, why=added))
    if smoke:
        return pairs
    launcher = os.path.join(paths.root, "varnek")
    # ./varnek as a user gets it: its processors as wine_cpus chooses them for
    # a server that it started (the benchmark's server stands for it, pinned
    # there), against the peers as they come.
    for tool, label in (("trash-put", "trash-put"), ("gio trash", "gio trash")):
        pairs.append(Pair(
            "pair-peer-%s" % tool.split()[0], "./varnek against %s, per item, the same %s files"
            % (label, fmt_count(count)), count,
            Side("./varnek", lambda folder: [launcher, "*"], summary_of(count), pinned=bool(cpus),
                 to_trash=True, cwd=True),
            Side(label, lambda folder, tool=tool: "find . -type f -print0 | xargs -0 %s" % tool,
                 nothing, shell=True, to_trash=True, cwd=True),
            1.0, strict=True, why=per_item))
    for pinned in ([True] if cpus else []) + [False]:
        pairs.append(Pair(
            "pair-terminal%s" % ("-pinned" if pinned else ""),
            "varnek -u in a terminal (tmux pane) against the same run with -n, %s files, %s" % (
                fmt_count(TERMINAL_FILES), "pinned" if pinned else "unpinned"), TERMINAL_FILES,
            Side("console", lambda folder: [wine, paths.varnek, "-u", "*"],
                 summary_of(TERMINAL_FILES), pinned=pinned, terminal=True),
            Side("-n", lambda folder: [wine, paths.varnek, "-u", "-n", "*"], nothing,
                 pinned=pinned, terminal=True),
            2.0, why=seconds_of))
    return pairs


def write_pin_note(bench, cpus):
    """Marks the benchmark's server as one that wine_cpus pinned, so that
    ./varnek takes the same processors for its program."""
    note = os.path.join(os.environ.get("WINEPREFIX", ""), ".varnek-cpus")
    if bench.server is None or not cpus:
        return None
    with open(note, "w") as f:
        f.write("%d %s\n" % (bench.server, ",".join(str(c) for c in sorted(cpus))))
    return note


def pair_rows(pairs):
    rows = ["| Goal | Items | Median ratio | Per round (lowest - highest) | Limit | Met | "
            "Why not |", "|---|---:|---:|---:|---:|---|---|"]
    closing = []
    for pair in pairs:
        rounds = sorted(set(pair.times["a"]) & set(pair.times["b"]))
        ratios = [pair.times["a"][r] / pair.times["b"][r] for r in rounds
                  if pair.times["b"][r] > 0]
        if not ratios:
            rows.append("| %s | %s | - | - | %s%.2f | not measured | |" % (
                cell(pair.label), fmt_count(pair.count), "< " if pair.strict else "<= ",
                pair.limit))
            continue
        ratio = statistics.median(ratios)
        a = statistics.median(pair.times["a"][r] for r in rounds)
        b = statistics.median(pair.times["b"][r] for r in rounds)
        met = ratio < pair.limit if pair.strict else ratio <= pair.limit
        why = "" if met or pair.why is None else pair.why(pair, a, b)
        rows.append("| %s | %s | %.3f | %.3f - %.3f | %s%.2f | %s | %s |" % (
            cell(pair.label), fmt_count(pair.count), ratio, min(ratios), max(ratios),
            "< " if pair.strict else "<= ", pair.limit, "yes" if met else "**no**", cell(why)))
        closing.append("%s: %.3f (%s %.3f s, %s %.3f s)" % (
            pair.label, ratio, pair.a.label, a, pair.b.label, b))
    return rows, closing


def median_range(values):
    if not values:
        return None, None
    m = statistics.median(values)
    return m, (max(values) - min(values))


# ---------------------------------------------------------------------------
# Report


def fmt_seconds(s):
    return "%.3f" % s if s is not None else "-"


def fmt_us(s):
    return "%.1f" % (s * 1e6) if s is not None else "-"


def fmt_range(spread, median):
    if spread is None or not median:
        return "-"
    return "%.1f%%" % (100.0 * spread / median)


def fmt_count(n):
    return "{:,}".format(n)


def cell(text):
    """Text for a Markdown table cell."""
    return text.replace("|", "\\|")


def machine_lines(paths):
    def first_line(command):
        try:
            out = subprocess.run(command, capture_output=True, text=True, timeout=60)
            return (out.stdout or out.stderr).strip().splitlines()[0]
        except (OSError, IndexError, subprocess.SubprocessError):
            return "?"

    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    fs = first_line(["stat", "-f", "-c", "%T", paths.work])
    return [
        "- Date: %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "- Machine: %s, %d logical CPUs, Linux %s, work folder on %s" % (
            cpu, os.cpu_count() or 0, platform.release(), fs),
        "- Tools: %s; trash-cli %s; gio %s; %s" % (
            first_line(["wine", "--version"]),
            first_line(["trash-put", "--version"]).replace("trash-put ", ""),
            first_line(["gio", "--version"]),
            first_line(["find", "--version"])),
    ]


class Goal:
    """One goal of the table: the measured ratio against its limit, which
    the ratio must not pass (strict: must stay below)."""

    def __init__(self, text, measured, limit, strict=False, per_round=None, cpu=None):
        self.text = text
        self.measured = measured
        self.limit = limit
        self.strict = strict
        self.per_round = per_round or []
        self.cpu = cpu


class Report:
    def __init__(self, bench, deletion, flat_workloads, tree_workload, enum_contenders,
                 enum_workload, memory_info, output_contenders, long_workloads, costs,
                 pairs=None, cpus=None):
        self.pairs = pairs or []
        self.cpus = cpus
        self.bench = bench
        self.long = long_workloads
        self.costs = costs
        self.output = output_contenders
        self.s = bench.samples
        self.deletion = deletion
        self.flat = flat_workloads
        self.tree = tree_workload
        self.enum_contenders = enum_contenders
        self.enum = enum_workload
        self.memory = memory_info

    def start(self, key, cpu=False):
        return self.median("start", "start", key, cpu)

    def median(self, phase, workload, contender, cpu=False):
        source = self.bench.cpu if cpu else self.s
        return median_range(source.get((phase, workload, contender), []))[0]

    def stats(self, phase, workload, contender):
        return median_range(self.s.get((phase, workload, contender), []))

    def per_item(self, phase, workload, contender, count, net, cpu=False):
        """Median time (or processor time) per item, with the program's
        start removed when net is set; None when something is missing."""
        median = self.median(phase, workload, contender, cpu)
        if median is None:
            return None
        if net:
            start = self.start(contender, cpu)
            if start is None:
                return None
            median -= start
        return median / count

    def ratio(self, a, b):
        """a / b; None when either is missing or not above zero, as when a
        tiny workload takes less time than the program's start."""
        if a is None or b is None or a <= 0 or b <= 0:
            return None
        return a / b

    def round_ratios(self, phase, workload, a, b, net):
        """The ratio of a to b within each round, where the two ran one
        after the other: slow phases of the machine hit both alike."""
        runs_a = self.bench.by_round.get((phase, workload, a), {})
        runs_b = self.bench.by_round.get((phase, workload, b), {})
        start_a = self.start(a) if net else 0.0
        start_b = self.start(b) if net else 0.0
        if start_a is None or start_b is None:
            return []
        return [(runs_a[r] - start_a) / (runs_b[r] - start_b)
                for r in sorted(set(runs_a) & set(runs_b)) if runs_b[r] - start_b > 0]

    def timing_rows(self, phase, workloads, contenders, name_lengths=False):
        rows = ["| Contender | Items | Median (s) | Range | Per item (µs) | "
                "Per item, start removed (µs) | Processor per item, start removed (µs) |",
                "|---|---:|---:|---:|---:|---:|---:|"]
        for w in workloads:
            for c in contenders:
                median, spread = self.stats(phase, w.key, c.key)
                if median is None:
                    continue
                label = c.label
                if name_lengths:
                    label += ", %s-character names" % w.key.split("-")[1]
                rows.append("| %s | %s | %s | %s | %s | %s | %s |" % (
                    cell(label), fmt_count(w.count), fmt_seconds(median),
                    fmt_range(spread, median), fmt_us(median / w.count),
                    fmt_us(self.per_item(phase, w.key, c.key, w.count, True)),
                    fmt_us(self.per_item(phase, w.key, c.key, w.count, True, cpu=True))))
        return rows

    def deletion_table(self, workloads, contenders=None, name_lengths=False):
        return self.timing_rows("delete", workloads,
                                self.deletion if contenders is None else contenders,
                                name_lengths)

    def enumeration_table(self):
        return self.timing_rows("enum", [self.enum], self.enum_contenders)

    def start_table(self, contenders):
        rows = ["| Program started with nothing to do | Median (ms) | Range | Processor (ms) |",
                "|---|---:|---:|---:|"]
        seen = set()
        for c in contenders:
            median, spread = self.stats("start", "start", c.key)
            if median is None or c.key in seen:
                continue
            seen.add(c.key)
            cpu = self.start(c.key, cpu=True)
            shown = " ".join(self.shown_argument(a) for a in c.start())
            rows.append("| %s: `%s` | %.1f | %s | %s |" % (
                cell(c.label), cell(shown), median * 1e3, fmt_range(spread, median),
                "-" if cpu is None else "%.1f" % (cpu * 1e3)))
        return rows

    def shown_argument(self, argument):
        """An argument of a start command as the table shows it: programs by
        their file name, the work folder as WORK."""
        paths = self.bench.paths
        if os.path.isfile(argument):
            return os.path.basename(argument)
        argument = argument.replace(win_path(paths.work), "WORK")
        return argument.replace(paths.work, "WORK")

    def memory_table(self):
        rows = ["| Run | Files | UTF-16 name bytes | Peak resident (KiB) | Range |",
                "|---|---:|---:|---:|---:|"]
        for key, label, files, name_bytes in self.memory:
            median, spread = self.stats("memory", key, "rss")
            if median is None:
                continue
            rows.append("| %s | %s | %s | %s | %s |" % (
                label, fmt_count(files), fmt_count(name_bytes), fmt_count(int(median)),
                fmt_range(spread, median)))
        return rows

    def memory_growth(self, small_key, large_key):
        info = {k: (files, name_bytes) for k, _, files, name_bytes in self.memory}
        small = self.stats("memory", small_key, "rss")[0]
        large = self.stats("memory", large_key, "rss")[0]
        if small is None or large is None:
            return None
        return (large - small) * 1024.0 / (info[large_key][1] - info[small_key][1])

    def goals(self):
        """One row per goal: the ratio from the medians (which decides), the
        range of the per-round ratios, and the same ratio from processor
        times, which the load of other work on the machine disturbs less."""
        goals = []
        mid = next((w for w in self.flat if w.count == 10000), self.flat[-1])
        small = self.flat[0]
        large = next((w for w in self.flat if w.count == 100000), None)

        def per_item_ratio(workload_a, a, workload_b, b, cpu):
            return self.ratio(
                self.per_item("delete", workload_a.key, a, workload_a.count, True, cpu),
                self.per_item("delete", workload_b.key, b, workload_b.count, True, cpu))

        # Each against the bare loop that deletes the same names in the same
        # (natural) order. Long names have a wider limit: the program's own
        # work per item (the scan over the shared start in every comparison,
        # the path it builds, checks and echoes) grows with the name.
        sized = [(mid, len(flat_names(1)[0]), 1.05)] + [
            (w, int(w.key.split("-")[1]), 1.10) for w in self.long]
        for w, length, limit in sized:
            for mode, varnek, base in (("Recycle Bin", "varnek", "sorted"),
                                       ("-u", "varnek-u", "sorted-u")):
                goals.append(Goal(
                    "varnek / baseline in natural order, time per item, %s, %d-character "
                    "names, N = %s" % (mode, length, fmt_count(w.count)),
                    per_item_ratio(w, varnek, w, base, False), limit,
                    per_round=self.round_ratios("delete", w.key, varnek, base, True),
                    cpu=per_item_ratio(w, varnek, w, base, True)))
        for mode, varnek in (("Recycle Bin", "varnek"), ("-u", "varnek-u")):
            if large is None:
                goals.append(Goal("varnek, time per item at N = 100,000 / at N = %s, %s" % (
                    fmt_count(small.count), mode), "not run (bench/run --large)", 1.2))
                continue
            goals.append(Goal("varnek, time per item at N = %s / at N = %s, %s" % (
                fmt_count(large.count), fmt_count(small.count), mode),
                per_item_ratio(large, varnek, small, varnek, False), 1.2,
                cpu=per_item_ratio(large, varnek, small, varnek, True)))

        w = self.enum
        for varnek, other, label, limit, strict in (
                ("varnek-enum", "walker", "*, varnek / baseline walker", 1.2, False),
                ("varnek-enum-txt", "walker", "*.txt, varnek / baseline walker", 1.2, False),
                ("varnek-enum-txt", "walker-txt",
                 "*.txt, varnek / baseline walker with *.txt (2 searches per folder)", 1.2, False),
                ("varnek-enum", "cmd-dir", "*, varnek / cmd /c dir /s /b", 1.0, True)):
            goals.append(Goal(
                "listing %s files with %s" % (fmt_count(w.count), label),
                self.ratio(self.median("enum", w.key, varnek),
                           self.median("enum", w.key, other)), limit, strict,
                per_round=self.round_ratios("enum", w.key, varnek, other, False),
                cpu=self.ratio(self.median("enum", w.key, varnek, True),
                               self.median("enum", w.key, other, True))))
        goals.append(Goal("memory growth, bytes per byte of UTF-16 name, every file filtered out",
                          self.memory_growth("enum-small", "enum-large"), 3.0))
        goals.append(Goal("memory growth, bytes per byte of UTF-16 name, every name kept",
                          self.memory_growth("kept-small", "kept-large"), 3.0))
        huge = next((files for key, _, files, _ in self.memory if key == "kept-huge"), None)
        if huge is not None:
            goals.append(Goal(
                "the same from %s to %s files, above the start-up peak" % (
                    fmt_count(self.enum.count), fmt_count(huge)),
                self.memory_growth("kept-large", "kept-huge"), 3.0))

        rows = ["| Goal | Measured | Per round | Processor time | Limit | Met |",
                "|---|---:|---:|---:|---:|---|"]
        for g in goals:
            limit_shown = ("< %g" if g.strict else "<= %g") % g.limit
            rounds = "%.3f to %.3f" % (min(g.per_round), max(g.per_round)) if g.per_round else "-"
            cpu = "-" if g.cpu is None else "%.3f" % g.cpu
            if not isinstance(g.measured, float):
                shown = g.measured if isinstance(g.measured, str) else "-"
                rows.append("| %s | %s | %s | %s | %s | - |" % (
                    g.text, shown, rounds, cpu, limit_shown))
                continue
            met = g.measured < g.limit if g.strict else g.measured <= g.limit
            rows.append("| %s | %.3f | %s | %s | %s | %s |" % (
                g.text, g.measured, rounds, cpu, limit_shown, "yes" if met else "**no**"))
        return rows

    def markdown(self, settings, paths):
        lines = ["# Benchmark results", ""]
        lines += machine_lines(paths)
        lines.append("- Settings: %s%d counted rounds after %d warm-up, contenders taking turns%s" % (
            "smoke run, " if settings.smoke else "", settings.rounds, settings.warmup,
            "" if settings.only is None else "; only " + ", ".join(sorted(settings.only))))
        lines += ["", "Times are wall-clock times of one process run, medians of the counted "
                  "rounds; Range is (max - min) / median. \"Start removed\" subtracts the median "
                  "time of the same program started with nothing to do. Processor time is the "
                  "user and system time of the run's processes plus, for Wine programs, "
                  "the wineserver's. A goal's ratio is taken from the median times; Per "
                  "round gives the lowest and the highest ratio of the two runs of one "
                  "round, which ran one after the other; Processor time gives the ratio "
                  "of the median processor times.", ""]
        if self.pairs:
            rows, closing = pair_rows(self.pairs)
            lines += ["## Goals in pairs", "",
                      "Each goal is two commands taking turns on the same files, made again "
                      "before every run (A B A B ...): the ratio is A's time over B's in each "
                      "counted round, and the table gives the median of those ratios and the "
                      "lowest and highest. Pinned runs put the program (taskset -c) and every "
                      "thread of the wineserver on %s; unpinned ones let both run anywhere. "
                      "\"Without the link test\" is the benchmark build with "
                      "VARNEK_BENCH_NO_LINK_TEST set, which only that build reads." % (
                          "processor " + ",".join(str(c) for c in sorted(self.cpus))
                          if self.cpus else "no processor (pinning was off)"), ""]
            lines += rows + [""]
            lines += ["Medians: " + "; ".join(closing) + "." if closing else
                      "Medians: none measured.", ""]
        lines += ["## Goals", ""] + self.goals() + [""]
        lines += ["## Deleting N small files in one folder", ""] + self.deletion_table(self.flat) + [""]
        if self.long:
            lines += ["## Deleting files whose long names share a start", "",
                      "Names of 64 and 200 characters: `%s`, repeated and cut to length, "
                      "then `_000123.txt`." % LONG_NAME_STEM.strip(), ""]
            lines += self.deletion_table(self.long, name_lengths=True) + [""]
        lines += ["## Deleting a tree of %s folders x %s files (-s, /s)" % self.bench.settings.tree_shape,
                  ""] + self.deletion_table([self.tree]) + [""]
        if self.output:
            lines += ["## Where the per-item lines go (varnek -u, %s files)" % fmt_count(
                self.flat[0].count), ""] + self.deletion_table(self.flat[:1], self.output) + [""]
        lines += ["## Listing %s files in %s folders without deleting" % (
            fmt_count(self.enum.count), fmt_count(self.enum.folders)), ""]
        lines += self.enumeration_table() + [""]
        lines += ["## Peak resident size of varnek (Wine process)", ""] + self.memory_table() + [""]
        if self.costs:
            lines += ["## Single calls under Wine (call_costs.exe)", "",
                      "Microseconds per call, median of %d runs with standard output in a "
                      "file, and the lowest and highest run. The sorts are qsort of 10,000 "
                      "names given in a shuffled order; the file calls ask about a file in a "
                      "folder of %s files and about a name beside it that is not there." % (
                          CALL_COST_RUNS, fmt_count(CALL_COST_FOLDER_FILES)), "",
                      "| Call | Median (µs) | Lowest | Highest |", "|---|---:|---:|---:|"]
            lines += ["| %s | %.2f | %.2f | %.2f |" % (cell(name), median, low, high)
                      for name, median, low, high in self.costs] + [""]
        lines += ["## One program start", ""] + self.start_table(
            self.deletion + self.output[:1] + self.enum_contenders) + [""]
        if self.bench.failures:
            lines += ["## Failed runs", ""] + ["- " + f.splitlines()[0] for f in self.bench.failures]
            lines.append("")
        return "\n".join(lines)


# ---------------------------------------------------------------------------
# Plot


def plot(report, out_png, work):
    """Time per item against the number of items, one line per contender,
    with and without the start cost; gnuplot when it is there, else
    matplotlib."""
    series = []
    for c in report.deletion:
        points = []
        for w in report.flat:
            median = report.stats("delete", w.key, c.key)[0]
            if median is None:
                continue
            net = report.per_item("delete", w.key, c.key, w.count, True)
            points.append((w.count, median / w.count * 1e6, None if net is None else net * 1e6))
        if points:
            series.append((c.label, points))
    if not series:
        return "no data to plot"
    if shutil.which("gnuplot"):
        return plot_gnuplot(series, out_png, work)
    if importlib.util.find_spec("matplotlib") is None:
        return "neither gnuplot nor python3-matplotlib is installed"
    return plot_matplotlib(series, out_png)


def plot_gnuplot(series, out_png, work):
    data = os.path.join(work, "plot.dat")
    with open(data, "w") as f:
        for label, points in series:
            for n, raw, net in points:
                f.write("%d %.6g %s\n" % (n, raw, "%.6g" % net if net and net > 0 else "NaN"))
            f.write("\n\n")
    script = os.path.join(work, "plot.gp")
    def curves(column):
        return ", ".join("'%s' index %d using 1:%d with linespoints lw 2 pt 7 title \"%s\"" % (
            data, i, column, label.replace('"', "'")) for i, (label, _) in enumerate(series))
    with open(script, "w") as f:
        f.write("set terminal pngcairo size 1400,600 noenhanced\n" if pngcairo_ok() else
                "set terminal png size 1400,600 noenhanced\n")
        f.write("set output '%s'\n" % out_png)
        f.write("set multiplot layout 1,2\n")
        f.write("set logscale xy\nset grid\nset key outside bottom center horizontal maxrows 4\n")
        sizes = [n for _, points in series for n, _, _ in points]
        f.write("set xrange [%g:%g]\n" % (min(sizes) / 1.5, max(sizes) * 1.5))
        f.write("set xtics (%s)\n" % ", ".join('"%s" %d' % (fmt_count(n), n)
                                                for n in sorted(set(sizes))))
        f.write("set xlabel 'items in the folder'\nset ylabel 'time per item (microseconds)'\n")
        f.write("set title 'Per item, process start included'\n")
        f.write("plot %s\n" % curves(2))
        f.write("set title 'Per item, process start removed'\n")
        f.write("plot %s\n" % curves(3))
        f.write("unset multiplot\n")
    result = subprocess.run(["gnuplot", script], capture_output=True, text=True)
    if result.returncode != 0:
        return "gnuplot failed: " + result.stderr.strip()
    return None


def pngcairo_ok():
    result = subprocess.run(["gnuplot", "-e", "set terminal"], capture_output=True, text=True)
    return "pngcairo" in (result.stdout + result.stderr)


def plot_matplotlib(series, out_png):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(1, 2, figsize=(14, 6))
    for ax, column, title in ((axes[0], 1, "Per item, process start included"),
                              (axes[1], 2, "Per item, process start removed")):
        for label, points in series:
            xs = [p[0] for p in points if p[column] and p[column] > 0]
            ys = [p[column] for p in points if p[column] and p[column] > 0]
            ax.plot(xs, ys, marker="o", label=label)
        ax.set_xscale("log")
        ax.set_yscale("log")
        sizes = sorted({p[0] for _, points in series for p in points})
        ax.set_xticks(sizes)
        ax.set_xticklabels([fmt_count(n) for n in sizes])
        ax.set_title(title)
        ax.set_xlabel("items in the folder")
        ax.set_ylabel("time per item (microseconds)")
        ax.grid(True, which="both", alpha=0.3)
    axes[1].legend(loc="best", fontsize="small")
    fig.tight_layout()
    fig.savefig(out_png, dpi=100)
    return None


# ---------------------------------------------------------------------------
# README


README_BEGIN = "<!-- latest results: written by bench/run -->"
README_END = "<!-- end of latest results -->"


def update_readme(readme, table):
    """Puts the table between the two markers of the README."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    begin = text.find(README_BEGIN)
    end = text.find(README_END)
    if begin < 0 or end < begin:
        return "the README has no results markers"
    body = table.split("\n", 2)[2] if table.startswith("# ") else table
    body = body.replace("\n## ", "\n### ")
    new = text[:begin + len(README_BEGIN)] + "\n\n" + body.strip() + "\n\n" + text[end:]
    with open(readme, "w", encoding="utf-8") as f:
        f.write(new)
    return None


# ---------------------------------------------------------------------------
# System-call counts


def strace_counts(argv, env, paths):
    """System calls of a command and of every process it starts, by name."""
    trace = os.path.join(paths.work, "strace.txt")
    with open(paths.stdout, "wb") as out, open(paths.stderr, "wb") as err:
        try:
            status = subprocess.call(["strace", "-f", "-c", "-o", trace] + argv,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                                     timeout=600)
        except subprocess.TimeoutExpired:
            return -1, {}
    counts = {}
    with open(trace) as f:
        for line in f:
            fields = line.split()
            # "% time seconds usecs/call calls [errors] syscall"
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
    return status, counts


def parse_call_costs(text):
    """The lines of call_costs.exe, by name: microseconds per call."""
    costs = {}
    for line in text.splitlines():
        name, _, rest = line.partition(": ")
        if rest.endswith(")") and " us per call" in rest:
            costs[name] = float(rest.split()[0])
        elif name.startswith("sorting") and rest.endswith(" us per name"):
            costs["qsort with StrCmpLogicalW, per name (%s)" % name] = float(rest.split()[-4])
    return costs


CALL_COST_RUNS = 3


CALL_COST_FOLDER_FILES = 10000


def measure_call_costs(bench):
    """The single calls of call_costs.exe, three runs with standard output
    in a file: the median of each, in the order the program gives them. The
    file it asks about lies in a folder of 10,000 files, as the items of the
    deletion workloads do."""
    paths = bench.paths
    folder = os.path.join(paths.work, "probe")
    make_flat(folder, CALL_COST_FOLDER_FILES)
    probe = os.path.join(folder, flat_names(1)[0])
    runs = []
    for _ in range(CALL_COST_RUNS):
        seconds, status, _ = bench.run([paths.wine, paths.call_costs, win_path(probe)])
        if status != 0:
            bench.fail("call_costs", bench.status_text(status))
            continue
        runs.append(parse_call_costs(read_text(paths.stderr)))
    remove_tree(folder)
    if not runs:
        return None
    return [(name, statistics.median(r[name] for r in runs if name in r),
             min(r[name] for r in runs if name in r), max(r[name] for r in runs if name in r))
            for name in runs[0]]


def syscall_report(paths, env, smoke):
    """Counts the system calls of varnek and of the baseline programs per
    item: the Wine process's own calls, each request to the wineserver being
    a write and a read on its pipe. The wineserver's side is not counted."""
    wine = paths.wine
    n = 50 if smoke else 2000
    shape = (4, 10) if smoke else (200, 100)
    flat_folder = os.path.join(paths.work, "flat")
    tree_folder = os.path.join(paths.work, "enum")
    empty_spec = win_path(paths.empty) + "\\*"
    sections = []

    def net(counts, base):
        return {k: counts.get(k, 0) - base.get(k, 0) for k in set(counts) | set(base)}

    def table(title, unit, columns, divisor):
        names = sorted(set().union(*[c[1].keys() for c in columns]),
                       key=lambda k: -max(c[1].get(k, 0) for c in columns))
        rows = ["### %s" % title, "",
                "| System call, per %s | %s |" % (unit, " | ".join(c[0] for c in columns)),
                "|---|" + "---:|" * len(columns)]
        for name in names:
            values = [c[1].get(name, 0) / divisor for c in columns]
            if max(abs(v) for v in values) < 0.05:
                continue
            rows.append("| %s | %s |" % (name, " | ".join("%.1f" % v for v in values)))
        return rows + [""]

    # The first Wine program of a prefix starts Wine's own services, which
    # would stay under the tracer for good; an untraced run starts them.
    failures = []
    run_timed([wine, paths.varnek, empty_spec], env, paths)
    columns = []
    for label, argv, idle in (
            ("varnek", [wine, paths.varnek, win_path(flat_folder) + "\\*"],
             [wine, paths.varnek, empty_spec]),
            ("baseline", [wine, paths.delete_baseline, win_path(flat_folder)],
             [wine, paths.delete_baseline, win_path(paths.empty)]),
            ("varnek -u", [wine, paths.varnek, "-u", win_path(flat_folder) + "\\*"],
             [wine, paths.varnek, "-u", empty_spec]),
            ("baseline -u", [wine, paths.delete_baseline, "-u", win_path(flat_folder)],
             [wine, paths.delete_baseline, "-u", win_path(paths.empty)])):
        status_idle, idle_counts = strace_counts(idle, env, paths)
        make_flat(flat_folder, n)
        empty_trash(paths)
        status, counts = strace_counts(argv, env, paths)
        if status != 0 or status_idle != 0 or count_files(flat_folder):
            failures.append("%s under strace: status %d" % (label, status))
        columns.append((label, net(counts, idle_counts)))
    sections += table("Deleting %s files, start removed" % fmt_count(n), "file", columns, n)

    make_tree(tree_folder, shape, 0o444)
    status_empty, empty = strace_counts([wine, paths.varnek, "-s", "-min:" + ABOVE_EVERY_SIZE,
                                         empty_spec], env, paths)
    status_v, varnek = strace_counts([wine, paths.varnek, "-s", "-min:" + ABOVE_EVERY_SIZE,
                                      win_path(tree_folder) + "\\*"], env, paths)
    status_we, walker_empty = strace_counts([wine, paths.walk_baseline, win_path(paths.empty)],
                                            env, paths)
    status_w, walker = strace_counts([wine, paths.walk_baseline, win_path(tree_folder)], env, paths)
    if status_empty or status_v or status_we or status_w:
        failures.append("listing under strace failed")
    sections += table("Listing %s folders of %s files, start removed" % (
        fmt_count(shape[0]), fmt_count(shape[1])), "folder",
        [("varnek -s -min:%s" % ABOVE_EVERY_SIZE, net(varnek, empty)),
         ("baseline walker", net(walker, walker_empty))], shape[0])
    remove_tree(tree_folder)

    # The single calls, with standard output in a file and on the null device.
    make_flat(flat_folder, 1)
    probe = os.path.join(flat_folder, flat_names(1)[0])
    results = []
    for label, target in (("standard output to a file", paths.stdout),
                          ("standard output to /dev/null", os.devnull)):
        with open(target, "wb") as out, open(paths.stderr, "wb") as err:
            status = subprocess.call([wine, paths.call_costs, win_path(probe)],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env)
        if status != 0:
            failures.append("call_costs with %s: status %d" % (label, status))
        results.append((label, parse_call_costs(read_text(paths.stderr))))
    names = [n for n in results[0][1]]
    sections += ["### Single calls under Wine (call_costs.exe), microseconds per call", "",
                 "| Call | %s |" % " | ".join(label for label, _ in results),
                 "|---|" + "---:|" * len(results)]
    for name in names:
        sections.append("| %s | %s |" % (name, " | ".join(
            "%.2f" % costs[name] if name in costs else "-" for _, costs in results)))
    sections.append("")
    remove_tree(flat_folder)
    empty_trash(paths)
    return sections, failures


# ---------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--only")
    parser.add_argument("--readme")
    parser.add_argument("--syscalls", action="store_true")
    parser.add_argument("--name", default="latest")
    args = parser.parse_args()

    settings = Settings(args)
    paths = Paths(args)
    needed = [paths.varnek, paths.delete_baseline, paths.walk_baseline, paths.call_costs]
    for exe in needed:
        if not os.path.exists(exe):
            print("driver: %s is missing" % exe, file=sys.stderr)
            return 1
    os.makedirs(paths.work, exist_ok=True)
    os.makedirs(paths.out, exist_ok=True)
    os.makedirs(paths.xdg, exist_ok=True)
    os.makedirs(paths.empty, exist_ok=True)
    for leftover in os.listdir(paths.empty):
        remove_tree(os.path.join(paths.empty, leftover))

    bench = Bench(settings, paths)
    if args.syscalls:
        if not shutil.which("strace"):
            print("driver: strace is missing", file=sys.stderr)
            return 1
        sections, failures = syscall_report(paths, bench.env, settings.smoke)
        text = "\n".join(["# System calls of varnek and the baseline programs", ""] +
                         machine_lines(paths) + [""] + sections)
        target = os.path.join(paths.out, "syscalls.md")
        with open(target, "w", encoding="utf-8") as f:
            f.write(text)
        print(text)
        print("Table: %s" % target)
        for failure in failures:
            print("FAILED " + failure, file=sys.stderr)
        return 1 if failures else 0
    deletion = bench.selected(deletion_contenders(paths, paths.wine))
    enumeration = bench.selected(enumeration_contenders(paths, paths.wine))
    output = bench.selected(output_contenders(paths, paths.wine))
    began = time.time()

    print("== program starts", flush=True)
    bench.measure_starts(deletion + output + enumeration)

    print("== deletion", flush=True)
    flat_folder = os.path.join(paths.work, "flat")
    flat = []
    for n in settings.flat_sizes:
        flat.append(Workload("flat-%d" % n, "%s files in one folder" % fmt_count(n), flat_folder, n,
                             make=(lambda n=n: make_flat(flat_folder, n))))
    # Long names that share a start, each against the bare loop that deletes
    # in the same order; their paths must stay within what the shell takes.
    long_workloads = []
    for length in LONG_NAME_LENGTHS:
        folder = os.path.join(paths.work, "long%d" % length)
        longest = len(win_path(folder)) + 1 + length
        if longest > MAX_PATH_CHARACTERS:
            bench.fail("%d-character names" % length,
                       "their paths would have %d characters, more than the %d that the shell "
                       "call takes; give a shorter --build folder" % (longest, MAX_PATH_CHARACTERS))
            continue
        long_workloads.append(Workload(
            "long-%d" % length, "%s files with %d-character names sharing a start" % (
                fmt_count(settings.long_count), length), folder, settings.long_count,
            make=(lambda folder=folder, length=length: make_long(folder, settings.long_count,
                                                                  length)),
            keys=LONG_NAME_CONTENDERS))
    tree_folder = os.path.join(paths.work, "tree")
    folders, files = settings.tree_shape
    tree = Workload("tree", "tree of %d x %d files" % (folders, files), tree_folder,
                    folders * files, tree=True, folders=folders,
                    make=lambda: make_tree(tree_folder, settings.tree_shape),
                    keys={c.key for c in deletion} - SORTED_BASELINES)
    if deletion:
        for w in flat + long_workloads + [tree]:
            bench.measure_deletion(w, deletion)
    if output:
        bench.measure_deletion(flat[0], output)
    remove_tree(flat_folder)
    remove_tree(tree_folder)
    for w in long_workloads:
        remove_tree(w.folder)
    empty_trash(paths)

    # The listing trees hold read-only files: varnek without -r lists every
    # name and reports each as denied, which keeps every name in its list and
    # deletes nothing.
    print("== enumeration and memory", flush=True)
    enum_folder = os.path.join(paths.work, "enum")
    small_folder = os.path.join(paths.work, "enum-small")
    make_tree(enum_folder, settings.enum_shape, 0o444)
    make_tree(small_folder, settings.mem_small_shape, 0o444)
    enum_files = settings.enum_shape[0] * settings.enum_shape[1]
    enum = Workload("enum", "listing %s files" % fmt_count(enum_files), enum_folder, enum_files,
                    tree=True, folders=settings.enum_shape[0])
    if enumeration:
        bench.measure_enumeration(enum, enumeration)

    wine = paths.wine
    filter_args = ["-s", "-min:" + ABOVE_EVERY_SIZE]

    def no_deletion():
        check_summary(0)(stdout_lines(paths))

    def denied_of(count):
        def check():
            lines = stdout_lines(paths)
            denied = sum(1 for line in lines if line.endswith(" - Access denied"))
            check_summary(0)(lines)
            if denied != count:
                raise RunFailure("%d names reported denied, expected %d" % (denied, count))
        return check

    # The third, largest tree only shows how the peak grows once the list is
    # well above the peak that the start of a Wine process leaves.
    trees = [(small_folder, settings.mem_small_shape), (enum_folder, settings.enum_shape)]
    memory_info = []
    if settings.only is None or "varnek" in settings.only or "varnek-enum" in settings.only:
        huge_folder = os.path.join(paths.work, "enum-huge")
        make_tree(huge_folder, settings.mem_huge_shape, 0o444)
        trees.append((huge_folder, settings.mem_huge_shape))
        filtered = "-s -min:%s (every file filtered out)" % ABOVE_EVERY_SIZE
        kept = "-s over read-only files (every name kept, none deleted)"
        memory_runs = []
        for key, label, (folder, shape) in (("enum-small", filtered, trees[0]),
                                            ("enum-large", filtered, trees[1]),
                                            ("kept-small", kept, trees[0]),
                                            ("kept-large", kept, trees[1]),
                                            ("kept-huge", kept, trees[2])):
            spec = win_path(folder) + "\\*"
            files = shape[0] * shape[1]
            if key.startswith("enum"):
                memory_runs.append((key, label, [wine, paths.varnek] + filter_args + [spec],
                                    no_deletion))
            else:
                memory_runs.append((key, label, [wine, paths.varnek, "-s", spec],
                                    denied_of(files)))
            memory_info.append((key, label, files, tree_name_bytes(shape)))
        memory_runs.append(("start", "started with nothing to do", [wine, paths.varnek] +
                            filter_args + [win_path(paths.empty) + "\\*"], no_deletion))
        memory_info.append(("start", "started with nothing to do", 0, 0))
        bench.measure_memory(memory_runs)
    for folder, shape in trees:
        left = count_files(folder)
        if left != shape[0] * shape[1]:
            bench.fail("listing trees", "%d of %d files left in %s" % (
                left, shape[0] * shape[1], folder))
        remove_tree(folder)

    pairs = []
    cpus = None
    chosen = os.environ.get("VARNEK_BENCH_CPUS", "")
    if chosen:
        try:
            cpus = parse_cpu_list(chosen)
        except ValueError:
            bench.fail("processors", "VARNEK_BENCH_CPUS=%r is no processor list" % chosen)
    if settings.only is None or "pairs" in settings.only:
        print("== goals in pairs", flush=True)
        pairs = pair_list(bench, cpus, settings.smoke)
        note = write_pin_note(bench, cpus)
        try:
            for pair in pairs:
                measure_pair(bench, pair, cpus or set())
        finally:
            if note is not None and os.path.exists(note):
                os.remove(note)

    costs = measure_call_costs(bench) if not settings.smoke and (
        settings.only is None or "varnek" in settings.only) else None
    report = Report(bench, deletion, flat, tree, enumeration, enum, memory_info, output,
                    long_workloads, costs, pairs, cpus)
    table = report.markdown(settings, paths)
    table += "\nWhole run: %.0f s.\n" % (time.time() - began)
    latest = os.path.join(paths.out, args.name + ".md")
    png = os.path.join(paths.out, args.name + ".png")
    with open(latest, "w", encoding="utf-8") as f:
        f.write(table)
    with open(os.path.join(paths.out, args.name + ".json"), "w") as f:
        json.dump({"seconds": {"|".join(k): v for k, v in bench.samples.items()},
                   "processor seconds": {"|".join(k): v for k, v in bench.cpu.items()}},
                  f, indent=1, sort_keys=True)
    # A run of the pairs alone (--only pairs) has no deletion to draw.
    problem = plot(report, png, paths.work) if deletion else None
    print(table)
    print("Table: %s" % latest)
    if not deletion:
        pass
    elif problem:
        bench.fail("plot", problem)
    else:
        print("Plot: %s" % png)
    if args.readme:
        problem = update_readme(args.readme, table)
        if problem:
            bench.fail("README", problem)
    if bench.failures:
        print("%d run(s) failed:" % len(bench.failures), file=sys.stderr)
        for f in bench.failures:
            print("  " + f, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
