"""Names from other tools: @- reads the list from standard input as a list
file is read, -0 reads NUL-separated names (what find -print0 writes), a
list without a byte-order mark that is UTF-8 is read as UTF-8, a lone CR ends
a line; -utf8 makes redirected output UTF-8 with LF line ends; --help, --;
@CON ended by Ctrl+D in a Linux terminal."""

import subprocess

import pytest

from helpers import console_command, console_status, console_wait_text
from test_list_file import gone_exactly, wait_for_console_input_mode
from test_usage import JAPANESE, JAPANESE_ENV, whole_screen

WITH_E = (0, 1, 255, 2, 3)


def crlf(*lines: str, encoding: str = "cp1252") -> bytes:
    return "".join(line + "\r\n" for line in lines).encode(encoding)


def lf(*lines: str) -> bytes:
    return "".join(line + "\n" for line in lines).encode("utf-8")


# Names as a Linux folder holds them, and victims that a name cut at a space
# or a newline, or read in the wrong encoding, would name instead.
FOLDER = {"a b.o": b"space", "café.o": b"e acute", "Ωmega.o": b"omega", "日記.o": b"diary",
          "a": b"victim: a", "b.o": b"victim: b.o", "cafÃ©.o": b"victim: ANSI reading",
          "Omega.o": b"victim: best fit", "caf.o": b"victim: cut", "keep.o": b"victim: unnamed"}
NAMED = ["a b.o", "café.o", "Ωmega.o", "日記.o"]


@pytest.mark.parametrize("form", ["nul-from-stdin", "nul-file", "lines-from-stdin", "lines-file"])
def test_names_from_find_in_every_form(run, tree, trash, work_dir, form):
    made = dict(FOLDER)
    nul = form.startswith("nul")
    data = b"".join(("./" + name).encode("utf-8") + b"\0" for name in NAMED) if nul else \
        lf(*("./" + name for name in NAMED))
    from_stdin = form.endswith("stdin")
    if not from_stdin:
        made["list"] = data
    tree.make(made)
    args = (["-0"] if nul else []) + ["-utf8", "@-" if from_stdin else "@list"]
    result = run(args, stdin=data if from_stdin else None)
    assert (result.status, result.stderr) == (0, b""), result.describe()
    assert result.stdout == lf(*("Deleted   .\\" + name for name in NAMED), "4 files deleted.")
    gone_exactly(tree, trash, work_dir, made, NAMED)


def test_a_newline_in_a_nul_separated_name_stays_in_the_name(run, tree, trash, work_dir):
    # A name with a newline is no Windows name: it is refused whole, and the
    # names its two halves would make are left alone.
    made = {"new\nline.o": b"newline", "new": b"victim: first half",
            "line.o": b"victim: second half", "x y.o": b"space"}
    tree.make(made)
    result = run(["-0", "@-"], stdin=b"new\nline.o\0x y.o\0")
    assert result.status == 0, result.describe()
    assert result.stdout == crlf("new?line.o - Access denied", "Deleted   x y.o",
                                 "1 file deleted.")
    gone_exactly(tree, trash, work_dir, made, ["x y.o"])


# -0 takes every run of bytes between NULs as it stands: no quotes taken off,
# no line end, no Ctrl-Z rule, empty runs skipped; a UTF-16 list separates on
# U+0000. Each case: the data, the names deleted, the victims that a trimmed
# or cut name would take, and the status with -e.
NUL_CASES = {
    # A quote is no character of a Windows name: the name is refused whole.
    "quotes stay": (b'"q.o"\0', [], ["q.o"], 2),
    "a CR stays in the name": (b"r\r.o\0", [], ["r.o", "r"], 3),
    "a Ctrl-Z stays in the name": (b"z\x1a.o\0", [], ["z", "z.o"], 3),
    "empty runs and no final NUL": (b"\0\0p.o\0\0s.o", ["p.o", "s.o"], [], 0),
    "utf-16": (b"\xff\xfe" + "p.o\0日記.o\0".encode("utf-16-le"), ["p.o", "日記.o"], [], 0),
    "utf-8 mark": (b"\xef\xbb\xbf" + "café.o\0".encode("utf-8"), ["café.o"], ["cafÃ©.o"], 0),
    "ansi when not utf-8": ("café.o\0".encode("cp1252"), ["café.o"], ["caf.o"], 0),
}


