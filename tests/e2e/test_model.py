"""A model test of the whole deletion.

Each case builds a small random tree (names with digits, letter case, dots
and Japanese characters; hidden, system and read-only entries; sizes and
last-write times), draws random command lines from the options (-d -h -r -s
-s:N -u -n -z -w -max -min -before -after, wildcards, several names, relative
and absolute directory parts), works out from the tree alone what each run
must print and delete, runs varnek.exe twice on the same tree and compares:
the per-item lines (as a set per file specification, and their order where
the natural order is certain), the summary and its count, what reached the
trash (original path and content), and what is left on disk (byte for byte,
with its last-write times).

The seed and the number of cases come from VARNEK_MODEL_SEED and
VARNEK_MODEL_CASES, for a longer run by hand, for example:

    VARNEK_MODEL_SEED=7 VARNEK_MODEL_CASES=400 python3 -m pytest -q tests/e2e/test_model.py

A failing case reports its seed, tree and command lines, so it can be run
again alone.

How the model stays exact where Wine has its own rules:

* Wildcards: Wine also matches a pattern against the generated 8.3 short
  name of each entry. Every generated extension has at most three
  characters, no name holds "~", and the patterns are "*", "*.ext" with a
  three-letter extension, a prefix of letters and digits followed by "*",
  and "?" patterns with fewer than eight characters before the dot; none of
  these can match a short name without matching the long name too.
* Order: within a directory the program sorts with the system's natural
  comparison; the model knows that order for names made of ASCII letters,
  digits and dots and checks only those pairs, while directories must come
  in pre-order (a directory's own entries, then each subdirectory's whole
  walk) whatever their names.
* Removal for good of a read-only file with -r: Wine's shell refuses a
  read-only file for good, so the program clears the attribute just before
  the shell call; the file is removed, as on Windows.
* Time limits run under TZ=UTC, and no file's last-write time lies within
  two days of a limit, so the clock of the run does not matter.
"""

from __future__ import annotations

import calendar
import os
import random
import string
from dataclasses import dataclass, field
from datetime import datetime, timedelta, timezone
from typing import Dict, List, Optional, Tuple

import pytest

from helpers import DIR, Dir, File, windows_path

SEED = int(os.environ.get("VARNEK_MODEL_SEED", "20261222"))
CASES = int(os.environ.get("VARNEK_MODEL_CASES", "80"))
RUNS_PER_TREE = 2

EPOCH_1601 = datetime(1601, 1, 1, tzinfo=timezone.utc)
TICKS_PER_SECOND = 10_000_000
INT64_MAX = 2**63 - 1
FILETIME_MAX = 2**64 - 1

# Device names, which must never appear as a base name in a generated tree.
DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$",
                *(f"COM{n}" for n in range(1, 10)), *(f"LPT{n}" for n in range(1, 10))}
JAPANESE = ["ファイル", "日本語", "表示", "データ", "写真", "メモ", "テスト", "資料", "ログ"]
WORDS = ["file", "data", "img", "note", "log", "x", "Report", "a", "b", "TMP"]
THREE_LETTER_EXTENSIONS = ["txt", "log", "dat", "TXT", "Log", "bin"]
OTHER_EXTENSIONS = ["md", "c", "h", "ab", "Z"]
SUMMARY_WORDS = {False: ("file", "files"), True: ("file/folder", "files/folders")}


# ---------------------------------------------------------------------------
# The model's tree


@dataclass(eq=False)
class Node:
    """One file or folder of the model's tree, identified by the object."""

    name: str
    is_dir: bool
    parent: Optional["Node"] = None
    content: bytes = b""
    mtime_ns: int = 0
    hidden: bool = False
    system: bool = False
    readonly: bool = False
    children: Dict[str, "Node"] = field(default_factory=dict)
    removed: bool = False

    def key(self) -> str:
        return fold(self.name)

    def path(self) -> Tuple[str, ...]:
        parts = []
        node = self
        while node.parent is not None:
            parts.append(node.name)
            node = node.parent
        return tuple(reversed(parts))

    def exists(self) -> bool:
        node = self
        while node is not None:
            if node.removed:
                return False
            node = node.parent
        return True

    def hidden_or_system(self) -> bool:
        # Wine reports a name that begins with a dot as hidden.
        return self.hidden or self.system or self.name.startswith(".")

    def live_children(self) -> List["Node"]:
        return [child for child in self.children.values() if not child.removed]

    def size(self) -> int:
        return len(self.content)


