"""@ list files: one file specification per line, ANSI or UTF-16 with a
byte-order mark, CR LF or LF line ends, one pair of surrounding quotes
removed, at most 517 characters a line; console input through @CON."""

import subprocess
import time

import pytest

from helpers import File, console_command, console_status, console_wait_text


def out(*lines: str, encoding: str = "ascii") -> bytes:
    return "".join(line + "\r\n" for line in lines).encode(encoding)


THREE_LINES = ["a.txt", "", '"b c.txt"']


def encoded(lines, form):
    if form == "ansi-lf":
        return "".join(line + "\n" for line in lines).encode("cp1252")
    if form == "ansi-crlf":
        return "".join(line + "\r\n" for line in lines).encode("cp1252")
    if form == "utf16-crlf":
        return b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le")
    if form == "utf16-lf-no-final":
        return b"\xff\xfe" + "\n".join(lines).encode("utf-16-le")
    raise ValueError(form)


@pytest.mark.parametrize("form", ["ansi-lf", "ansi-crlf", "utf16-crlf", "utf16-lf-no-final"])
def test_three_line_file_in_every_encoding(run, tree, trash, work_dir, form):
    tree.make({"a.txt": b"a", "b c.txt": b"bc", "c.txt": b"c",
               "list.txt": encoded(THREE_LINES, form)})
    result = run(["@list.txt"])
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == out("Deleted   a.txt", "Deleted   b c.txt", "2 files deleted.")
    assert sorted(tree.snapshot()) == ["c.txt", "list.txt"]


def test_lines_are_never_options_or_list_files(run, tree):
    tree.make({"-d": b"1", "@x": b"2", "x": b"4",
               "list.txt": b"-d\n@x\n"})
    result = run(["@list.txt"])
    assert result.stdout == out("Deleted   -d", "Deleted   @x", "2 files deleted.")
    assert sorted(tree.snapshot()) == ["list.txt", "x"]


def test_names_are_relative_to_the_current_directory(run, tree, work_dir):
    tree.make({"lists/names.txt": b"here.txt\n", "here.txt": b"h", "lists/here.txt": b"l"})
    result = run(["@lists\\names.txt"])
    assert result.stdout == out("Deleted   here.txt", "1 file deleted.")
    assert sorted(tree.snapshot()) == ["lists", "lists/here.txt", "lists/names.txt"]


@pytest.mark.parametrize("line", ['""', '"'])
def test_a_line_that_strips_to_nothing_is_denied(run, tree, line):
    tree.make({"list.txt": (line + "\n").encode()})
    result = run(["@list.txt"])
    assert result.stdout == out(" - Access denied", "0 files deleted.")
    assert result.status == 0


def test_quotes_inside_a_line_stay(run, tree):
    tree.make({'list.txt': b'"a"b"\n"only-open\n'})
    result = run(["@list.txt"])
    # '"a"b"' loses its outer pair and names a"b, which Windows cannot hold.
    assert result.stdout == out("0 files deleted.")


@pytest.mark.parametrize("final_lf", [True, False])
def test_a_line_of_517_characters_is_read_whole(run, tree, final_lf):
    long_line = "x" * 517
    tree.make({"list.txt": (long_line + ("\n" if final_lf else "")).encode(),
               "x": b"not named"})
    result = run(["@list.txt"])
    # The name is read whole; a specification that long cannot be resolved.
    assert result.stdout == out(long_line + " - Access denied", "0 files deleted.")
    assert (result.status, result.stderr) == (0, b"")


@pytest.mark.parametrize("content, line_number", [
    (b"a.txt\n" + b"y" * 518 + b"\n", 2),
    (b"a.txt\n" + b"y" * 518, 2),
    (b"y" * 600 + b"\nb.txt\n", 1),
    (b"\xff\xfe" + ("a.txt\r\n" + "z" * 518 + "\r\n").encode("utf-16-le"), 2),
])
def test_a_line_that_does_not_fit_ends_the_run(run, tree, content, line_number):
    tree.make({"list.txt": content, "a.txt": b"a", "b.txt": b"b"})
    result = run(["@list.txt", "b.txt"])
    assert result.status == 1
    assert result.stderr == out(f'List File error. - "list.txt" ({line_number})')
    # Lines before the long one are done; nothing after it, and no summary.
    expected_stdout = out("Deleted   a.txt") if line_number == 2 else b""
    assert result.stdout == expected_stdout
    assert "b.txt" in tree.snapshot()


