"""Fixtures of the end-to-end tests of VARNEK.EXE.

Run with Debian's pytest: /usr/bin/python3 -m pytest tests/e2e

Environment variables read:

* VARNEK_EXE: the program under test (default <repo>/build/default/varnek.exe);
* VARNEK_TOOLS_DIR: the helper programs (default <repo>/build/default/tests);
* VARNEK_TEST_WINEPREFIX: a Wine prefix to use and keep (default: a new
  temporary prefix, removed at the end of the session).

Fixtures, from the widest scope down:

* wine_prefix (session): the WinePrefix with a persistent wineserver.
* varnek_exe (session): path of the program; a test that uses it fails
  clearly when the program has not been built.
* tool (session): tool("name") is the path of tests/tools/name.cpp's
  program, failing clearly when it is missing.
* program_tables (session): the program's own tables (options, limits,
  the words of the plan and the record; see program_tables.py).
* work_dir: an empty folder per test, the default current directory.
* test_env: the environment of this test's Wine processes: the session's
  Wine settings, TZ=UTC, LC_ALL=C.UTF-8 (English messages, code pages
  1252/437, UTF-8 file names on the Linux side) and an XDG_DATA_HOME of its
  own, so every test has its own trash.
* run: run(args, ...) starts varnek.exe once and returns a RunResult; a
  crash, or status 1 with no output on either stream, fails the test.
* run_tool: run_tool(name, args, ...) starts a helper program.
* tree: builds file trees (tree.make) and reads them back (tree.snapshot,
  tree.attributes).
* trash: the Trash of this test's XDG_DATA_HOME.
* console: console(width=..., height=..., env=...) gives a TmuxConsole in a
  detached tmux pane; every console is killed after the test.
* records: the folder of the run records that the program keeps for -undo
  (%LOCALAPPDATA%\\VARNEK\\Runs of the session's prefix, which every test
  shares), emptied of them before and after the test.

helpers.console_command builds the argv that starts a program in a pane
(directly, or through spawn_shown with a show-window request), and
helpers.console_status / helpers.console_wait_text wait for a pane's
command to end or for a text on its screen, failing the test with the screen
when that does not happen.
"""

from __future__ import annotations

import itertools
import os
import shutil
import tempfile
from pathlib import Path
from typing import Iterable, Mapping, Optional, Sequence

import pytest

import helpers
import program_tables as tables_module
from helpers import (PROGRAM_STATUSES, HarnessError, RunResult, TmuxConsole, Trash, WinePrefix,
                     clear_records, crash_report, make_tree, make_writable, merge_env,
                     record_folder, run_windows_program, silent_start_report, snapshot)


@pytest.fixture(scope="session")
def wine_prefix():
    """The session's Wine prefix: $VARNEK_TEST_WINEPREFIX (kept afterwards)
    or a new temporary one (removed afterwards). It is created with
    wineboot -i once, and a persistent wineserver keeps it warm for the
    session; at the end that wineserver is ended with wineserver -k under
    the same WINEPREFIX (only if this session started it)."""
    given = os.environ.get("VARNEK_TEST_WINEPREFIX")
    if given:
        prefix = WinePrefix(Path(given))
        created = None
    else:
        created = Path(tempfile.mkdtemp(prefix="varnek-e2e-wine-"))
        prefix = WinePrefix(created)
    try:
        prefix.start()
    except (HarnessError, OSError) as error:
        prefix.stop()
        pytest.fail(f"cannot set up the Wine prefix {prefix.prefix}: {error}", pytrace=False)
    yield prefix
    prefix.stop()
    if created is not None:
        shutil.rmtree(created, ignore_errors=True)


@pytest.fixture(scope="session")
def varnek_exe() -> Path:
    """The program under test ($VARNEK_EXE or <repo>/build/default/varnek.exe)."""
    path = helpers.varnek_exe()
    if not path.is_file():
        pytest.fail(f"varnek.exe not found at {path} (build it, or set VARNEK_EXE)",
                    pytrace=False)
    return path


