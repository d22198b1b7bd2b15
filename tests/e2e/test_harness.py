"""Checks of the end-to-end harness itself, so that a broken fixture shows
up here rather than as puzzling failures of the program's tests. None of
these start varnek.exe."""

import os
import select
import shutil
import signal
import subprocess
from datetime import datetime, timezone

import pytest

from helpers import (DIR, Dir, File, RunResult, Trash, console_command, console_status,
                     console_wait_text, crash_report, lines_of, make_writable, parse_trashinfo,
                     pattern_bytes, silent_start_report, snapshot, windows_path)

ATTR_READONLY = 0x01
ATTR_HIDDEN = 0x02
ATTR_SYSTEM = 0x04
ATTR_DIRECTORY = 0x10


def probe_facts(text: str) -> dict:
    """The name=value lines of console_probe's info report."""
    facts = {}
    for line in text.replace("\r\n", "\n").split("\n"):
        name, sep, value = line.strip().partition("=")
        if sep:
            facts[name] = value
    return facts


# --- tree builder -----------------------------------------------------------


def test_tree_attributes_are_seen_by_windows(tree, work_dir):
    tree.make({
        "plain.txt": b"p",
        "hidden.txt": File(content=b"h", hidden=True),
        "system.txt": File(content=b"s", system=True),
        "both.txt": File(content=b"b", hidden=True, system=True),
        "readonly.txt": File(content=b"r", readonly=True),
        ".dotted": b"d",
        "secret": Dir(hidden=True, children={"inner.txt": b"i"}),
        "locked": Dir(readonly=True, children={"kept.txt": b"k"}),
    })
    expected = {
        "plain.txt": 0,
        "hidden.txt": ATTR_HIDDEN,
        "system.txt": ATTR_SYSTEM,
        "both.txt": ATTR_HIDDEN | ATTR_SYSTEM,
        "readonly.txt": ATTR_READONLY,
        ".dotted": ATTR_HIDDEN,
        "secret": ATTR_DIRECTORY | ATTR_HIDDEN,
        "secret/inner.txt": 0,
        "locked": ATTR_DIRECTORY | ATTR_READONLY,
        "locked/kept.txt": 0,
    }
    mask = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY
    seen = {name: tree.attributes(work_dir / name) & mask for name in expected}
    assert seen == expected


def test_tree_contents_sizes_and_times(tree, work_dir):
    when = datetime(2001, 2, 3, 4, 5, 6, 789000, tzinfo=timezone.utc)
    ns = 981173106_123456700
    tree.make({
        "a/b/deep.bin": File(size=40, mtime=ns),
        "a/text.txt": "größe",
        "a/empty": {},
        "dated": Dir(mtime=when, children={"x.txt": File(content=b"x", mtime=when)}),
    })
    assert tree.snapshot() == {
        "a": DIR,
        "a/b": DIR,
        "a/b/deep.bin": pattern_bytes(40),
        "a/empty": DIR,
        "a/text.txt": "größe".encode("utf-8"),
        "dated": DIR,
        "dated/x.txt": b"x",
    }
    assert os.stat(work_dir / "a/b/deep.bin").st_mtime_ns == ns
    when_ns = int(when.timestamp()) * 1_000_000_000 + 789_000_000
    # The folder keeps its time although a child was created in it.
    assert os.stat(work_dir / "dated").st_mtime_ns == when_ns
    assert os.stat(work_dir / "dated/x.txt").st_mtime_ns == when_ns


def test_tree_non_ascii_names_reach_windows(tree, run_tool, work_dir):
    # The name passes from Linux to Windows and back unchanged: Windows
    # finds the file under the name it was given on the command line.
    tree.make({"äöü-日本.txt": b"x", "plain.txt": File(content=b"p", hidden=True)})
    assert tree.attributes(work_dir / "äöü-日本.txt") & ATTR_HIDDEN == 0
    assert tree.snapshot() == {"äöü-日本.txt": b"x", "plain.txt": b"p"}
    echoed = run_tool("console_probe", ["say:äöü"]).stdout
    assert echoed == "äöü\r\n".encode("cp1252")


def test_tree_clean_up_never_follows_links(tmp_path):
    # What the fixtures do to a test's folders afterwards (make_writable,
    # then shutil.rmtree) removes links, not what they point to.
    outside = tmp_path / "outside"
    (outside / "deep").mkdir(parents=True)
    (outside / "kept.txt").write_bytes(b"k")
    (outside / "deep" / "more.txt").write_bytes(b"m")
    os.chmod(outside / "kept.txt", 0o444)
    top = tmp_path / "top"
    (top / "sub").mkdir(parents=True)
    (top / "sub" / "plain.txt").write_bytes(b"p")
    for name, target in [("to_file", "../outside/kept.txt"), ("to_folder", "../outside"),
                         ("here", "."), ("sub/up", ".."), ("sub/far", "../../outside/deep")]:
        os.symlink(target, top / name)
    make_writable(top)
    shutil.rmtree(top)
    assert not top.exists() and not os.path.lexists(top)
    assert snapshot(outside) == {"deep": DIR, "deep/more.txt": b"m", "kept.txt": b"k"}
    assert os.stat(outside / "kept.txt").st_mode & 0o777 == 0o444