@pytest.mark.parametrize("data, deleted, victims, status", NUL_CASES.values(),
                         ids=NUL_CASES.keys())
def test_nul_separated_names_are_taken_as_they_stand(run, tree, trash, work_dir, data, deleted,
                                                     victims, status):
    made = {name: b"victim " + name.encode("utf-8") for name in victims}
    made.update({name: name.encode("utf-8") for name in deleted})
    made["keep.o"] = b"victim: unnamed"
    if status == 2:
        made['"q.o"'] = b"refused"
    tree.make(made)
    result = run(["-0", "-n", "-e", "@-"], stdin=data, allowed=WITH_E)
    assert (result.status, result.stderr) == (status, b""), result.describe()
    gone_exactly(tree, trash, work_dir, made, deleted)


@pytest.mark.parametrize("data, number", [
    (b"p.o\0bad\x82\0s.o\0", 2),              # a lead byte of code page 932 cut by the NUL
    (b"\xff\xfe" + "p.o\0".encode("utf-16-le") + b"\x00\xd8\0\0", 2),  # a lone surrogate
    (b"\xff\xfep\0.\0o\0x", 1),              # half a UTF-16 unit
    (b"\xef\xbb\xbfp.o\0bad\xc3.o\0", 2),     # broken UTF-8 after the mark
], ids=["ansi", "lone-surrogate", "odd-utf16", "broken-utf8"])
def test_a_nul_separated_name_that_is_no_text_stops_the_run(run, tree, trash, work_dir, data,
                                                            number):
    made = {"p.o": b"p", "s.o": b"victim: after", "bad.o": b"victim", "bad?.o": b"victim"}
    tree.make(made)
    result = run(["-0", "-n", "@-", "s.o"], stdin=data, env={"LC_ALL": "ja_JP.UTF-8"})
    assert result.status == 1, result.describe()
    assert result.stderr == crlf(f'List File error. - "-" ({number})')
    gone_exactly(tree, trash, work_dir, made, [] if number == 1 else ["p.o"])


def test_nul_separated_names_beyond_the_command_line_limit(run, tree, trash, work_dir):
    # 400 names of 100 characters: 40,000 characters, more than any command
    # line holds.
    names = [f"{i:03d}" + "x" * 97 for i in range(400)]
    made = {name: b"n" for name in names}
    made["keep.o"] = b"victim"
    tree.make(made)
    result = run(["-0", "-z", "@-"], stdin=b"".join(n.encode() + b"\0" for n in names))
    assert (result.status, result.stderr) == (0, b""), result.describe()
    assert result.stdout == crlf(*("Deleted   " + name for name in names))
    assert tree.snapshot() == {"keep.o": b"victim"}
    assert len(trash.entries()) == 400


LINE_END_CASES = {
    "lf": b"p.o\nq.o\n",
    "cr-lf": b"p.o\r\nq.o\r\n",
    "cr-only": b"p.o\rq.o\r",
    "cr-only-no-final": b"p.o\rq.o",
    "utf-16-cr-only": b"\xff\xfe" + "p.o\rq.o".encode("utf-16-le"),
}


@pytest.mark.parametrize("data", LINE_END_CASES.values(), ids=LINE_END_CASES.keys())
def test_every_line_end_ends_a_list_line(run, tree, trash, work_dir, data):
    made = {"p.o": b"p", "q.o": b"q", "p.o\rq.o": b"victim: one line", "pq": b"victim"}
    tree.make({**made, "list": data})
    made["list"] = data
    result = run(["@list"])
    assert (result.status, result.stderr) == (0, b""), result.describe()
    assert result.stdout == crlf("Deleted   p.o", "Deleted   q.o", "2 files deleted.")
    gone_exactly(tree, trash, work_dir, made, ["p.o", "q.o"])


