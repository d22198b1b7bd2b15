"""@ list files: one file specification per line, ANSI, UTF-16 with a
byte-order mark (FF FE), UTF-8 with its mark (EF BB BF) or without it when
every byte is UTF-8, CR LF, LF or CR line ends, one pair of surrounding quotes removed, at most 517 characters a line;
a Ctrl-Z only as the very last byte; console input through @CON."""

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


# ---------------------------------------------------------------------------
# Ctrl-Z bytes and the UTF-8 mark: a line is taken only as it was written


def gone_exactly(tree, trash, work_dir, made: dict, deleted) -> None:
    """Exactly the deleted names are gone and in the trash, each with its
    content; everything else made is still there, whole."""
    expected = {name: content for name, content in made.items() if name not in deleted}
    assert tree.snapshot() == expected
    assert {entry.original_path: entry.content for entry in trash.entries()} == \
        {str(work_dir / name): made[name] for name in deleted}


def utf16_list(text: str) -> bytes:
    return b"\xff\xfe" + text.encode("utf-16-le")


# A file named report beside the named report<1A>.old (which Linux may
# hold too): the runtime's text mode read the line as report.
CTRL_Z_FILES = {"report": b"victim: report", "report.old": b"victim: report.old",
                "report\x1a.old": b"victim: the name as written", "first": b"first",
                "other": b"other"}

# (list content, the deleted names, the line of the list-file error or None)
CTRL_Z_CASES = {
    "inside-the-first-line": (b"report\x1a.old\r\nother\r\n", [], 1),
    "inside-a-later-line": (b"first\r\nreport\x1a.old\r\nother\r\n", ["first"], 2),
    "ending-a-line": (b"first\nreport\x1a\nother\n", ["first"], 2),
    "starting-a-line": (b"first\r\n\x1areport\r\nother\r\n", ["first"], 2),
    "before-the-last-line-end": (b"first\r\n\x1a\r\n", ["first"], 2),
    "two-at-the-end": (b"first\r\n\x1a\x1a", ["first"], 2),
    "inside-a-utf16-line": (utf16_list("first\r\nreport\x1a.old\r\nother\r\n"), ["first"], 2),
    "inside-a-utf8-line": (b"\xef\xbb\xbffirst\r\nreport\x1a.old\r\nother\r\n", ["first"], 2),
    "after-the-last-line-end": (b"first\r\nother\r\n\x1a", ["first", "other"], None),
    "ending-the-last-line": (b"first\r\nother\x1a", ["first", "other"], None),
    "after-the-last-utf16-line-end": (utf16_list("first\r\nother\r\n\x1a"), ["first", "other"],
                                      None),
    "ending-the-last-utf16-line": (utf16_list("first\nother\x1a"), ["first", "other"], None),
    "ending-a-utf8-file": (b"\xef\xbb\xbffirst\r\nother\r\n\x1a", ["first", "other"], None),
    "alone": (b"\x1a", [], None),
}


@pytest.mark.parametrize("content, deleted, error_line", CTRL_Z_CASES.values(),
                         ids=CTRL_Z_CASES.keys())
def test_a_ctrl_z_never_ends_a_line_or_the_file(run, tree, trash, work_dir, content, deleted,
                                                 error_line):
    made = dict(CTRL_Z_FILES, **{"list.txt": content})
    tree.make(made)
    result = run(["@list.txt"])
    shown = ["Deleted   " + name for name in deleted]
    if error_line is None:
        # A single Ctrl-Z as the very last byte is the old end-of-file mark.
        summary = "1 file deleted." if len(deleted) == 1 else f"{len(deleted)} files deleted."
        assert (result.status, result.stderr) == (0, b""), result.describe()
        assert result.stdout == out(*shown, summary)
    else:
        # The line is refused as it stands; nothing after it is read.
        assert result.status == 1, result.describe()
        assert result.stderr == out(f'List File error. - "list.txt" ({error_line})')
        assert result.stdout == out(*shown)
    gone_exactly(tree, trash, work_dir, made, deleted)