# --- trash reader -------------------------------------------------------------


def test_trashinfo_path_is_percent_decoded():
    values = parse_trashinfo(
        "[Trash Info]\nPath=/tmp/w/a%20b%25c%C3%BC%E6%97%A5.txt\n"
        "DeletionDate=2024-05-06T07:08:09\n")
    assert values == {"Path": "/tmp/w/a b%cü日.txt", "DeletionDate": "2024-05-06T07:08:09"}


def test_trash_reader_lists_files_and_folders(tmp_path):
    root = tmp_path / "data" / "Trash"
    (root / "files" / "folder").mkdir(parents=True)
    (root / "info").mkdir()
    (root / "files" / "one.txt").write_bytes(b"1")
    (root / "files" / "one.txt-1a2b3c4d").write_bytes(b"2")
    (root / "files" / "folder" / "in.txt").write_bytes(b"3")
    (root / "info" / "one.txt.trashinfo").write_text(
        "[Trash Info]\nPath=/w/one.txt\nDeletionDate=2024-01-01T00:00:00\n")
    (root / "info" / "one.txt-1a2b3c4d.trashinfo").write_text(
        "[Trash Info]\nPath=/w/sub/one.txt\nDeletionDate=2024-01-01T00:00:01\n")
    (root / "info" / "folder.trashinfo").write_text(
        "[Trash Info]\nPath=/w/my%20folder\nDeletionDate=2024-01-01T00:00:02\n")
    trash = Trash(tmp_path / "data")
    entries = trash.entries()
    assert [(e.original_path, e.name, e.content) for e in entries] == [
        ("/w/my folder", "folder", {"in.txt": b"3"}),
        ("/w/one.txt", "one.txt", b"1"),
        ("/w/sub/one.txt", "one.txt-1a2b3c4d", b"2"),
    ]
    assert trash.original_paths() == ["/w/my folder", "/w/one.txt", "/w/sub/one.txt"]
    assert not trash.is_empty()
    assert Trash(tmp_path / "nothing").is_empty()


# --- running Windows programs ---------------------------------------------------


def test_run_tool_returns_status_and_output(run_tool):
    result = run_tool("console_probe", ["say:hello", "exit:1"], allowed=(1,))
    assert result.status == 1
    assert result.stdout == b"hello\r\n"
    # Without a terminal the program has no console and its streams are pipes.
    facts = probe_facts(run_tool("console_probe", ["info"]).stdout.decode("ascii"))
    assert (facts["stdin"], facts["stdout"], facts["stderr"]) == ("char", "pipe", "pipe")
    assert facts["console_output_cp"] == "0"
    assert facts["startup_flags"] == "0x0"