@pytest.fixture(scope="session")
def tool():
    """tool(name) -> path of the helper program name.exe in the tools folder
    ($VARNEK_TOOLS_DIR or <repo>/build/default/tests)."""

    def find(name: str) -> Path:
        path = helpers.tool_path(name)
        if not path.is_file():
            pytest.fail(f"helper program {name}.exe not found in {path.parent} "
                        "(build the tests, or set VARNEK_TOOLS_DIR)", pytrace=False)
        return path

    return find


@pytest.fixture(scope="session")
def program_tables(wine_prefix, varnek_exe, tool) -> tables_module.ProgramTables:
    """The options, limits and file words of the built program, read from it
    once per session."""
    try:
        return tables_module.load(varnek_exe, tool("program_tables"), wine_prefix.env())
    except (tables_module.TablesError, OSError, UnicodeDecodeError) as error:
        pytest.fail(f"the program's tables could not be read: {error}", pytrace=False)


@pytest.fixture
def work_dir(tmp_path) -> Path:
    """An empty folder of this test, the default current directory of runs."""
    folder = tmp_path / "work"
    folder.mkdir()
    yield folder
    make_writable(tmp_path)


@pytest.fixture
def test_env(wine_prefix, tmp_path) -> dict:
    """The environment of this test's Wine processes. TZ=UTC, LC_ALL=C.UTF-8
    and XDG_DATA_HOME=<tmp>/xdg (the test's own trash) can be changed per
    run through the env argument of run, run_tool and console.

    C.UTF-8 gives what the plain C locale gives (English messages, ANSI code
    page 1252, OEM code page 437, UI language 0x409), and in addition Wine
    reads and writes Linux file names and arguments as UTF-8; under plain C
    it cuts every non-ASCII byte down to 7 bits."""
    data_home = tmp_path / "xdg"
    data_home.mkdir(exist_ok=True)
    env = wine_prefix.env()
    env.update({"TZ": "UTC", "LC_ALL": "C.UTF-8", "XDG_DATA_HOME": str(data_home)})
    return env


def _fail_on_silent_start(result: RunResult, program: str, stdout_path, stderr_path) -> None:
    """Fails the test when the run ended with status 1 and wrote nothing on
    either stream, where both streams can be read back (a pipe, or a file
    that holds what was written; not the null device). It is never run
    again: a start that another run would mend is exactly what a user's
    script would meet."""
    seen = all(path is None or Path(path).is_file() for path in (stdout_path, stderr_path))
    report = silent_start_report(result, program) if seen else None
    if report is not None:
        pytest.fail(report, pytrace=False)


def _fail_on_crash(result: RunResult, allowed: Iterable[int]) -> None:
    report = crash_report(result, allowed)
    if report is not None:
        pytest.fail(report, pytrace=False)


@pytest.fixture
def run(varnek_exe, test_env, work_dir):
    """run(args, cwd=work_dir, env=None, stdin=None, stdout_path=None,
    append=False, stderr_path=None, stderr_append=False, timeout=60,
    allowed=(0, 1, 255)) -> RunResult.

    Runs `wine varnek.exe ARGS` and returns its raw stdout and stderr bytes
    and its exit status. env: changes to test_env (None removes a variable).
    stdin: bytes through a pipe, or None for the null device. stdout_path:
    standard output goes to that file, new or emptied, or with append=True
    opened at its end as cmd's '>>' does; the result's stdout is then the
    file's whole content. stderr_path/stderr_append likewise. Without a path
    the stream is a pipe. A status outside ALLOWED (by default the program's
    own 0, 1 and 255) fails the test as a crash, with Wine's dump shown.
    Status 1 with nothing on either stream fails the test too: the program
    always says why it ends with status 1, so that is a start of Wine that
    did not reach it. No run is ever made twice."""

    def run_program(args: Sequence[str], cwd=None, env: Optional[Mapping] = None,
                    stdin: Optional[bytes] = None, stdout_path=None, append: bool = False,
                    stderr_path=None, stderr_append: bool = False, timeout: float = 60.0,
                    allowed: Iterable[int] = PROGRAM_STATUSES) -> RunResult:
        try:
            result = run_windows_program(
                varnek_exe, list(args), env=merge_env(test_env, env),
                cwd=cwd if cwd is not None else work_dir, stdin=stdin,
                stdout_path=stdout_path, append=append, stderr_path=stderr_path,
                stderr_append=stderr_append, timeout=timeout)
        except HarnessError as error:
            pytest.fail(str(error), pytrace=False)
        _fail_on_silent_start(result, "varnek.exe", stdout_path, stderr_path)
        _fail_on_crash(result, allowed)
        return result

    return run_program