@pytest.mark.parametrize("locale", ["C.UTF-8", "ja_JP.UTF-8"], ids=["cp1252", "cp932"])
def test_a_list_file_with_the_utf8_mark_is_read_as_utf8(run, tree, trash, work_dir, locale):
    made = {"é.txt": b"e acute", "日本.txt": b"nihon",
            # What reading the bytes as ANSI text would name, with the mark
            # part of the first name or not; and names that differ a little.
            "\ufeffé.txt": b"victim: the mark joined", "ï»¿Ã©.txt": b"victim: ANSI with the mark",
            "Ã©.txt": b"victim: ANSI", "e.txt": b"victim: plain e", "日本.txt.bak": b"victim: bak",
            "list.txt": b"\xef\xbb\xbf" + "é.txt\r\n日本.txt\n".encode("utf-8")}
    tree.make(made)
    result = run(["-w", "@list.txt"], env={"LC_ALL": locale})
    assert (result.status, result.stderr) == (0, b""), result.describe()
    assert result.stdout == b"\xff\xfe" + "".join(
        line + "\r\n" for line in ["Deleted   é.txt", "Deleted   日本.txt", "2 files deleted."]
    ).encode("utf-16-le")
    gone_exactly(tree, trash, work_dir, made, ["é.txt", "日本.txt"])


def test_utf8_without_the_mark_is_read_as_utf8(run, tree, trash, work_dir):
    # A list whose bytes are all UTF-8, with a character above ASCII, is
    # UTF-8 (what find and Notepad write); the ANSI reading names a victim.
    made = {"é.txt": b"the UTF-8 reading", "Ã©.txt": b"victim: the ANSI reading",
            "list.txt": "é.txt\r\n".encode("utf-8")}
    tree.make(made)
    result = run(["@list.txt"])
    assert (result.status, result.stderr) == (0, b""), result.describe()
    assert result.stdout == out("Deleted   é.txt", "1 file deleted.", encoding="cp1252")
    gone_exactly(tree, trash, work_dir, made, ["é.txt"])


# Bytes that form no character in UTF-8, each in the second line of a list
# that starts with the mark.
BROKEN_UTF8 = {
    "overlong-two-bytes": b"bad\xc0\xae.txt\r\n",
    "overlong-three-bytes": b"bad\xe0\x80\xae.txt\r\n",
    "encoded-surrogate": b"bad\xed\xa0\x80.txt\r\n",
    "encoded-surrogate-pair": b"bad\xed\xa0\xbd\xed\xb8\x80.txt\r\n",
    "above-u10ffff": b"bad\xf4\x90\x80\x80.txt\r\n",
    "lone-continuation-byte": b"bad\x80.txt\r\n",
    "cut-by-the-line-end": b"bad\xe6\x97\r\n",
    "cut-by-the-end-of-the-file": b"bad\xe6\x97",
    "cut-by-a-last-ctrl-z": b"bad\xe6\x97\x1a",
    "second-mark": b"\xef\xbb\xbfbad.txt\r\n",
}


@pytest.mark.parametrize("line", BROKEN_UTF8.values(), ids=BROKEN_UTF8.keys())
def test_a_utf8_line_that_forms_no_character_stops_the_run(run, tree, trash, work_dir, line):
    # "?" would be a wildcard that matches the victims beside the named file.
    made = {"first.txt": b"first", "bad.txt": b"victim", "badx.txt": b"victim",
            "bad..txt": b"victim", "bad": b"victim", "badx": b"victim", "after.txt": b"victim",
            "list.txt": b"\xef\xbb\xbffirst.txt\r\n" + line + b"after.txt\r\n"}
    tree.make(made)
    result = run(["@list.txt"])
    assert result.status == 1, result.describe()
    assert result.stderr == out('List File error. - "list.txt" (2)')
    assert result.stdout == out("Deleted   first.txt")
    gone_exactly(tree, trash, work_dir, made, ["first.txt"])


def test_a_four_byte_utf8_character_is_one_name_character(run, tree, trash, work_dir):
    made = {"\U0001f600.txt": b"emoji", "\U0001f601.txt": b"victim", "?.txt": b"victim",
            "list.txt": b"\xef\xbb\xbf\xf0\x9f\x98\x80.txt"}
    tree.make(made)
    result = run(["-w", "@list.txt"])
    assert (result.status, result.stderr) == (0, b""), result.describe()
    assert result.stdout == b"\xff\xfe" + "Deleted   \U0001f600.txt\r\n1 file deleted.\r\n".encode(
        "utf-16-le", errors="surrogatepass")
    gone_exactly(tree, trash, work_dir, made, ["\U0001f600.txt"])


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