def test_a_list_that_is_not_utf8_stays_ansi(run, tree, trash, work_dir):
    # The byte E9 alone is no UTF-8: the list is code page 1252, as it was.
    made = {"café.o": b"e acute", "caf.o": b"victim", "list": "café.o\r\n".encode("cp1252")}
    tree.make(made)
    result = run(["-utf8", "@list"])
    assert (result.status, result.stderr) == (0, b""), result.describe()
    assert result.stdout == lf("Deleted   café.o", "1 file deleted.")
    gone_exactly(tree, trash, work_dir, made, ["café.o"])


@pytest.mark.parametrize("where", ["list", "command-line"])
def test_a_non_ascii_name_that_matches_nothing_is_told_by_the_status(run, tree, trash, work_dir,
                                                                   where):
    made = {"café.o": b"e acute", "cafe.o": b"victim", "Ωmega.o": b"victim: not named"}
    if where == "list":
        made["list"] = lf("café.o", "Ωmissing.o")
    tree.make(made)
    args = ["@list"] if where == "list" else ["café.o", "Ωmissing.o"]
    result = run(["-e", "-utf8", *args], allowed=WITH_E)
    assert (result.status, result.stderr) == (3, b""), result.describe()
    assert result.stdout == lf("Deleted   café.o", "1 file deleted.")
    gone_exactly(tree, trash, work_dir, made, ["café.o"])


def test_standard_input_from_a_disk_file(varnek_exe, test_env, tree, trash, work_dir):
    # The shell's "< names": standard input is a disk file, read from where
    # it stands.
    made = {"p.o": b"p", "q.o": b"victim", "names": b"p.o\n"}
    tree.make(made)
    with open(work_dir / "names", "rb") as names:
        completed = subprocess.run(["wine", str(varnek_exe), "@-"], stdin=names,
                                   capture_output=True, env=test_env, cwd=work_dir, timeout=60)
    assert (completed.returncode, completed.stderr) == (0, b"")
    assert completed.stdout == crlf("Deleted   p.o", "1 file deleted.")
    gone_exactly(tree, trash, work_dir, made, ["p.o"])


def test_the_plan_names_standard_input_and_reads_it_once(run, tree, work_dir):
    # The run that writes the plan is the one that reads the names.
    tree.make({"p.o": b"victim", "q.o": b"kept"})
    result = run(["-l:plan.txt", "@-"], stdin=b"p.o\n")
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == crlf("Selected  p.o", "1 file selected.")
    plan = (work_dir / "plan.txt").read_bytes().split(b"\n")
    assert b"list\tstdin\t-" in plan, plan
    assert [line.split(b"\t")[:2] for line in plan if line.startswith(b"item")] == [
        [b"item", b"file"]]
    assert tree.snapshot()["p.o"] == b"victim" and tree.snapshot()["q.o"] == b"kept"


# -utf8: redirected output in UTF-8 without a byte-order mark, LF line ends,
# both streams; -w wins; a pipe reads line by line without a CR.
def test_utf8_output_reads_line_by_line(run, tree, trash, work_dir):
    made = {"café.o": b"1", "日記.o": b"2", "ro.o": b"3", "keep.o": b"victim"}
    tree.make(made)
    (work_dir / "ro.o").chmod(0o444)
    result = run(["-utf8", "café.o", "日記.o", "ro.o", "@missing.lst"])
    (work_dir / "ro.o").chmod(0o644)
    # What a shell's "while read line" gets: no CR at the end of a line.
    assert result.stdout.decode("utf-8").split("\n") == [
        "Deleted   café.o", "Deleted   日記.o", "ro.o - Access denied", "2 files deleted.", ""]
    assert result.stderr == 'List File error. - "missing.lst"\n'.encode("utf-8")
    gone_exactly(tree, trash, work_dir, made, ["café.o", "日記.o"])


def test_utf8_output_to_a_file(run, tree, work_dir):
    tree.make({"café.o": b"1"})
    result = run(["-utf8", "-l", "café.o"], stdout_path=work_dir.parent / "out.txt")
    assert result.stdout == lf("Selected  café.o", "1 file selected.")


