#!/usr/bin/env python3
"""How ./varnek runs varnek.exe under Wine: the program plans, this checks the plan.

Usage: launcher.py PROGRAM ARG...   (the program and the user's arguments)

Under Wine a symbolic link is followed below the Win32 API: deleting a link
deletes what it points to, a link to a file looks like the file it points to
to every Win32 call, and a bind mount looks like a plain folder. The program
refuses the links and mount points it can tell; only the Linux side sees
them all. So the program itself says what a run would do: it is run
once with -l:PLAN put in front of the arguments, which deletes nothing and
writes every item that the real run would hand to the shell (see
src/delete/run_plan.h for the form). Then each planned item is checked
here, on the Linux side:

* its Windows path is turned into a Unix path through the prefix's own
  drive map, and must agree with the Unix path Wine gave the program;
* an item that is a symbolic link is refused;
* a folder item is searched below without following links, and refused when
  it holds a link or a mount point, or when a part of it cannot be read;
* for a run to the trash, the trash is made, and what Wine would lose on
  the way to a trash on another file system is refused.

Then the real command line runs, unchanged. Every error of the check
refuses the run: one line on standard error that names the cause, exit
status 1, nothing deleted.

The one thing this adds to the command line: an argument that begins with /
and that the program refuses as an option, but that names an existing Linux
path (/tmp/x.log, or /tmp/*.log whose folder exists), is handed on in Wine's
drive form (Z:\\tmp\\x.log), and the plan is made again.
"""

from __future__ import annotations

import locale
import os
import stat
import subprocess
import sys
import tempfile
import urllib.parse
from typing import Dict, List, Optional, Sequence, Tuple

REFUSED = "varnek: nothing deleted: "
# Why the program stops before it takes any item: the real run stops there
# too, and says so itself.
VERDICT_STOPS = {"usage", "invalid-parameter", "bad-date", "no-name", "conflict"}
# Why a run stops after some items: the items before the stop are planned.
LATE_STOPS = {"list-file-error", "aborted", "out-of-memory"}
# A command line that undoes the last run: it deletes nothing, it moves items
# back out of the trash, so it runs at once.
UNDO_STOPS = {"undo"}
LIST_KINDS = {"file", "console", "pipe", "device", "missing"}
REASONS = {"read-only", "not-windows-name", "not-listed-entry", "path-too-long", "unresolved",
           "device", "link", "holds-link", "mount-point", "mounts-unknown"}
# The refusals whose items the launcher checks too.
CHECKED_REFUSALS = {"link", "holds-link", "not-listed-entry"}


class Refusal(Exception):
    """The run must not start; the text says why."""


# ---------------------------------------------------------------------------
# The plan


class Plan:
    def __init__(self) -> None:
        self.preview = False
        self.permanent = False
        self.folders = False
        self.lists: List[Tuple[str, str]] = []     # (kind, name)
        self.items: List[Tuple[str, str, Optional[bytes]]] = []  # (kind, path, unix)
        self.invalid: List[str] = []
        # (reason, path, unix) of the items refused as links or as names that
        # lead elsewhere, with the Unix path Wine gave them
        self.refused_checked: List[Tuple[str, str, bytes]] = []
        self.stopped: Optional[str] = None


def field_text(field: str) -> str:
    return urllib.parse.unquote_to_bytes(field).decode("utf-8", "surrogatepass")


def field_bytes(field: str) -> Optional[bytes]:
    return None if field == "-" else urllib.parse.unquote_to_bytes(field)


