"""Building blocks of the end-to-end tests of VARNEK.EXE under Wine.

Everything here is plain Python and knows nothing about pytest fixtures; the
fixtures in conftest.py put the pieces together per session and per test.
Only the two waiting helpers at the end (console_status, console_wait_text)
fail the running test themselves, with the console's screen.

Where things are found:

* the program: environment variable VARNEK_EXE, else
  <repo>/build/default/varnek.exe;
* the helper programs built from tests/tools/*.cpp: VARNEK_TOOLS_DIR, else
  <repo>/build/default/tests.

Facts about Wine that the pieces rely on (checked with Wine 8 on Debian):

* A Unix path works as a Windows argument (Wine maps / to drive Z:).
* A process started from a Unix shell without a terminal has no console;
  started inside a terminal (a tmux pane) it gets a real console.
* Shell deletions to the Recycle Bin land in the freedesktop.org trash of
  $XDG_DATA_HOME: Trash/files/NAME and Trash/info/NAME.trashinfo, whose
  Path= line is the absolute Unix path, percent-encoded UTF-8. A second item
  of the same name is stored as NAME-XXXXXXXX.
* Linux file names and arguments pass as UTF-8 only under a UTF-8 locale
  (C.UTF-8 keeps the English settings of C); under plain C, Wine cuts every
  non-ASCII byte to 7 bits.
* /dev/null is a character device that is not a console, like NUL.
* A file without write permission reads as FILE_ATTRIBUTE_READONLY; names
  that begin with "." read as hidden; hidden and system attributes set with
  SetFileAttributesW are kept in an extended attribute.
"""

from __future__ import annotations

import os
import re
import shlex
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse
from dataclasses import dataclass, field
from datetime import datetime, timezone
from pathlib import Path
from typing import Callable, Iterable, Mapping, Optional, Sequence, Union

import pytest

REPO_ROOT = Path(__file__).resolve().parents[2]

# The exit statuses the program itself gives; anything else means that it
# crashed (Wine's debugger then prints a register dump on standard error and
# the status is the low byte of the exception code).
PROGRAM_STATUSES = (0, 1, 255)

# Set for every Wine process: no debug channels, and no desktop-menu
# integration writing into the home folder.
WINE_FIXED_ENV = {
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "winemenubuilder.exe=d",
}