@pytest.fixture
def run_tool(tool, test_env, work_dir):
    """run_tool(name, args, cwd=work_dir, env=None, stdin=None,
    stdout_path=None, append=False, timeout=60, allowed=(0,)) -> RunResult.

    Runs the helper program name.exe once, like run does; a status outside
    ALLOWED, or status 1 with no output, fails the test with the helper's
    output."""

    def run_helper(name: str, args: Sequence[str] = (), cwd=None,
                   env: Optional[Mapping] = None, stdin: Optional[bytes] = None,
                   stdout_path=None, append: bool = False, timeout: float = 60.0,
                   allowed: Iterable[int] = (0,)) -> RunResult:
        try:
            result = run_windows_program(
                tool(name), [str(arg) for arg in args], env=merge_env(test_env, env),
                cwd=cwd if cwd is not None else work_dir, stdin=stdin,
                stdout_path=stdout_path, append=append, timeout=timeout)
        except HarnessError as error:
            pytest.fail(str(error), pytrace=False)
        _fail_on_silent_start(result, f"{name}.exe", stdout_path, None)
        _fail_on_crash(result, allowed)
        return result

    return run_helper


class TreeBuilder:
    """Makes test trees and reads them back.

    make(description, root=work_dir): see helpers.make_tree for the compact
    description (bytes/str content, int size, dict folder, File/Dir with
    mtime, readonly, hidden, system). snapshot(root=work_dir): relative path
    -> bytes or helpers.DIR. attributes(path): the attribute word that
    Windows reports (through the set_attributes helper)."""

    def __init__(self, run_tool, default_root: Path):
        self._run_tool = run_tool
        self.root = default_root

    def _set_attributes(self, words: Sequence[str], paths: Sequence[Path]) -> None:
        self._run_tool("set_attributes", [*words, *[str(path) for path in paths]])

    def make(self, description: Mapping, root=None) -> Path:
        return make_tree(root if root is not None else self.root, description,
                         self._set_attributes)

    def snapshot(self, root=None) -> dict:
        return snapshot(root if root is not None else self.root)

    def attributes(self, path) -> int:
        result = self._run_tool("set_attributes", [str(path)])
        return int(helpers.lines_of(result.stdout)[0], 16)


@pytest.fixture
def tree(run_tool, work_dir) -> TreeBuilder:
    """A TreeBuilder whose default root is work_dir."""
    return TreeBuilder(run_tool, work_dir)


@pytest.fixture
def trash(test_env) -> Trash:
    """The trash of this test (Trash of its XDG_DATA_HOME)."""
    return Trash(test_env["XDG_DATA_HOME"])


@pytest.fixture
def records(test_env) -> Path:
    """The folder of the run records, emptied before and after the test."""
    try:
        folder = record_folder(test_env)
    except HarnessError as error:
        pytest.fail(str(error), pytrace=False)
    clear_records(folder)
    yield folder
    clear_records(folder)


_console_numbers = itertools.count(1)


@pytest.fixture
def console(test_env, tmp_path):
    """console(width=100, height=30, env=None) -> TmuxConsole.

    Each console has a private tmux server (socket name unique to this
    process and test) whose environment is test_env with the changes in env
    (for example {"LC_ALL": "ja_JP.UTF-8"} for a Japanese console). Start
    the command with .start(argv, cwd=..., stdin_path=..., stdout_path=...,
    stderr_path=...); helpers.console_command builds the argv for a program,
    optionally started through spawn_shown. All consoles of the test are
    killed afterwards."""
    made = []

    def make_console(width: int = 100, height: int = 30,
                     env: Optional[Mapping] = None) -> TmuxConsole:
        number = next(_console_numbers)
        name = f"varnek-e2e-{os.getpid()}-{number}"
        folder = tmp_path / f"console-{number}"
        created = TmuxConsole(name, folder, merge_env(test_env, env), width, height)
        made.append(created)
        return created

    yield make_console
    for created in made:
        created.kill()