def read_plan(data: bytes) -> Optional[Plan]:
    """The plan, or None when the program wrote none (it stopped before it
    could, or did not start). A plan that is there but not whole, or holds a
    line of another form, is refused."""
    if data == b"":
        return None
    try:
        text = data.decode("utf-8", "surrogateescape")
    except UnicodeDecodeError:  # pragma: no cover - surrogateescape decodes everything
        raise Refusal("the program's plan could not be read")
    if not text.endswith("\n"):
        raise Refusal("the program's plan is not whole")
    lines = text[:-1].split("\n")
    if lines[0] != "varnek-plan\t1":
        raise Refusal("the program's plan has a form this launcher does not know: "
                      + repr(lines[0][:60]))
    plan = Plan()
    header = {}
    end = None
    for number, line in enumerate(lines[1:], start=2):
        if end is not None:
            raise Refusal(f"the program's plan goes on after its end (line {number})")
        fields = line.split("\t")
        word = fields[0]
        if word in ("preview", "action", "take") and len(fields) == 2 and word not in header:
            header[word] = fields[1]
        elif word == "list" and len(fields) == 3 and fields[1] in LIST_KINDS:
            plan.lists.append((fields[1], field_text(fields[2])))
        elif word == "item" and len(fields) == 4 and fields[1] in ("file", "folder"):
            plan.items.append((fields[1], field_text(fields[2]), field_bytes(fields[3])))
        elif word == "refused" and len(fields) == 4 and fields[1] in REASONS:
            unix = field_bytes(fields[3])
            if fields[1] in CHECKED_REFUSALS and unix is not None:
                plan.refused_checked.append((fields[1], field_text(fields[2]), unix))
        elif word == "invalid" and len(fields) == 2:
            plan.invalid.append(field_text(fields[1]))
        elif word == "stopped" and len(fields) == 2 and plan.stopped is None and \
                fields[1] in VERDICT_STOPS | LATE_STOPS | UNDO_STOPS:
            plan.stopped = fields[1]
        elif word == "end" and len(fields) == 2 and fields[1].isdigit():
            end = int(fields[1])
        else:
            raise Refusal(f"the program's plan has an unexpected line {number}: {line[:80]!r}")
    if end is None:
        raise Refusal("the program's plan is not whole (it has no end)")
    if end != len(plan.items):
        raise Refusal(f"the program's plan names {len(plan.items)} items and says {end}")
    if header.get("preview") not in ("yes", "no") or \
            header.get("action") not in ("trash", "remove") or \
            header.get("take") not in ("files", "files-and-folders"):
        raise Refusal("the program's plan does not say what the run does")
    plan.preview = header["preview"] == "yes"
    plan.permanent = header["action"] == "remove"
    plan.folders = header["take"] == "files-and-folders"
    return plan


# ---------------------------------------------------------------------------
# Windows paths and the Unix paths behind them


def unix_encoding() -> str:
    """The character set in which Wine turns Windows names into Unix names:
    the one of the locale it runs in, which is this process's locale."""
    try:
        locale.setlocale(locale.LC_CTYPE, "")
        codeset = locale.nl_langinfo(locale.CODESET)
    except (locale.Error, AttributeError):
        codeset = "ANSI_X3.4-1968"
    try:
        return "ascii" if codeset == "ANSI_X3.4-1968" else codecs_name(codeset)
    except LookupError:
        raise Refusal(f"the locale's character set {codeset} is not known here; run in a "
                      "UTF-8 locale")


def codecs_name(codeset: str) -> str:
    import codecs
    return codecs.lookup(codeset).name


class Drives:
    """The drive map of the prefix: letter -> the folder its link in
    $WINEPREFIX/dosdevices leads to."""

    def __init__(self, prefix: str):
        self.roots: Dict[str, str] = {}
        folder = os.path.join(prefix, "dosdevices")
        try:
            names = os.listdir(folder)
        except OSError as error:
            raise Refusal(f"the drive map {folder} could not be read ({error.strerror})")
        for name in names:
            if len(name) == 2 and name[1] == ":" and name[0].isalpha():
                self.roots[name[0].lower()] = os.path.join(folder, name)

    def unix_path(self, path: str, encoding: str) -> bytes:
        """The Unix path of a full Windows path, through the drive map."""
        rest = path
        for unix_prefix in ("\\\\?\\unix\\", "\\\\.\\unix\\"):
            if rest.startswith(unix_prefix):
                parts = rest[len(unix_prefix):].split("\\")
                if any(part in ("", ".", "..") for part in parts):
                    raise Refusal(f"{path} is not a plain full path")
                return b"/" + b"/".join(part.encode(encoding, "strict") for part in parts)
        for prefix in ("\\\\?\\", "\\\\.\\"):
            if rest.startswith(prefix):
                rest = rest[len(prefix):]
                break
        if len(rest) < 3 or rest[1] != ":" or rest[2] != "\\" or not rest[0].isalpha():
            raise Refusal(f"{path} is no path of a drive of the prefix")
        root = self.roots.get(rest[0].lower())
        if root is None:
            raise Refusal(f"{path} lies on drive {rest[0].upper()}:, which the prefix does "
                          "not map")
        parts = [part for part in rest[3:].split("\\")]
        if any(part in ("", ".", "..") for part in parts):
            raise Refusal(f"{path} is not a plain full path")
        return os.fsencode(root) + b"/" + b"/".join(
            part.encode(encoding, "strict") for part in parts)