def test_wide_output_wins_over_utf8(run, tree):
    tree.make({"café.o": b"1"})
    result = run(["-utf8", "-w", "-l", "café.o"])
    assert result.stdout == b"\xff\xfe" + "Selected  café.o\r\n1 file selected.\r\n".encode(
        "utf-16-le")


def test_japanese_screen_through_utf8_output(console, varnek_exe, work_dir):
    # A Japanese console chooses Japanese messages; with -utf8 the redirected
    # screen is their UTF-8 with LF line ends, not code page 932.
    out = work_dir.parent / "out.txt"
    pane = console(width=100, height=40, env=JAPANESE_ENV)
    pane.start(console_command(varnek_exe, ["-utf8", "-?"]), cwd=work_dir, stdout_path=out)
    assert console_status(pane, allowed=(1,), timeout=30) == 1
    text = out.read_bytes().decode("utf-8")
    assert text == whole_screen(JAPANESE)
    assert "ゴミ箱" in text and "\r" not in text


def test_double_dash_help_is_the_usage_screen(run):
    question = run(["-?"])
    result = run(["--help"])
    assert (result.status, result.stdout, result.stderr) == \
        (question.status, question.stdout, question.stderr)
    assert b"-utf8" in result.stdout and b"@-" in result.stdout and b"-0" in result.stdout


def test_double_dash_ends_the_options(run, tree, trash, work_dir):
    made = {"-u.txt": b"dash u", "--": b"dash dash", "/x": b"", "keep.txt": b"victim",
            "u.txt": b"victim"}
    made.pop("/x")
    tree.make(made)
    result = run(["--", "-u.txt", "--"])
    assert (result.status, result.stderr) == (0, b""), result.describe()
    assert result.stdout == crlf("Deleted   -u.txt", "Deleted   --", "2 files deleted.")
    gone_exactly(tree, trash, work_dir, made, ["-u.txt", "--"])


def test_an_absolute_linux_path_after_double_dash_is_a_name(run, tree, trash, work_dir):
    made = {"exists.log": b"log", "keep.log": b"victim"}
    tree.make(made)
    result = run(["-e", "--", str(work_dir / "exists.log"), str(work_dir / "nonexist.log")],
                 allowed=WITH_E)
    assert (result.status, result.stderr) == (3, b""), result.describe()
    # The echo keeps the first character as written and joins the rest with
    # the Windows separator, as for any name with a folder.
    echo = "/" + str(work_dir / "exists.log")[1:].replace("/", "\\")
    assert result.stdout == crlf("Deleted   " + echo, "1 file deleted.")
    gone_exactly(tree, trash, work_dir, made, ["exists.log"])


def test_console_list_ends_at_ctrl_d(console, tree, trash, work_dir, varnek_exe):
    made = {"xyz": b"1", "xy": b"victim", "other": b"victim"}
    tree.make(made)
    pane = console(width=60, height=12)
    pane.start(console_command(varnek_exe, ["@CON"]), cwd=work_dir)
    wait_for_console_input_mode(pane)
    pane.send_text("xyz")
    pane.send_keys("Enter")
    console_wait_text(pane, "Deleted   xyz")
    pane.send_keys("C-d")
    assert console_status(pane) == 0
    assert pane.screen_lines()[-1] == "1 file deleted."
    gone_exactly(tree, trash, work_dir, made, ["xyz"])


def test_ctrl_d_inside_a_console_line_is_a_character(console, tree, trash, work_dir, varnek_exe):
    # Only at the start of a line does Ctrl+D end the input.
    made = {"xyz": b"1", "keep": b"victim"}
    tree.make(made)
    pane = console(width=60, height=12)
    pane.start(console_command(varnek_exe, ["@CON"]), cwd=work_dir)
    wait_for_console_input_mode(pane)
    pane.send_text("ab")
    pane.send_keys("C-d")
    pane.send_keys("Enter")
    pane.send_text("xyz")
    pane.send_keys("Enter")
    console_wait_text(pane, "Deleted   xyz")
    pane.send_keys("C-d")
    assert console_status(pane) == 0
    gone_exactly(tree, trash, work_dir, made, ["xyz"])