def test_wine_starts_through_its_preloader(test_env, work_dir):
    # Debian's wine64 hands the start over to wine64-preloader, which
    # reserves the addresses that Windows programs expect (the shared user
    # data page at 0x7ffe0000 among them) before anything else is placed;
    # when the preloader is missing it starts without it, and now and then
    # the loader's heap then lies on that page and Wine ends with status 1
    # before the program runs. Once the program runs, the process image is
    # the preloader's.
    process = subprocess.Popen(["wine", "cmd"], cwd=work_dir, env=test_env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        ready, _, _ = select.select([process.stdout], [], [], 60)
        assert ready, "wine cmd wrote nothing within 60 s"
        first = os.read(process.stdout.fileno(), 4096)
        image = os.readlink(f"/proc/{process.pid}/exe")
        out, err = process.communicate(b"exit\r\n", timeout=60)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    assert first.startswith(b"Microsoft Windows"), (first, out, err)
    # Debian's wine64-preloader is a link to wine64-preloader.static.
    assert os.path.basename(image).startswith("wine64-preloader"), image
    assert process.returncode == 0, (first, out, err)


def test_silent_start_report_names_the_failure():
    silent = RunResult(args=["a.txt"], status=1, stdout=b"", stderr=b"")
    report = silent_start_report(silent, "varnek.exe")
    assert "varnek.exe ['a.txt'] ended with status 1 and no output on either stream" in report
    assert ("a start of Wine that ends with status 1 and no output is the failure this test "
            "guards against") in report
    for result in (RunResult(["a.txt"], 1, b"", b"Invalid parameter.: -x\r\n"),
                   RunResult(["a.txt"], 1, b" VARNEK.EXE", b""),
                   RunResult(["a.txt"], 0, b"", b""),
                   RunResult(["a.txt"], 255, b"", b"")):
        assert silent_start_report(result, "varnek.exe") is None


def test_crash_report_flags_foreign_statuses():
    crashed = RunResult(args=["x"], status=5, stdout=b"", stderr=b"Unhandled exception")
    assert "status 5" in crash_report(crashed)
    assert "Unhandled exception" in crash_report(crashed)
    for status in (0, 1, 255):
        assert crash_report(RunResult(["x"], status, b"", b"")) is None


def test_stdout_file_new_and_appended(run_tool, work_dir):
    target = work_dir / "out.txt"
    target.write_bytes(b"old content\r\n")
    new = run_tool("console_probe", ["say:first"], stdout_path=target)
    assert new.stdout == b"first\r\n"
    appended = run_tool("console_probe", ["say:second", "info"], stdout_path=target, append=True)
    assert appended.stdout.startswith(b"first\r\nsecond\r\n")
    assert probe_facts(appended.stdout.decode("ascii"))["stdout"] == "disk"


def test_locale_and_time_zone_reach_the_program(run_tool):
    facts = probe_facts(run_tool("console_probe", ["info"],
                                 env={"LC_ALL": "ja_JP.UTF-8"}).stdout.decode("ascii"))
    assert (facts["acp"], facts["oemcp"], facts["ui_language"]) == ("932", "932", "0x0411")
    facts = probe_facts(run_tool("console_probe", ["info"]).stdout.decode("ascii"))
    assert (facts["acp"], facts["oemcp"], facts["ui_language"]) == ("1252", "437", "0x0409")


def test_set_attributes_reports_failure(run_tool, work_dir):
    result = run_tool("set_attributes", [str(work_dir / "missing")], allowed=(1,))
    assert b"missing" in result.stderr


def test_dump_strings_on_a_file_without_string_tables(run_tool, tool):
    result = run_tool("dump_strings", [str(tool("console_probe")), "2000", "2001"])
    assert lines_of(result.stdout) == [
        "2000 1033 noblock", "2000 1041 noblock", "2001 1033 noblock", "2001 1041 noblock"]
    missing = run_tool("dump_strings", ["/nonexistent/x.exe"], allowed=(1,))
    assert missing.stdout == b""


# --- consoles in tmux -------------------------------------------------------------


def test_console_shows_program_output_and_status(console, tool, work_dir):
    pane = console(width=90, height=25)
    pane.start(console_command(tool("console_probe"), ["info", "say:visible text", "exit:1"]),
               cwd=work_dir)
    assert console_status(pane, allowed=(1,)) == 1
    facts = probe_facts(pane.screen())
    assert (facts["stdin"], facts["stdout"], facts["stderr"]) == ("console",) * 3
    assert facts["width"] == "90"
    assert facts["startup_flags"] == "0x0"
    assert "visible text" in pane.screen_lines()


def test_console_delivers_keys(console, tool, work_dir):
    pane = console()
    pane.start(console_command(tool("console_probe"), ["say:ready", "key"]), cwd=work_dir)
    console_wait_text(pane, "ready")
    assert not pane.has_ended()
    pane.send_keys("x")
    assert console_status(pane, allowed=(0,)) == 0
    assert "key vk=0x58 char=0x0078" in pane.screen_lines()


def test_console_in_japanese(console, tool, work_dir):
    pane = console(env={"LC_ALL": "ja_JP.UTF-8"})
    pane.start(console_command(tool("console_probe"), ["info", "say:ファイル名が指定されていません."]),
               cwd=work_dir)
    console_status(pane, allowed=(0,))
    facts = probe_facts(pane.screen())
    assert (facts["acp"], facts["oemcp"], facts["console_output_cp"]) == ("932",) * 3
    assert "ファイル名が指定されていません." in pane.screen_lines()


@pytest.mark.parametrize("options, flags, show", [
    ([], "0x1", "1"),
    (["-show:0"], "0x1", "0"),
    (["-show:3"], "0x1", "3"),
    (["-noshow"], "0x0", None),
])
def test_spawn_shown_passes_the_show_request(console, tool, work_dir, options, flags, show):
    pane = console()
    pane.start(console_command(tool("console_probe"), ["info", "exit:1"],
                               spawner=tool("spawn_shown"), spawner_options=options),
               cwd=work_dir)
    # The helper hands the child's exit status back.
    assert console_status(pane, allowed=(1,)) == 1
    facts = probe_facts(pane.screen())
    assert facts["startup_flags"] == flags
    if show is not None:
        assert facts["show_window"] == show
    assert (facts["stdin"], facts["stdout"], facts["stderr"]) == ("console",) * 3


def test_spawn_shown_child_inherits_redirections(console, tool, work_dir):
    out = work_dir / "out.txt"
    keys = work_dir / "keys.txt"
    keys.write_bytes(b"typed\n")
    pane = console()
    pane.start(console_command(tool("console_probe"), ["info", "key"],
                               spawner=tool("spawn_shown")),
               cwd=work_dir, stdout_path=out, stdin_path=keys)
    console_status(pane, allowed=(0,))
    text = out.read_bytes().decode("ascii")
    facts = probe_facts(text)
    assert (facts["stdin"], facts["stdout"], facts["stderr"]) == ("disk", "disk", "console")
    assert facts["startup_flags"] == "0x1"
    assert "key none" in text


def test_windows_path_form():
    assert windows_path("/tmp/a b/c.txt") == "Z:\\tmp\\a b\\c.txt"