def placed(path: bytes) -> bytes:
    """A path with the links of its folders resolved and its last part kept:
    the item itself, however the way to it is spelled."""
    folder, name = os.path.split(path)
    return os.path.join(os.path.realpath(folder), name)


def place_item(drives: Drives, encoding: str, path: str, unix: Optional[bytes]) -> bytes:
    try:
        mine = drives.unix_path(path, encoding)
    except UnicodeEncodeError:
        raise Refusal(f"{path} cannot be written in the locale's character set")
    if unix is None:
        raise Refusal(f"Wine gave no Unix path for {path}")
    if not os.path.lexists(mine):
        raise Refusal(f"{path} does not exist as {os.fsdecode(mine)}")
    if placed(mine) != placed(unix):
        raise Refusal(f"{path} is {os.fsdecode(mine)} by the drive map but "
                      f"{os.fsdecode(unix)} to Wine")
    return placed(mine)


# ---------------------------------------------------------------------------
# Links and mount points


def mount_points() -> set:
    points = set()
    try:
        with open("/proc/self/mountinfo", "rb") as table:
            for line in table:
                fields = line.split(b" ")
                if len(fields) < 5:
                    raise Refusal("the mount table could not be read")
                point = fields[4]
                out = bytearray()
                i = 0
                while i < len(point):
                    if point[i:i + 1] == b"\\" and len(point) - i > 3 and \
                            all(48 <= c <= 55 for c in point[i + 1:i + 4]):
                        out.append(int(point[i + 1:i + 4], 8))
                        i += 4
                    else:
                        out.append(point[i])
                        i += 1
                points.add(bytes(out))
    except OSError as error:
        raise Refusal(f"the mount table could not be read ({error.strerror})")
    return points


def shown(path: bytes) -> str:
    """A path as messages show it: from the current folder when it lies
    below it."""
    here = os.fsencode(os.path.realpath(os.getcwd())).rstrip(b"/") + b"/"
    if path.startswith(here):
        path = path[len(here):]
    return os.fsdecode(path)


def check_link(path: bytes) -> None:
    try:
        info = os.lstat(path)
    except OSError as error:
        raise Refusal(f"{shown(path)} could not be read ({error.strerror})")
    if stat.S_ISLNK(info.st_mode):
        try:
            target = os.fsdecode(os.readlink(path))
        except OSError:
            target = "?"
        raise Refusal(f"{shown(path)} is a symbolic link to {target}, and Wine would delete "
                      "what it points to; remove the link first (rm removes only the link), or "
                      "leave it out of the names")


def check_file_links(path: bytes) -> None:
    """A folder that the program refused to delete whole: a link to a file
    below it is named. (A linked folder the program tells itself.)"""
    if os.path.islink(path) or not os.path.isdir(path):
        return
    stack = [path]
    while stack:
        folder = stack.pop()
        try:
            entries = list(os.scandir(folder))
        except OSError:
            continue
        for entry in entries:
            if entry.is_symlink():
                if not os.path.isdir(entry.path):
                    check_link(entry.path)
            elif entry.is_dir(follow_symlinks=False):
                stack.append(entry.path)