# Variables of the outer environment that would change what a test sees, so
# that the harness never inherits them; each run sets its own.
ENV_NOT_INHERITED = ("LANG", "LANGUAGE", "TZ", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY")


def program_version() -> str:
    """The version of the program, as CMakeLists.txt writes it once, in
    project(varnek VERSION ...)."""
    text = (REPO_ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(varnek VERSION (\d+\.\d+\.\d+\.\d+)", text)
    if found is None:
        raise RuntimeError("CMakeLists.txt gives no version in project()")
    return found.group(1)


def banner_version() -> str:
    """The version as the banner shows it: major and two digits of minor."""
    major, minor = program_version().split(".")[:2]
    return f"{int(major)}.{int(minor):02d}"


def resource_copyright() -> str:
    """The LegalCopyright value of the executable's version resource, read
    from the resource script the program is built from."""
    script = (REPO_ROOT / "src" / "res" / "version_info.rc.in").read_text(encoding="utf-8")
    found = re.search(r'VALUE\s+"LegalCopyright"\s*,\s*"([^"]*)"', script)
    if found is None:
        raise RuntimeError("version_info.rc.in has no LegalCopyright value")
    return found.group(1)


def banner() -> str:
    """The first line of the usage screen, without its line end."""
    return f" VARNEK.EXE   version {banner_version()}  {resource_copyright()}  (64-bit)"


class HarnessError(RuntimeError):
    """The harness itself could not do its work (missing program, Wine
    failure, timeout). Tests turn it into a clear failure."""


def varnek_exe() -> Path:
    """The program under test: $VARNEK_EXE or <repo>/build/default/varnek.exe."""
    value = os.environ.get("VARNEK_EXE")
    if value:
        return Path(value).resolve()
    return REPO_ROOT / "build" / "default" / "varnek.exe"


def tools_dir() -> Path:
    """The folder of the helper programs: $VARNEK_TOOLS_DIR or
    <repo>/build/default/tests."""
    value = os.environ.get("VARNEK_TOOLS_DIR")
    if value:
        return Path(value).resolve()
    return REPO_ROOT / "build" / "default" / "tests"


def tool_path(name: str) -> Path:
    """The helper program NAME.exe in the tools folder."""
    return tools_dir() / f"{name}.exe"


def windows_path(path: Union[str, os.PathLike]) -> str:
    """The Windows form of an absolute Unix path, on Wine's drive Z:."""
    text = os.path.abspath(os.fspath(path))
    return "Z:" + text.replace("/", "\\")


def outer_environment() -> dict:
    """The harness's own environment without the variables that each run
    sets for itself (locale, time zone, trash location, display)."""
    env = {
        key: value
        for key, value in os.environ.items()
        if key not in ENV_NOT_INHERITED and not key.startswith("LC_")
    }
    env.update(WINE_FIXED_ENV)
    return env


def merge_env(base: Mapping[str, str], changes: Optional[Mapping[str, Optional[str]]]) -> dict:
    """BASE with CHANGES applied; a value of None removes the variable."""
    env = dict(base)
    for key, value in (changes or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


# ---------------------------------------------------------------------------
# The Wine prefix of a test session


def _server_socket_candidates(prefix: Path) -> list:
    """Where a wineserver for PREFIX listens. Debian's Wine names its
    server folder in the file PREFIX/wineserver; upstream Wine uses
    /tmp/.wine-UID."""
    try:
        info = os.stat(prefix)
    except OSError:
        return []
    leaf = f"server-{info.st_dev:x}-{info.st_ino:x}"
    roots = []
    try:
        name = (prefix / "wineserver").read_text().strip()
        if name:
            roots.append(Path("/tmp") / name)
    except OSError:
        pass
    roots.append(Path(f"/tmp/.wine-{os.getuid()}"))
    return [root / leaf / "socket" for root in roots]


def wineserver_running(prefix: Path) -> bool:
    """Whether a wineserver already serves PREFIX (its socket accepts a
    connection)."""
    for candidate in _server_socket_candidates(prefix):
        if not candidate.exists():
            continue
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.connect(str(candidate))
            return True
        except OSError:
            continue
        finally:
            probe.close()
    return False


class WinePrefix:
    """One Wine prefix for a whole test session.

    start() creates the prefix if needed (wineboot -i) and keeps a
    persistent wineserver (wineserver -p) alive, so that each program start
    costs tens of milliseconds instead of most of a second. stop() ends that
    wineserver with wineserver -k under the same WINEPREFIX, which ends only
    the Wine processes of this prefix; a wineserver that was already running
    when the session began is left alone.
    """

    def __init__(self, prefix: Path):
        self.prefix = Path(prefix)
        self.started_server = False

    def env(self) -> dict:
        """The outer environment with this prefix and the fixed Wine settings."""
        env = outer_environment()
        env["WINEPREFIX"] = str(self.prefix)
        return env

    def start(self) -> None:
        self.prefix.mkdir(parents=True, exist_ok=True)
        env = self.env()
        if not wineserver_running(self.prefix):
            subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=60,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            self.started_server = True
        # Creating a prefix takes a few seconds; on an existing prefix this
        # only brings it up to date.
        boot_env = dict(env)
        boot_env["WINEDLLOVERRIDES"] = "mscoree=;mshtml=;winemenubuilder.exe=d"
        # The services that wineboot starts outlive it and inherit its
        # output, so the output goes to a file: a pipe would never see its
        # end.
        with tempfile.TemporaryFile() as log:
            done = subprocess.run(["wineboot", "-i"], env=boot_env, timeout=600,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            if done.returncode != 0:
                log.seek(0)
                raise HarnessError(
                    f"wineboot -i failed in {self.prefix} with status {done.returncode}:\n"
                    + log.read().decode(errors="replace"))
        if not self.started_server and not wineserver_running(self.prefix):
            # The server we found went away meanwhile: keep one of our own.
            subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=60,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            self.started_server = True

    def stop(self) -> None:
        if self.started_server:
            env = self.env()
            subprocess.run(["wineserver", "-k"], env=env, timeout=60, stdin=subprocess.DEVNULL)
            # The server saves the registry while it shuts down; -w waits
            # until it is gone, so the prefix can be removed afterwards.
            subprocess.run(["wineserver", "-w"], env=env, timeout=60, stdin=subprocess.DEVNULL)
            self.started_server = False


# ---------------------------------------------------------------------------
# Running Windows programs


@dataclass
class RunResult:
    """What one program start gave.

    stdout and stderr are the raw bytes; when a stream was redirected to a
    file, they hold that file's whole content after the run (for an
    appended file, the old content too). status is the exit status as the
    Unix side sees it (0..255).
    """

    args: list
    status: int
    stdout: bytes
    stderr: bytes

    def describe(self) -> str:
        return (f"command: {self.args}\nstatus: {self.status}\n"
                f"stdout: {self.stdout!r}\nstderr: {self.stderr!r}")


def _open_output(path: Path, append: bool):
    """Opens a redirection target the way cmd.exe does: '>' makes the file
    new or empty, '>>' opens it for writing at its end. The file is opened
    for reading and writing without O_APPEND, so the program sees a disk
    file positioned at the end (as a '>>' on Windows gives) and can read it
    through a duplicated handle and write at chosen offsets."""
    path = Path(path)
    if append and path.exists():
        handle = open(path, "r+b")
        handle.seek(0, os.SEEK_END)
        return handle
    return open(path, "w+b")


def run_windows_program(program: Union[str, os.PathLike], args: Sequence[str], *,
                        env: Mapping[str, str], cwd: Union[str, os.PathLike],
                        stdin: Optional[bytes] = None,
                        stdout_path: Optional[Union[str, os.PathLike]] = None,
                        append: bool = False,
                        stderr_path: Optional[Union[str, os.PathLike]] = None,
                        stderr_append: bool = False,
                        timeout: float = 60.0) -> RunResult:
    """Runs `wine PROGRAM ARGS` in CWD with exactly the environment ENV.

    stdin: bytes fed through a pipe, or None for an empty standard input
    (the null device, never the harness's own terminal, so that the program
    never gets a console by accident). stdout_path/stderr_path: redirect that
    stream to a file (new or emptied, or opened at its end with
    append/stderr_append) instead of a pipe. Raises HarnessError when the
    program does not end within TIMEOUT seconds (it is killed then).
    """
    program = Path(program)
    if not program.is_file():
        raise HarnessError(f"program not found: {program}")
    command = ["wine", str(program), *args]
    opened = []
    try:
        if stdout_path is not None:
            out_target = _open_output(Path(stdout_path), append)
            opened.append(out_target)
        else:
            out_target = subprocess.PIPE
        if stderr_path is not None:
            err_target = _open_output(Path(stderr_path), stderr_append)
            opened.append(err_target)
        else:
            err_target = subprocess.PIPE
        process = subprocess.Popen(
            command, cwd=os.fspath(cwd), env=dict(env),
            stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
            stdout=out_target, stderr=err_target, start_new_session=True)
        try:
            out, err = process.communicate(input=stdin, timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            raise HarnessError(
                f"{command} did not end within {timeout} s\nstdout: {out!r}\nstderr: {err!r}")
    finally:
        for handle in opened:
            handle.close()
    if stdout_path is not None:
        out = Path(stdout_path).read_bytes()
    if stderr_path is not None:
        err = Path(stderr_path).read_bytes()
    return RunResult(args=list(args), status=process.returncode, stdout=out or b"",
                     stderr=err or b"")


def crash_report(result: RunResult, allowed: Iterable[int] = PROGRAM_STATUSES) -> Optional[str]:
    """A description of the crash when the status is not an allowed one,
    else None."""
    if result.status in tuple(allowed):
        return None
    return ("the program crashed or ended abnormally (status "
            f"{result.status}, expected one of {tuple(allowed)})\n"
            f"arguments: {result.args}\n"
            f"stdout: {result.stdout!r}\n"
            "stderr (Wine's debugger dump, if any):\n"
            + result.stderr.decode("utf-8", errors="replace"))


def silent_start_report(result: RunResult, program: str) -> Optional[str]:
    """A description of the failure when the run ended with status 1 and not
    one byte on either stream, else None. The program says why whenever it
    ends with status 1; a start of Wine that fails before the program runs
    (Wine's own error lines are off under WINEDEBUG=-all) ends just so, and
    deletes nothing."""
    if result.status != 1 or result.stdout != b"" or result.stderr != b"":
        return None
    return (f"{program} {result.args} ended with status 1 and no output on either stream: "
            "a start of Wine that ends with status 1 and no output is the failure this test "
            "guards against (Wine did not reach the program; without Wine's preloader, package "
            "wine64-preloader, about one start in 10,000 ends so). Rerun it by hand with "
            "WINEDEBUG=err+all to see Wine's reason.")


def lines_of(output: bytes) -> list:
    """The lines of a tool's code-page output, without line ends."""
    return output.decode("ascii").replace("\r\n", "\n").splitlines()


# ---------------------------------------------------------------------------
# Test trees on disk


class _DirMarker:
    """The value that a snapshot gives for a folder."""

    def __repr__(self) -> str:
        return "DIR"


DIR = _DirMarker()

Timestamp = Union[datetime, int, float, None]


@dataclass
class File:
    """A file of a test tree.

    content: the bytes, or size: that many bytes of a fixed pattern (see
    pattern_bytes). mtime: last-write time as an aware datetime, a naive
    datetime taken as UTC, or an int of nanoseconds since 1970 (a float is
    seconds). readonly: no write permission (Windows reports
    FILE_ATTRIBUTE_READONLY). hidden/system: set with SetFileAttributesW.
    """

    content: Optional[bytes] = None
    size: Optional[int] = None
    mtime: Timestamp = None
    readonly: bool = False
    hidden: bool = False
    system: bool = False

    def data(self) -> bytes:
        if self.content is not None:
            return self.content
        return pattern_bytes(self.size or 0)


@dataclass
class Dir:
    """A folder of a test tree, with its children described like a tree
    and the same attributes as File (its mtime is set after its children
    exist)."""

    children: dict = field(default_factory=dict)
    mtime: Timestamp = None
    readonly: bool = False
    hidden: bool = False
    system: bool = False


def pattern_bytes(size: int) -> bytes:
    """SIZE bytes of a repeating, recognisable pattern."""
    unit = b"0123456789abcdef"
    return (unit * (size // len(unit) + 1))[:size]


def _as_entry(value):
    """Turns the compact forms into File and Dir: bytes or str are a file's
    content (str as UTF-8), an int is a file size, a dict is a folder."""
    if isinstance(value, (File, Dir)):
        return value
    if isinstance(value, bytes):
        return File(content=value)
    if isinstance(value, str):
        return File(content=value.encode("utf-8"))
    if isinstance(value, bool):
        raise TypeError("a tree entry cannot be a bool")
    if isinstance(value, int):
        return File(size=value)
    if isinstance(value, dict):
        return Dir(children=value)
    raise TypeError(f"unknown tree entry {value!r}")


def timestamp_ns(value: Timestamp) -> Optional[int]:
    """Nanoseconds since 1970 for a Timestamp (naive datetimes are UTC)."""
    if value is None:
        return None
    if isinstance(value, datetime):
        if value.tzinfo is None:
            value = value.replace(tzinfo=timezone.utc)
        delta = value - datetime(1970, 1, 1, tzinfo=timezone.utc)
        return (delta.days * 86400 + delta.seconds) * 1_000_000_000 + delta.microseconds * 1000
    if isinstance(value, float):
        return int(round(value * 1_000_000_000))
    return int(value)


@dataclass
class _Planned:
    path: Path
    entry: object
    depth: int


def _plan(root: Path, description: Mapping, depth: int, out: list) -> None:
    for name, value in description.items():
        parts = [part for part in str(name).split("/") if part]
        if not parts:
            raise ValueError(f"empty tree name {name!r}")
        entry = _as_entry(value)
        # "a/b/c.txt" makes the folders a and a/b on the way.
        parent = root
        for level, part in enumerate(parts[:-1]):
            parent = parent / part
            out.append(_Planned(parent, Dir(), depth + level))
        target = parent / parts[-1]
        out.append(_Planned(target, entry, depth + len(parts) - 1))
        if isinstance(entry, Dir):
            _plan(target, entry.children, depth + len(parts), out)


def make_tree(root: Union[str, os.PathLike], description: Mapping,
              set_attributes: Optional[Callable[[Sequence[str], Sequence[Path]], None]] = None
              ) -> Path:
    """Makes the files and folders of DESCRIPTION under ROOT.

    DESCRIPTION maps names (which may contain "/" to reach into folders) to
    bytes or str (a file's content), int (a file of that many pattern
    bytes), dict (a folder) or File/Dir for full control. Hidden and system
    attributes are set through SET_ATTRIBUTES(change_words, paths), which
    runs the set_attributes helper; read-only entries lose their write
    permission. The order makes every request stick: contents first, then
    the Windows attributes, then last-write times (folders deepest first, so
    that creating their children does not move them), then the read-only
    permissions. Returns ROOT.
    """
    root = Path(root)
    root.mkdir(parents=True, exist_ok=True)
    planned: list = []
    _plan(root, description, 0, planned)
    for item in planned:
        if isinstance(item.entry, Dir):
            item.path.mkdir(parents=True, exist_ok=True)
        else:
            item.path.parent.mkdir(parents=True, exist_ok=True)
            item.path.write_bytes(item.entry.data())

    groups: dict = {}
    for item in planned:
        words = []
        if item.entry.hidden:
            words.append("+h")
        if item.entry.system:
            words.append("+s")
        if words:
            groups.setdefault(tuple(words), []).append(item.path)
    if groups:
        if set_attributes is None:
            raise HarnessError("hidden or system entries need the set_attributes helper")
        for words, paths in groups.items():
            set_attributes(list(words), paths)

    deepest_first = sorted(planned, key=lambda item: -item.depth)
    for item in deepest_first:
        ns = timestamp_ns(item.entry.mtime)
        if ns is not None:
            os.utime(item.path, ns=(ns, ns))
    for item in deepest_first:
        if item.entry.readonly:
            mode = item.path.stat().st_mode
            os.chmod(item.path, mode & ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))
    return root


def make_writable(root: Union[str, os.PathLike]) -> None:
    """Gives every entry under ROOT its owner's write permission back, so
    that the folder can be removed after a test."""
    root = Path(root)
    if not root.exists():
        return
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(folder) / name
            if path.is_symlink():
                continue
            try:
                os.chmod(path, path.stat().st_mode | stat.S_IWUSR)
            except OSError:
                pass


def snapshot(root: Union[str, os.PathLike]) -> dict:
    """What is on disk under ROOT: relative path (with "/") -> file bytes,
    or DIR for a folder. ROOT itself is not listed."""
    root = Path(root)
    result = {}
    for folder, dirs, files in os.walk(root):
        base = Path(folder)
        for name in dirs:
            result[(base / name).relative_to(root).as_posix()] = DIR
        for name in files:
            path = base / name
            result[path.relative_to(root).as_posix()] = path.read_bytes()
    return dict(sorted(result.items()))


# ---------------------------------------------------------------------------
# The trash that Wine's shell writes


@dataclass
class TrashEntry:
    """One item in the trash: its name in Trash/files, the decoded Path= of
    its .trashinfo (the original absolute Unix path), the DeletionDate= text,
    and its content (bytes for a file, a snapshot dict for a folder, None
    when Trash/files has no such item)."""

    name: str
    original_path: Optional[str]
    deletion_date: Optional[str]
    content: object


def parse_trashinfo(text: str) -> dict:
    """The keys of the [Trash Info] group of a .trashinfo file, with Path
    percent-decoded (UTF-8)."""
    values = {}
    in_group = False
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            in_group = line == "[Trash Info]"
            continue
        if not in_group or "=" not in line:
            continue
        key, value = line.split("=", 1)
        values[key] = value
    if "Path" in values:
        values["Path"] = urllib.parse.unquote(values["Path"], encoding="utf-8", errors="strict")
    return values


class Trash:
    """Reads the freedesktop.org trash under an XDG_DATA_HOME folder."""

    def __init__(self, data_home: Union[str, os.PathLike]):
        self.root = Path(data_home) / "Trash"

    def entries(self) -> list:
        """Every trashed item, sorted by original path (then name)."""
        files = self.root / "files"
        info = self.root / "info"
        names = set()
        if files.is_dir():
            names.update(entry.name for entry in files.iterdir())
        if info.is_dir():
            names.update(entry.name[: -len(".trashinfo")] for entry in info.iterdir()
                         if entry.name.endswith(".trashinfo"))
        result = []
        for name in names:
            values = {}
            info_file = info / f"{name}.trashinfo"
            if info_file.is_file():
                values = parse_trashinfo(info_file.read_text(encoding="utf-8"))
            item = files / name
            if item.is_dir() and not item.is_symlink():
                content = snapshot(item)
            elif item.is_file():
                content = item.read_bytes()
            else:
                content = None
            result.append(TrashEntry(name, values.get("Path"), values.get("DeletionDate"),
                                     content))
        return sorted(result, key=lambda entry: (entry.original_path or "", entry.name))

    def original_paths(self) -> list:
        """The sorted original paths of the trashed items."""
        return sorted(entry.original_path for entry in self.entries()
                      if entry.original_path is not None)

    def is_empty(self) -> bool:
        return not self.entries()


# ---------------------------------------------------------------------------
# The records of runs that the program keeps for -undo


# STAMP-PID.run, .undone and .partial: the program's record files.
RECORD_NAME = re.compile(r"^[0-9A-F]{16}-[0-9A-F]{8}\.(run|undone|partial)$")

_record_folders: dict = {}


def record_folder(env: Mapping[str, str]) -> Path:
    """The folder of the run records, %LOCALAPPDATA%\\VARNEK\\Runs of the
    prefix of ENV, on the Linux side. Wine's cmd says where LOCALAPPDATA is;
    the prefix's drive map turns it into a Linux path."""
    prefix = env["WINEPREFIX"]
    if prefix not in _record_folders:
        done = subprocess.run(["wine", "cmd", "/c", "echo", "%LOCALAPPDATA%"], env=dict(env),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        text = done.stdout.decode("ascii", errors="replace").strip()
        if not re.match(r"^[A-Za-z]:\\", text):
            raise HarnessError(f"Wine's cmd gave no LOCALAPPDATA: {text!r}")
        drive = Path(os.path.realpath(Path(prefix) / "dosdevices" / f"{text[0].lower()}:"))
        _record_folders[prefix] = drive.joinpath(*text[3:].split("\\")) / "VARNEK" / "Runs"
    return _record_folders[prefix]


def clear_records(folder: Path) -> None:
    """Removes the record files of FOLDER (and a file that stands where its
    parent folder belongs); nothing else of it."""
    if folder.parent.is_file():
        folder.parent.unlink()
    if folder.is_dir():
        for entry in folder.iterdir():
            if RECORD_NAME.match(entry.name):
                entry.unlink()


# ---------------------------------------------------------------------------
# A real console: the program in a tmux pane


TMUX_CONFIG = "set -g remain-on-exit on\nset -g status off\nset -g history-limit 5000\n"


class TmuxConsole:
    """Runs a command in a detached tmux pane, where Wine gives the program a
    real console of the pane's size.

    Each console has its own tmux server (tmux -L SOCKET), whose environment
    is exactly ENV. The command runs through a small sh script that changes
    to CWD, applies the redirections and writes the exit status into a file
    when the command ends; the pane stays (remain-on-exit) so its screen can
    still be read. kill() ends the tmux server and everything in it.
    """

    def __init__(self, socket_name: str, folder: Union[str, os.PathLike], env: Mapping[str, str],
                 width: int = 100, height: int = 30):
        self.socket_name = socket_name
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.env = dict(env)
        self.width = width
        self.height = height
        self.status_file = self.folder / "status"
        self.started = False

    def _tmux(self, *args: str, check: bool = True) -> subprocess.CompletedProcess:
        done = subprocess.run(["tmux", "-u", "-L", self.socket_name, *args], env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30)
        if check and done.returncode != 0:
            raise HarnessError(f"tmux {' '.join(args)} failed: "
                               + done.stderr.decode(errors="replace"))
        return done

    def start(self, argv: Sequence[str], *, cwd: Union[str, os.PathLike],
              stdin_path: Optional[Union[str, os.PathLike]] = None,
              stdout_path: Optional[Union[str, os.PathLike]] = None,
              stderr_path: Optional[Union[str, os.PathLike]] = None,
              append_stdout: bool = False) -> None:
        """Starts ARGV in the pane. The redirections are done by the shell
        ('<', '>' or '>>', '2>'); without them the streams are the pane's
        console."""
        if self.started:
            raise HarnessError("this console already runs a command")
        command = " ".join(shlex.quote(str(word)) for word in argv)
        if stdin_path is not None:
            command += " < " + shlex.quote(str(stdin_path))
        if stdout_path is not None:
            command += (" >> " if append_stdout else " > ") + shlex.quote(str(stdout_path))
        if stderr_path is not None:
            command += " 2> " + shlex.quote(str(stderr_path))
        status_tmp = self.folder / "status.tmp"
        script = self.folder / "command.sh"
        script.write_text(
            "cd " + shlex.quote(str(cwd)) + " || exit 99\n"
            + command + "\n"
            + "echo $? > " + shlex.quote(str(status_tmp)) + "\n"
            + "mv " + shlex.quote(str(status_tmp)) + " " + shlex.quote(str(self.status_file))
            + "\n")
        config = self.folder / "tmux.conf"
        config.write_text(TMUX_CONFIG)
        self.status_file.unlink(missing_ok=True)
        self._tmux("-f", str(config), "new-session", "-d", "-s", "main",
                   "-x", str(self.width), "-y", str(self.height),
                   "sh " + shlex.quote(str(script)))
        self.started = True

    def screen(self) -> str:
        """The pane's text (scrolled-off lines included), without trailing
        blanks and without tmux's own "Pane is dead" line."""
        done = self._tmux("capture-pane", "-p", "-S", "-", "-E", "-", "-t", "main")
        lines = done.stdout.decode("utf-8", errors="replace").split("\n")
        lines = [line.rstrip() for line in lines if not line.startswith("Pane is dead")]
        while lines and not lines[-1]:
            lines.pop()
        return "\n".join(lines)

    def screen_lines(self) -> list:
        text = self.screen()
        return text.split("\n") if text else []

    def send_keys(self, *keys: str) -> None:
        """Sends tmux key names (such as "Enter", "x", "C-c")."""
        self._tmux("send-keys", "-t", "main", *keys)

    def send_text(self, text: str) -> None:
        """Types TEXT literally."""
        self._tmux("send-keys", "-t", "main", "-l", text)

    def has_ended(self) -> bool:
        return self.status_file.exists()

    def wait_for_text(self, text: str, timeout: float = 30.0) -> str:
        """Waits until TEXT is on the screen and returns the screen; raises
        HarnessError with the screen when it does not come."""
        deadline = time.monotonic() + timeout
        while True:
            current = self.screen()
            if text in current:
                return current
            if time.monotonic() > deadline:
                raise HarnessError(f"{text!r} did not appear on the console; screen:\n{current}")
            time.sleep(0.05)

    def wait_exit(self, timeout: float = 60.0) -> int:
        """Waits until the command has ended and returns its exit status;
        raises HarnessError with the screen when it does not end."""
        deadline = time.monotonic() + timeout
        while not self.status_file.exists():
            if time.monotonic() > deadline:
                raise HarnessError("the command did not end; screen:\n" + self.screen())
            time.sleep(0.05)
        return int(self.status_file.read_text().strip())

    def kill(self) -> None:
        """Ends the tmux server with everything in it and removes its
        socket, which tmux leaves behind."""
        if self.started:
            where = self._tmux("display-message", "-p", "#{socket_path}", check=False)
            self._tmux("kill-server", check=False)
            socket_path = where.stdout.decode(errors="replace").strip()
            if where.returncode == 0 and socket_path:
                Path(socket_path).unlink(missing_ok=True)
            self.started = False


def console_command(program: Union[str, os.PathLike], args: Sequence[str], *,
                    spawner: Optional[Union[str, os.PathLike]] = None,
                    spawner_options: Sequence[str] = ()) -> list:
    """The argv that starts PROGRAM with ARGS under Wine, directly or, with
    SPAWNER (the spawn_shown helper), from a Windows process that passes a
    show-window request (SPAWNER_OPTIONS are the helper's own words, such as
    "-noshow" or "-show:0")."""
    if spawner is None:
        return ["wine", str(program), *args]
    return ["wine", str(spawner), *spawner_options, windows_path(program), *args]


# The terminal turns Ctrl+C into SIGINT for its whole foreground process
# group, which would also end the pane's shell script before it records the
# exit status. So the program runs in a foreground group of its own, as a
# job-control shell would start it; the key still travels through the
# terminal to Wine, which hands it to the program's console as Ctrl+C.
FOREGROUND_JOB = """
import os, signal, sys
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
terminal = os.open("/dev/tty", os.O_RDWR)
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(terminal, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.close(terminal)
    os.execvp(sys.argv[1], sys.argv[1:])
try:
    os.setpgid(child, child)
except OSError:
    pass
_, status = os.waitpid(child, 0)
os.tcsetpgrp(terminal, os.getpgrp())
sys.exit(os.waitstatus_to_exitcode(status))
"""


def foreground_command(program: Union[str, os.PathLike], args: Sequence[str]) -> list:
    """The argv that starts PROGRAM with ARGS under Wine in a pane, in a
    foreground process group of its own (see FOREGROUND_JOB)."""
    return [sys.executable, "-c", FOREGROUND_JOB, *console_command(program, args)]


def console_status(console: TmuxConsole, allowed: Iterable[int] = PROGRAM_STATUSES,
                   timeout: float = 60.0) -> int:
    """Waits for the console's command to end and returns its status,
    failing the test (with the screen) on a harness timeout or a crash."""
    try:
        status = console.wait_exit(timeout)
    except HarnessError as error:
        pytest.fail(str(error), pytrace=False)
    if status not in tuple(allowed):
        pytest.fail(f"the program ended with status {status} (expected one of "
                    f"{tuple(allowed)}); screen:\n{console.screen()}", pytrace=False)
    return status


def console_wait_text(console: TmuxConsole, text: str, timeout: float = 30.0) -> str:
    """Waits until TEXT is on the console's screen, failing the test with
    the screen when it does not appear."""
    try:
        return console.wait_for_text(text, timeout)
    except HarnessError as error:
        pytest.fail(str(error), pytrace=False)