def test_missing_list_file_is_reported_and_the_run_goes_on(run, tree):
    tree.make({"a.txt": b"a"})
    result = run(["@nope.txt", "a.txt", "@"])
    assert result.status == 0
    assert result.stderr == out('List File error. - "nope.txt"', 'List File error. - ""')
    assert result.stdout == out("Deleted   a.txt", "1 file deleted.")


@pytest.mark.parametrize("content", [b"", b"\xff\xfe", b"\n\n\r\n", b"\xff\xfe\n\x00"])
def test_empty_list_files(run, tree, content):
    tree.make({"list.txt": content, "a.txt": b"a"})
    result = run(["@list.txt"])
    assert (result.status, result.stdout, result.stderr) == (0, out("0 files deleted."), b"")
    assert sorted(tree.snapshot()) == ["a.txt", "list.txt"]


def test_options_apply_to_list_lines(run, tree, trash):
    tree.make({"ro.txt": File(content=b"r", readonly=True), "d": {"in": b"i"},
               "list.txt": b"ro.txt\nd\n"})
    result = run(["@list.txt"])
    assert result.stdout == out("ro.txt - Access denied", "0 files deleted.")
    result = run(["-r", "-d", "@list.txt"])
    assert result.stdout == out("Deleted   ro.txt", "Deleted   d", "2 files/folders deleted.")
    assert sorted(tree.snapshot()) == ["list.txt"]


def test_japanese_names_from_a_code_page_932_file(run, tree):
    names = ["ファイル.txt", "表示.log"]
    tree.make({names[0]: b"1", names[1]: b"2", "keep.txt": b"k",
               "list.txt": "".join(n + "\r\n" for n in names).encode("cp932")})
    result = run(["@list.txt"], env={"LC_ALL": "ja_JP.UTF-8"})
    assert result.status == 0
    # Without a console the messages are English; the text is code page 932.
    assert result.stdout == out("Deleted   " + names[0], "Deleted   " + names[1],
                                "2 files deleted.", encoding="cp932")
    assert sorted(tree.snapshot()) == ["keep.txt", "list.txt"]


def wait_for_console_input_mode(pane, timeout=30.0):
    """Waits until Wine has taken the pane's terminal out of cooked mode;
    keys typed before that would be echoed and translated by the terminal
    itself instead of reaching the console."""
    tty = pane._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").stdout.decode().strip()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        settings = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True)
        if " -icanon" in settings.stdout and " -echo " in settings.stdout:
            return
        time.sleep(0.05)
    pytest.fail("the console never switched its terminal to raw input")


def test_console_input_through_con(console, tree, work_dir, varnek_exe, tool):
    # The terminal cannot deliver Ctrl+Z to Wine's console, so the keys are
    # written into the console input by a helper that shares the console.
    tree.make({"xyz": b"1", "other": b"2"})
    pane = console(width=60, height=12)
    keys = "xyz\\r\\x1a\\r"
    pane.start(["wine", str(tool("feed_console")), "2000", keys, str(varnek_exe), "@CON"],
               cwd=work_dir)
    assert console_status(pane) == 0
    lines = pane.screen_lines()
    assert "Deleted   xyz" in lines
    assert lines[-1] == "1 file deleted."
    assert sorted(tree.snapshot()) == ["other"]


def test_console_line_of_typed_keys(console, tree, work_dir, varnek_exe):
    tree.make({"xyz": b"1", "xy": b"2"})
    pane = console(width=60, height=12)
    pane.start(console_command(varnek_exe, ["@CON"]), cwd=work_dir)
    wait_for_console_input_mode(pane)
    pane.send_text("xyz")
    pane.send_keys("Enter")
    console_wait_text(pane, "Deleted   xyz")
    # The typed line named xyz alone; the program now waits for the next
    # line, and the pane is ended with the test.
    assert sorted(tree.snapshot()) == ["xy"]