def check_folder(path: bytes, points: set) -> None:
    """A folder to be deleted whole: nothing below it may be a link or a
    mount point, and every part of it must be read."""
    device = os.lstat(path).st_dev
    stack = [path]
    while stack:
        folder = stack.pop()
        if folder in points and folder != path:
            raise Refusal(f"{shown(folder)} is a mount point inside a folder to be deleted")
        try:
            entries = list(os.scandir(folder))
        except OSError as error:
            raise Refusal(f"{shown(folder)} could not be searched ({error.strerror}), so what "
                          "it holds cannot be checked")
        for entry in entries:
            if entry.is_symlink():
                check_link(entry.path)
            if entry.path in points:
                raise Refusal(f"{shown(entry.path)} is a mount point inside a folder to be "
                              "deleted")
            try:
                info = entry.stat(follow_symlinks=False)
            except OSError as error:
                raise Refusal(f"{shown(entry.path)} could not be read ({error.strerror})")
            if stat.S_ISDIR(info.st_mode):
                if info.st_dev != device or entry.path in points:
                    raise Refusal(f"{shown(entry.path)} is a mount point inside a folder to be "
                                  "deleted")
                stack.append(entry.path)


# ---------------------------------------------------------------------------
# The trash


def trash_folder() -> str:
    data_home = os.environ.get("XDG_DATA_HOME") or os.path.join(
        os.environ.get("HOME") or os.path.expanduser("~"), ".local", "share")
    return os.path.join(data_home, "Trash")


def make_trash(trash: str) -> None:
    """Wine removes for good when the trash cannot be made, and says
    Deleted: make its two folders first."""
    for part in ("files", "info"):
        folder = os.path.join(trash, part)
        try:
            os.makedirs(folder, mode=0o700, exist_ok=True)
        except OSError as error:
            raise Refusal(f"the trash folder {folder} could not be made ({error.strerror}), "
                          "and without it Wine removes files for good; make it, or use -u to "
                          "remove for good")
        if not os.access(folder, os.W_OK | os.X_OK):
            raise Refusal(f"the trash folder {folder} is not writable, and then Wine removes "
                          "files for good; make it writable, or use -u to remove for good")


def mount_of(path: bytes, points: set) -> bytes:
    """The mount point that holds a path without links in it."""
    best = b"/"
    for point in points:
        if (path == point or path.startswith(point.rstrip(b"/") + b"/")) and len(point) > len(best):
            best = point
    return best