def fold(name: str) -> str:
    """The case-insensitive form of a name, as the file system compares it
    (ASCII letters and the generated Japanese names only)."""
    return name.upper()


def subtree_snapshot(node: Node) -> dict:
    """The snapshot (relative path -> bytes or DIR) of a folder's contents,
    as helpers.snapshot gives it for a trashed folder."""
    result = {}

    def visit(folder: Node, prefix: str) -> None:
        for child in folder.live_children():
            path = prefix + child.name
            if child.is_dir:
                result[path] = DIR
                visit(child, path + "/")
            else:
                result[path] = child.content

    visit(node, "")
    return dict(sorted(result.items()))


def tree_description(folder: Node) -> dict:
    """The description for tree.make."""
    described = {}
    for child in folder.children.values():
        if child.is_dir:
            described[child.name] = Dir(children=tree_description(child),
                                        readonly=child.readonly, hidden=child.hidden,
                                        system=child.system)
        else:
            described[child.name] = File(content=child.content, mtime=child.mtime_ns,
                                         readonly=child.readonly, hidden=child.hidden,
                                         system=child.system)
    return described


def describe_tree(root: Node) -> str:
    """A readable listing of the tree for failure reports."""
    lines = []

    def visit(folder: Node, depth: int) -> None:
        for child in sorted(folder.live_children(), key=lambda node: node.name):
            flags = "".join(flag for flag, on in (("h", child.hidden), ("s", child.system),
                                                  ("r", child.readonly)) if on)
            when = "" if child.is_dir else " " + filetime_text(ns_to_filetime(child.mtime_ns))
            size = "/" if child.is_dir else f" {child.size()}B"
            marks = f" [{flags}]" if flags else ""
            lines.append(f"{'  ' * depth}{child.name}{size}{when}{marks}")
            if child.is_dir:
                visit(child, depth + 1)

    visit(root, 0)
    return "\n".join(lines)


# ---------------------------------------------------------------------------
# Times


def ns_to_filetime(ns: int) -> int:
    return (ns // 100) + int((datetime(1970, 1, 1, tzinfo=timezone.utc) - EPOCH_1601)
                             .total_seconds()) * TICKS_PER_SECOND


def datetime_to_filetime(moment: datetime) -> int:
    delta = moment - EPOCH_1601
    return ((delta.days * 86400 + delta.seconds) * TICKS_PER_SECOND
            + delta.microseconds * 10)


def filetime_text(ticks: int) -> str:
    moment = EPOCH_1601 + timedelta(microseconds=ticks // 10)
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def add_months(moment: datetime, months: int) -> datetime:
    """Calendar months forward (negative: back), keeping the day and the
    time; a day that the target month lacks gives its last day at
    23:59:59.999."""
    index = moment.year * 12 + (moment.month - 1) + months
    year, month = divmod(index, 12)
    month += 1
    last = calendar.monthrange(year, month)[1]
    if moment.day > last:
        return moment.replace(year=year, month=month, day=last, hour=23, minute=59, second=59,
                              microsecond=999000)
    return moment.replace(year=year, month=month)


# ---------------------------------------------------------------------------
# Wildcards and the natural order


def wildcard_match(pattern: str, name: str) -> bool:
    """Whether the search pattern matches the long name: "*" any run, "?"
    one character, letters without regard to case, trailing dots and
    asterisks of the pattern ignored at the end of the name."""
    pattern = fold(pattern)
    name = fold(name)
    p = n = 0
    star = -1
    retry = 0
    while n < len(name):
        if p < len(pattern) and pattern[p] == "*":
            while p < len(pattern) and pattern[p] == "*":
                p += 1
            if p == len(pattern):
                return True
            star = p
            retry = n
        elif p < len(pattern) and (pattern[p] == "?" or pattern[p] == name[n]):
            p += 1
            n += 1
        elif star >= 0:
            retry += 1
            n = retry
            p = star
        else:
            return False
    while p < len(pattern) and pattern[p] in ".*":
        p += 1
    return p == len(pattern)


SIMPLE_CHARACTERS = set(string.ascii_letters + string.digits + ".")


def is_simple(name: str) -> bool:
    """Names whose natural order the model knows for certain."""
    return all(character in SIMPLE_CHARACTERS for character in name)


def natural_compare(a: str, b: str) -> int:
    """The natural order of two simple names: runs of digits by their value
    and before any other character, a dot before the letters, letters
    without regard to case, a name before its own extensions."""

    def rank(character: str) -> int:
        return 0 if character == "." else 1 + ord(character.lower())

    i = j = 0
    while i < len(a):
        if j >= len(b):
            return 1
        if a[i].isdigit():
            if not b[j].isdigit():
                return -1
            start_i, start_j = i, j
            while i < len(a) and a[i].isdigit():
                i += 1
            while j < len(b) and b[j].isdigit():
                j += 1
            value_a, value_b = int(a[start_i:i]), int(b[start_j:j])
            if value_a != value_b:
                return -1 if value_a < value_b else 1
            continue
        if b[j].isdigit():
            return 1
        if rank(a[i]) != rank(b[j]):
            return -1 if rank(a[i]) < rank(b[j]) else 1
        i += 1
        j += 1
    return -1 if j < len(b) else 0


def known_order(a: str, b: str) -> int:
    """-1 or 1 when the natural order of the two names is certain, else 0."""
    if is_simple(a) and is_simple(b):
        return natural_compare(a, b)
    return 0


def model_sort_key(name: str):
    """A deterministic order for the model's own listing; only the pairs that
    known_order decides are checked against the program."""
    return [(0, int(part)) if part.isdigit() else (1, part.lower())
            for part in _digit_runs(name)]


def _digit_runs(name: str) -> List[str]:
    runs: List[str] = []
    for character in name:
        if runs and runs[-1][-1].isdigit() == character.isdigit():
            runs[-1] += character
        else:
            runs.append(character)
    return runs


# ---------------------------------------------------------------------------
# Random trees


def random_name(rng: random.Random, is_dir: bool, taken: set) -> str:
    for _ in range(100):
        roll = rng.random()
        if roll < 0.15:
            base = rng.choice(JAPANESE) + rng.choice(["", "", str(rng.randint(1, 12))])
        elif roll < 0.5:
            base = rng.choice(WORDS) + str(rng.choice([1, 2, 3, 9, 10, 11, 20, 100, 7]))
            if rng.random() < 0.15:
                base = base[:-1] + "0" + base[-1]
        else:
            letters = string.ascii_letters + string.digits
            base = rng.choice(string.ascii_letters) + "".join(
                rng.choice(letters) for _ in range(rng.randint(0, 6)))
            if rng.random() < 0.15:
                base += "." + "".join(rng.choice(string.ascii_lowercase)
                                      for _ in range(rng.randint(1, 3)))
        if rng.random() < 0.08:
            base = "." + base
        ext_roll = rng.random()
        if is_dir:
            ext = "" if ext_roll < 0.8 else rng.choice(THREE_LETTER_EXTENSIONS)
        elif ext_roll < 0.7:
            ext = rng.choice(THREE_LETTER_EXTENSIONS)
        elif ext_roll < 0.85:
            ext = rng.choice(OTHER_EXTENSIONS)
        else:
            ext = ""
        name = base + ("." + ext if ext else "")
        if name.split(".")[0].upper() in DEVICE_NAMES or fold(name) in taken:
            continue
        taken.add(fold(name))
        return name
    raise RuntimeError("no free name")


def random_mtime_ns(rng: random.Random) -> int:
    start = datetime(2001, 1, 1, tzinfo=timezone.utc).timestamp()
    end = datetime(2020, 12, 31, tzinfo=timezone.utc).timestamp()
    return int(rng.uniform(start, end)) * 1_000_000_000


def random_content(rng: random.Random) -> bytes:
    roll = rng.random()
    if roll < 0.15:
        size = 0
    elif roll < 0.75:
        size = rng.randint(1, 64)
    else:
        size = rng.randint(65, 2000)
    return bytes(rng.getrandbits(8) for _ in range(size))


def random_tree(rng: random.Random) -> Node:
    root = Node(name="", is_dir=True)

    def fill(folder: Node, depth: int) -> None:
        taken: set = set()
        for _ in range(rng.randint(1 if depth else 3, 7 if depth == 0 else 5)):
            node = Node(name=random_name(rng, False, taken), is_dir=False, parent=folder,
                        content=random_content(rng), mtime_ns=random_mtime_ns(rng),
                        hidden=rng.random() < 0.1, system=rng.random() < 0.07,
                        readonly=rng.random() < 0.15)
            folder.children[node.key()] = node
        if depth < 3:
            for _ in range(rng.randint(1, 3) if depth == 0 else rng.randint(0, 2)):
                node = Node(name=random_name(rng, True, taken), is_dir=True, parent=folder,
                            hidden=rng.random() < 0.12, system=rng.random() < 0.05,
                            readonly=rng.random() < 0.1)
                folder.children[node.key()] = node
                fill(node, depth + 1)

    fill(root, 0)
    return root


def all_nodes(root: Node) -> List[Node]:
    result = []
    stack = [root]
    while stack:
        folder = stack.pop()
        for child in folder.live_children():
            result.append(child)
            if child.is_dir:
                stack.append(child)
    return result


# ---------------------------------------------------------------------------
# Random command lines


@dataclass
class FileSpec:
    """One file specification: its text, the folder the walk starts in (None
    when the directory part does not exist), the directory part as the
    program prints it, and the file-name pattern."""

    text: str
    start: Optional[Node]
    header: str
    pattern: str


@dataclass
class Options:
    folders: bool = False
    hidden: bool = False
    read_only: bool = False
    recurse: bool = False
    permanent: bool = False
    quiet: bool = False
    no_summary: bool = False
    wide: bool = False
    max_depth: int = 0
    limits: bool = False
    latest_write: int = FILETIME_MAX
    earliest_write: int = 0
    max_size: int = INT64_MAX
    min_size: int = 0


def switch(rng: random.Random, letters: str) -> str:
    prefix = rng.choice("--/")
    return prefix + "".join(c.upper() if rng.random() < 0.3 else c for c in letters)


def size_text(rng: random.Random, value: int) -> str:
    """A size value in one of the forms the option accepts."""
    roll = rng.random()
    if roll < 0.2:
        return hex(value) if rng.random() < 0.5 else "0X" + format(value, "X")
    if roll < 0.35 and value > 0:
        return "0" + format(value, "o")
    if roll < 0.55 and value >= 1000:
        return f"{value:,}"
    if roll < 0.6 and value >= 10:
        # Digit-group separators may stand anywhere after the first digit.
        return ",".join(str(value))
    return str(value)


def date_limit(rng: random.Random, file_times: List[int], before: bool, now: datetime):
    """A -before/-after value and the limit it stands for, two days or more
    away from every file's last-write time. Returns (text, filetime)."""
    margin = 2 * 86400 * TICKS_PER_SECOND
    for _ in range(200):
        roll = rng.random()
        if roll < 0.55:
            moment = datetime(2001, 1, 1, tzinfo=timezone.utc) + timedelta(
                minutes=rng.randint(0, 20 * 365 * 24 * 60))
            form = rng.random()
            if form < 0.4:
                text = moment.strftime("%Y-%m-%d,%H:%M")
                exact = moment.replace(second=59, microsecond=999000) if before else moment
            elif form < 0.7:
                text = moment.strftime("%Y-%m-%d")
                day = moment.replace(hour=0, minute=0)
                exact = day.replace(hour=23, minute=59, second=59, microsecond=999000) \
                    if before else day
            elif form < 0.85:
                text = (f"{moment.year}/{moment.month}/{moment.day} "
                        f"{moment.hour}:{moment.minute:02d}:07")
                exact = moment.replace(second=7, microsecond=999000 if before else 0)
            else:
                text = moment.strftime("%Y.%m.%d,%H:%M")
                exact = moment.replace(second=59, microsecond=999000) if before else moment
        else:
            unit = rng.choice(["days", "months", "years", "hours", "dayslater"])
            if unit == "days":
                amount = rng.randint(1500, 9000)
                text, exact = f"{amount}daysago", now - timedelta(days=amount)
            elif unit == "hours":
                amount = rng.randint(40000, 65535)
                text, exact = f"{amount}hoursago", now - timedelta(hours=amount)
            elif unit == "months":
                amount = rng.randint(60, 290)
                text, exact = f"{amount}monthsago", add_months(now, -amount)
            elif unit == "years":
                amount = rng.randint(5, 24)
                text, exact = f"{amount}yearsago", add_months(now, -12 * amount)
            else:
                amount = rng.randint(1, 30)
                text, exact = f"{amount}dayslater", now + timedelta(days=amount)
        limit = datetime_to_filetime(exact)
        if all(abs(limit - ticks) > margin for ticks in file_times):
            return text, limit
    raise RuntimeError("no date limit away from the file times")


def resolve_directory(rng: random.Random, root: Node, folder: Node, work_dir) -> Tuple[str, str]:
    """A directory part that names FOLDER (relative or absolute, in random
    letter case and with either separator) and the form the program prints:
    each component as stored on disk, backslashes, an upper-case drive."""
    parts = folder.path()
    typed_parts = [randomise_case(rng, part) for part in parts]
    separator = rng.choice(["\\", "\\", "/"])
    if rng.random() < 0.25:
        absolute = windows_path(work_dir)
        drive, rest = absolute[:2], absolute[3:]
        typed_drive = drive.lower() if rng.random() < 0.5 else drive
        typed_rest = separator.join(randomise_case(rng, part) for part in rest.split("\\"))
        typed = typed_drive + separator + typed_rest + separator
        printed = absolute + "\\"
    else:
        typed = printed = ""
    typed += "".join(part + separator for part in typed_parts)
    printed += "".join(part + "\\" for part in parts)
    return typed, printed


def randomise_case(rng: random.Random, text: str) -> str:
    roll = rng.random()
    if roll < 0.5:
        return text
    if roll < 0.7:
        return text.upper()
    return "".join(c.swapcase() if rng.random() < 0.5 else c for c in text)


def random_pattern(rng: random.Random, folder: Optional[Node], root: Node) -> str:
    """A file-name pattern, mostly one that matches something in FOLDER (or,
    for recursive runs, below it)."""
    near = [node.name for node in (folder.live_children() if folder else [])]
    names = near if near and rng.random() < 0.7 else [node.name for node in all_nodes(root)]
    names = names or ["none.txt"]
    roll = rng.random()
    if roll < 0.25:
        return "*"
    if roll < 0.45:
        extensions = [name.rsplit(".", 1)[1] for name in names if "." in name[1:]
                      and len(name.rsplit(".", 1)[1]) == 3]
        extension = rng.choice(extensions) if extensions and rng.random() < 0.7 \
            else rng.choice(["txt", "log", "dat", "bin"])
        return "*." + randomise_case(rng, extension)
    if roll < 0.6:
        starts = ["".join(c for c in name[:rng.randint(1, 3)] if c.isascii() and c.isalnum())
                  for name in names]
        starts = [start for start in starts if start] or ["a"]
        return randomise_case(rng, rng.choice(starts)) + "*" + rng.choice(["", "", ".txt"])
    if roll < 0.7:
        candidates = [name for name in names if "." in name and is_simple(name)
                      and 2 <= len(name.rsplit(".", 1)[0]) <= 7]
        if candidates:
            # "?" stands inside the base name only: never right before the
            # dot, where Windows would also let it match nothing.
            base, extension = rng.choice(candidates).rsplit(".", 1)
            chars = list(base)
            spots = list(range(len(base) - 1))
            for spot in rng.sample(spots, min(len(spots), rng.randint(1, 2))):
                chars[spot] = "?"
            return "".join(chars) + "." + extension
        return "*"
    if roll < 0.96:
        return randomise_case(rng, rng.choice(names))
    return rng.choice(["absent.txt", "zz*.none"])


def random_spec(rng: random.Random, root: Node, work_dir) -> FileSpec:
    folders = [node for node in all_nodes(root) if node.is_dir]
    roll = rng.random()
    if roll < 0.45 or not folders:
        folder = root
    elif roll < 0.93:
        folder = rng.choice(folders)
    else:
        folder = None
    if folder is None:
        typed = printed = "nodir" + rng.choice(["\\", "/"])
        spec_root = None
    else:
        if folder is root and rng.random() < 0.75:
            typed = printed = ""
        else:
            typed, printed = resolve_directory(rng, root, folder, work_dir)
        spec_root = folder
    pattern = random_pattern(rng, spec_root, root)
    return FileSpec(text=typed + pattern, start=spec_root, header=printed, pattern=pattern)


def random_command_line(rng: random.Random, root: Node, work_dir, now: datetime):
    """Returns (arguments, options, specs)."""
    options = Options()
    words: List[str] = []
    if rng.random() < 0.35:
        words.append(switch(rng, "d"))
        options.folders = True
    if rng.random() < 0.4:
        words.append(switch(rng, "h"))
        options.hidden = True
    if rng.random() < 0.4:
        words.append(switch(rng, "r"))
        options.read_only = True
    if rng.random() < 0.3:
        words.append(switch(rng, "u"))
        options.permanent = True
    if rng.random() < 0.07:
        words.append(switch(rng, "n"))
        options.quiet = True
    if rng.random() < 0.1:
        words.append(switch(rng, "z"))
        options.no_summary = True
    for _ in range(rng.choice([0, 1, 1, 1, 2])):
        if rng.random() < 0.5:
            words.append(switch(rng, "s"))
        else:
            words.append(switch(rng, "s") + f":{rng.choice([0, 1, 1, 2, 3])}")
    if rng.random() < 0.4:
        files = [node for node in all_nodes(root) if not node.is_dir]
        sizes = sorted({node.size() for node in files}) or [0]
        times = [ns_to_filetime(node.mtime_ns) for node in files]
        for keyword in rng.sample(["max", "min", "before", "after"], rng.randint(1, 2)):
            options.limits = True
            if keyword in ("max", "min"):
                value = max(0, rng.choice(sizes) + rng.choice([-1, 0, 0, 1]))
                words.append(switch(rng, keyword) + ":" + size_text(rng, value))
                if keyword == "max":
                    options.max_size = value
                else:
                    options.min_size = value
            else:
                text, limit = date_limit(rng, times, keyword == "before", now)
                words.append(switch(rng, keyword) + ":" + text)
                if keyword == "before":
                    options.latest_write = limit
                else:
                    options.earliest_write = limit
        if options.folders and rng.random() > 0.15:
            # Mostly keep the run going; now and then keep the conflict.
            options.folders = False
            words = [word for word in words if word[1:].lower() != "d"]
    has_japanese = any(not node.name.isascii() for node in all_nodes(root))
    if has_japanese or rng.random() < 0.5:
        words.append(switch(rng, "w"))
        options.wide = True
    specs = [random_spec(rng, root, work_dir) for _ in range(rng.choice([1, 1, 2, 3]))]
    arguments = words + [spec.text for spec in specs]
    # Options count wherever they stand, so mix them among the names.
    rng.shuffle(arguments)
    # The depth options act in the order they stand: -s:N sets the limit
    # (-s:0 also turns recursion off), a plain -s turns it on and keeps the
    # limit.
    for argument in arguments:
        if argument[0] in "-/" and argument[1:2].lower() == "s":
            if argument[2:3] == ":":
                options.max_depth = int(argument[3:])
                options.recurse = options.max_depth != 0
            else:
                options.recurse = True
    order = [spec.text for spec in specs]
    specs_in_order = []
    for argument in arguments:
        if argument in order:
            index = order.index(argument)
            specs_in_order.append(specs[index])
            order[index] = None
    return arguments, options, specs_in_order


# ---------------------------------------------------------------------------
# What the program must do


@dataclass
class Line:
    text: str
    folder: Tuple[str, ...]   # the walked folder, relative to the walk's start
    name: str
    deleted: bool


def walk(spec: FileSpec, options: Options) -> List[Tuple[Node, Tuple[str, ...], str]]:
    """The walker's list for SPEC: (entry, folder path below the start,
    printed path), in the model's order."""
    listed = []

    def level(folder: Node, below: Tuple[str, ...], header: str, depth: int) -> None:
        if options.max_depth and depth > options.max_depth:
            return
        own = []
        for child in folder.live_children():
            if not wildcard_match(spec.pattern, child.name):
                continue
            if child.hidden_or_system() and not options.hidden:
                continue
            if child.is_dir and not options.folders:
                continue
            if options.limits and not passes_limits(child, options):
                continue
            own.append(child)
        for child in sorted(own, key=lambda node: model_sort_key(node.name)):
            listed.append((child, below, header + child.name))
        if options.recurse:
            subfolders = [child for child in folder.live_children() if child.is_dir
                          and (options.hidden or not child.hidden_or_system())]
            for child in sorted(subfolders, key=lambda node: model_sort_key(node.name)):
                level(child, below + (child.name,), header + child.name + "\\", depth + 1)

    if spec.start is not None and spec.start.exists():
        level(spec.start, (), spec.header, 0)
    return listed


def passes_limits(node: Node, options: Options) -> bool:
    ticks = ns_to_filetime(node.mtime_ns)
    return (options.earliest_write <= ticks <= options.latest_write
            and options.min_size <= node.size() <= options.max_size)


def remove_spec(spec: FileSpec, options: Options, trashed: list, work_dir) -> List[Line]:
    lines = []
    for node, below, printed in walk(spec, options):
        if not node.exists():
            continue
        denied = Line(f"{printed} - Access denied", below, node.name, False)
        if node.readonly and not options.read_only:
            lines.append(denied)
            continue
        if not options.permanent:
            content = subtree_snapshot(node) if node.is_dir else node.content
            trashed.append((str(work_dir.joinpath(*node.path())), content))
        node.removed = True
        lines.append(Line(f"Deleted   {printed}", below, node.name, True))
    return lines


def remaining_snapshot(root: Node) -> dict:
    return subtree_snapshot(root)


# ---------------------------------------------------------------------------
# Reading and checking what the program printed


def decode_output(data: bytes) -> Tuple[List[str], str]:
    """The lines of a redirected stream (UTF-16 with BOM, or code page 1252)
    and a note when the line ends are not all CR LF."""
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le", errors="surrogatepass")
    else:
        text = data.decode("cp1252", errors="replace")
    problem = ""
    if text and not text.endswith("\r\n"):
        problem = "output does not end with CR LF"
    if "\n" in text.replace("\r\n", ""):
        problem = "a line feed without carriage return"
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines, problem


def order_problems(expected: List[Line], actual: List[str]) -> List[str]:
    """Where the printed order breaks the walker's order: a folder's own
    entries together and ahead of its subfolders' walks, every subfolder's
    walk in one piece, and the natural order wherever it is certain (among
    the entries of one folder, and among sibling subfolders)."""
    by_text = {line.text: line for line in expected}
    seq = [by_text[text] for text in actual]
    problems = []
    folders = [line.folder for line in seq]
    for prefix in {folder[:size] for folder in folders for size in range(len(folder) + 1)}:
        inside = [i for i, folder in enumerate(folders) if folder[:len(prefix)] == prefix]
        own = [i for i in inside if folders[i] == prefix]
        where = "/".join(prefix) or "."
        if inside[-1] - inside[0] + 1 != len(inside):
            problems.append(f"the walk of {where} is not in one piece")
        if own and (own[0] != inside[0] or own[-1] - own[0] + 1 != len(own)):
            problems.append(f"{where}: its own entries are not together ahead of its subfolders")
    for i, first in enumerate(seq):
        for second in seq[i + 1:]:
            # Own entries (tag 0) come before subfolder walks (tag 1).
            key_first = [(1, part) for part in first.folder] + [(0, first.name)]
            key_second = [(1, part) for part in second.folder] + [(0, second.name)]
            for x, y in zip(key_first, key_second):
                if x == y:
                    continue
                if x[0] != y[0]:
                    if x[0] > y[0]:
                        problems.append(f"{first.text!r} before {second.text!r}")
                elif known_order(x[1], y[1]) > 0:
                    problems.append(f"{first.text!r} before {second.text!r}")
                break
    return problems


def summary_line(total: int, folders: bool) -> str:
    one, many = SUMMARY_WORDS[folders]
    return f"{total} {one if total == 1 else many} deleted."


# ---------------------------------------------------------------------------
# The test


def file_times(work_dir) -> dict:
    times = {}
    for folder, _, files in os.walk(work_dir):
        for name in files:
            path = os.path.join(folder, name)
            times[os.path.relpath(path, work_dir)] = os.stat(path).st_mtime_ns
    return times


@pytest.mark.parametrize("case", range(CASES))
def test_random_tree_and_command_lines(case, run, tree, trash, work_dir):
    rng = random.Random(f"{SEED}:{case}")
    root = random_tree(rng)
    tree.make(tree_description(root))
    report = [f"seed {SEED}, case {case} (VARNEK_MODEL_SEED={SEED}); tree:",
              describe_tree(root)]
    trashed: list = []
    assert tree.snapshot() == remaining_snapshot(root), "\n".join(report + ["tree not built"])

    for attempt in range(RUNS_PER_TREE):
        now = datetime.now(timezone.utc)
        arguments, options, specs = random_command_line(rng, root, work_dir, now)
        report.append(f"run {attempt + 1}: {arguments}")
        times_before = file_times(work_dir)
        result = run(arguments, timeout=60)
        out_lines, out_problem = decode_output(result.stdout)
        err_lines, err_problem = decode_output(result.stderr)
        context = "\n".join(report + [f"stdout: {out_lines}", f"stderr: {err_lines}"])
        assert not out_problem and not err_problem, f"{out_problem}{err_problem}\n{context}"

        if options.folders and options.limits:
            assert (result.status, out_lines, err_lines) == (
                1, [], ["Conflicting Parameters.: -d"]), context
            assert tree.snapshot() == remaining_snapshot(root), context
            continue

        expected_per_spec = [remove_spec(spec, options, trashed, work_dir) for spec in specs]
        assert result.status == 0, context
        assert err_lines == [], context
        total = sum(line.deleted for lines in expected_per_spec for line in lines)
        if options.quiet:
            assert out_lines == [], context
        else:
            summary = [] if options.no_summary else [summary_line(total, options.folders)]
            item_lines = out_lines[:len(out_lines) - len(summary)]
            assert out_lines[len(item_lines):] == summary, context
            # The summary agrees with the lines that report a deletion.
            assert sum(line.startswith("Deleted   ") for line in item_lines) == total, context
            position = 0
            for spec, expected in zip(specs, expected_per_spec):
                got = item_lines[position:position + len(expected)]
                position += len(expected)
                want = [line.text for line in expected]
                assert sorted(got) == sorted(want), (
                    f"{context}\nfor {spec.text!r}:\n missing {sorted(set(want) - set(got))}"
                    f"\n unexpected {sorted(set(got) - set(want))}")
                problems = order_problems(expected, got)
                assert not problems, f"{context}\nfor {spec.text!r}: {problems}"
            assert position == len(item_lines), context

        assert tree.snapshot() == remaining_snapshot(root), context
        got_trash = sorted((entry.original_path, entry.content) for entry in trash.entries())
        assert got_trash == sorted(trashed, key=lambda item: item[0]), context
        times_after = file_times(work_dir)
        assert {path: times_before[path] for path in times_after} == times_after, (
            f"a kept file's last-write time changed\n{context}")