def check_trash(items: Sequence[Tuple[str, bytes]], points: set) -> None:
    """Wine renames an item into the trash within one mount of one file
    system and copies it across: a folder is then removed for good, and a
    file that does not fit is lost."""
    trash = trash_folder()
    make_trash(trash)
    files = os.path.realpath(os.path.join(trash, "files")).encode()
    device = os.stat(files).st_dev
    mount = mount_of(files, points)
    needed = 0
    info = os.statvfs(files)
    block = info.f_frsize or 4096
    free = info.f_bavail * block
    for kind, path in items:
        details = os.lstat(path)
        if details.st_dev == device and mount_of(path, points) == mount:
            continue
        if kind == "folder":
            raise Refusal(f"the folder {shown(path)} would go to the trash in {trash}, which is "
                          "on another file system, and Wine then removes a folder for good; use "
                          "-u to remove it for good, or set XDG_DATA_HOME to a folder on the "
                          "same file system")
        # Each file is copied whole, and its .trashinfo takes a block.
        needed += -(-details.st_size // block) * block + block
    if needed > free:
        raise Refusal(f"the files this run moves to the trash in {trash}, on another file "
                      f"system, need {needed} bytes there and it has {free} free, and Wine loses "
                      "a file that does not fit; use -u to remove them for good, or set "
                      "XDG_DATA_HOME to a folder on the same file system as the files")


# ---------------------------------------------------------------------------
# The runs


def plan_run(program: str, args: Sequence[str]) -> Tuple[Optional[Plan], subprocess.CompletedProcess]:
    """Runs the program with -l:PLAN in front of the arguments; it deletes
    nothing. Its output is kept, not shown."""
    handle, plan_path = tempfile.mkstemp(prefix="varnek-plan-", suffix=".txt")
    os.close(handle)
    try:
        # Through Wine's own Unix namespace, whatever drives the prefix maps.
        windows_plan = "\\\\?\\unix" + plan_path.replace("/", "\\")
        done = subprocess.run(["wine", program, "-l:" + windows_plan, *args],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        with open(plan_path, "rb") as source:
            data = source.read()
    finally:
        os.unlink(plan_path)
    return read_plan(data), done


def drive_form(arg: str) -> Optional[str]:
    """An argument that the program refused as an option, in Wine's drive
    form, when it is an absolute Linux path that exists (or a pattern in a
    folder that exists)."""
    if not arg.startswith("/") or arg.startswith("//"):
        return None
    folder, name = os.path.split(arg)
    if not (os.path.lexists(arg) or (("*" in name or "?" in name) and os.path.isdir(folder))):
        return None
    return "Z:" + arg.replace("/", "\\")


def check(plan: Plan, prefix: str) -> None:
    for kind, name in plan.lists:
        if kind == "missing":
            continue
        if kind != "file":
            raise Refusal(f"the list file @{name} is a {kind}, whose names cannot be read "
                          "twice, once to check them and once to delete; write the names into "
                          "a file")
    if not plan.items and not plan.refused_checked:
        return
    drives = Drives(prefix)
    encoding = unix_encoding()
    for reason, path, unix in plan.refused_checked:
        # The program refuses these itself. A link to a file, a folder that
        # holds one and a path that cannot be placed stop the run here, named,
        # as every one that a run can reach does.
        item = place_item(drives, encoding, path, unix)
        if reason == "holds-link":
            check_file_links(item)
        elif os.path.islink(item) and not os.path.isdir(item):
            check_link(item)
    if not plan.items:
        return
    points = mount_points()
    placed_items = []
    for kind, path, unix in plan.items:
        item = place_item(drives, encoding, path, unix)
        check_link(item)
        if item in points:
            raise Refusal(f"{shown(item)} is a mount point")
        if kind == "folder":
            check_folder(item, points)
        placed_items.append((kind, item))
    if not plan.permanent:
        check_trash(placed_items, points)


def main(argv: Sequence[str]) -> int:
    if len(argv) < 1:
        sys.stderr.write("usage: launcher.py PROGRAM ARG...\n")
        return 2
    program, args = argv[0], list(argv[1:])
    prefix = os.environ.get("WINEPREFIX", "")
    try:
        plan, done = plan_run(program, args)
        if plan is not None and plan.stopped in ("invalid-parameter", "bad-date") and \
                plan.invalid and all(drive_form(arg) for arg in plan.invalid):
            wrong = set(plan.invalid)
            args = [drive_form(arg) if arg in wrong else arg for arg in args]
            plan, done = plan_run(program, args)
        if plan is None:
            sys.stdout.buffer.write(done.stdout)
            sys.stderr.buffer.write(done.stderr)
            raise Refusal(f"the program could not plan the run (status {done.returncode})")
        if plan.stopped in ("aborted", "out-of-memory"):
            raise Refusal(f"the program could not plan the whole run ({plan.stopped})")
        # With -e a whole run also ends with 2 or 3.
        if plan.stopped is None and done.returncode not in (0, 2, 3):
            sys.stderr.buffer.write(done.stderr)
            raise Refusal(f"the program's plan run ended with status {done.returncode}")
        # A run that stops at its verdict takes no item, an undo and a
        # preview delete nothing: they run at once. A run whose list file
        # stops it at a line takes the planned items before that line.
        if plan.stopped not in VERDICT_STOPS | UNDO_STOPS and not plan.preview:
            check(plan, prefix)
    except Refusal as refusal:
        sys.stdout.flush()
        sys.stderr.write(REFUSED + str(refusal) + "\n")
        sys.stderr.flush()
        return 1
    except OSError as error:
        sys.stderr.write(f"{REFUSED}the run could not be checked ({error})\n")
        return 1
    except KeyboardInterrupt:
        sys.stderr.write(REFUSED + "interrupted while the run was checked\n")
        return 1
    # The real run: the command line as planned. A run that stopped at its
    # verdict stops there again and says why itself.
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvp("wine", ["wine", program, *args])
    return 1  # pragma: no cover - exec does not return


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
