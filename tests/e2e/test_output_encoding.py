"""How the program's output is encoded on each kind of target: code-page
text or UTF-16 (with a byte-order mark when the target starts empty, CR LF
line ends) on files and pipes, chosen by -w and by what an appended file
already holds; wide text on a console, in the language of the console.

Most runs use a name that matches nothing, so the only output is the
summary line "0 files deleted." and a line feed."""

import time

import pytest

from helpers import console_command, console_status, console_wait_text

BOM = b"\xff\xfe"
SUMMARY = "0 files deleted.\n"


def utf16(text: str) -> bytes:
    """TEXT as the program writes it in UTF-16 mode: CR LF line ends, no BOM."""
    return text.replace("\n", "\r\n").encode("utf-16-le")


def code_page(text: str, encoding: str = "cp1252") -> bytes:
    """TEXT as code-page output in text mode: CR LF line ends."""
    return text.replace("\n", "\r\n").encode(encoding)


DATE_ERROR = (
    "Invalid parameter.: -after:xyz\n"
    'Specify a date/time in the form of "YEAR-MONTH-DAY,HOUR:MINUTE", like:\n'
    '     "-after:2000-12-21,14:30", "-after:2000-12-21", "-after:14:30"\n'
    '     "-after:1monthsago", "-after:30daysago", "-after:24hoursago"\n')


# (arguments, earlier content of the file or None for a new file, whole
# content afterwards)
FILE_CASES = {
    "new-file-code-page": (["absent.txt"], None, code_page(SUMMARY)),
    "new-file-wide": (["-w", "absent.txt"], None, BOM + utf16(SUMMARY)),
    "empty-file-wide": (["absent.txt", "-w"], b"", BOM + utf16(SUMMARY)),
    "append-to-utf16": (["absent.txt"], BOM + utf16("old\n"),
                        BOM + utf16("old\n") + utf16(SUMMARY)),
    "append-to-utf16-with-w": (["-w", "absent.txt"], BOM + utf16("old\n"),
                               BOM + utf16("old\n") + utf16(SUMMARY)),
    "append-to-bare-bom": (["absent.txt"], BOM, BOM + utf16(SUMMARY)),
    # The dangling last byte becomes U+FFFD, so the new text starts on an
    # even offset.
    "append-to-odd-utf16": (["absent.txt"], BOM + b"o\x00l",
                            BOM + b"o\x00\xfd\xff" + utf16(SUMMARY)),
    "append-to-code-page-with-w": (["-w", "absent.txt"], b"old\r\n",
                                   b"old\r\n" + code_page(SUMMARY)),
    "append-to-one-byte-with-w": (["-w", "absent.txt"], b"o", b"o" + code_page(SUMMARY)),
}


@pytest.mark.parametrize("args, before, after", list(FILE_CASES.values()), ids=list(FILE_CASES))
def test_stdout_to_file(run, work_dir, args, before, after):
    target = work_dir.parent / "out.txt"
    if before is not None:
        target.write_bytes(before)
    result = run(args, stdout_path=target, append=before is not None)
    assert (result.stdout, result.stderr, result.status) == (after, b"", 0)


@pytest.mark.parametrize("args, expected", [
    (["absent.txt"], code_page(SUMMARY)),
    (["-w", "absent.txt"], BOM + utf16(SUMMARY)),
    (["-d", "-w", "absent.txt"], BOM + utf16("0 files/folders deleted.\n")),
], ids=["code-page", "wide", "wide-folders"])
def test_stdout_to_pipe(run, args, expected):
    result = run(args)
    assert (result.stdout, result.stderr, result.status) == (expected, b"", 0)


def test_item_lines_in_utf16(run, tree, work_dir):
    # A name outside the ANSI code page keeps its characters in UTF-16.
    tree.make({"1-ä.txt": b"1", "2-日本.txt": b"2"})
    result = run(["-w", "*.txt"])
    assert result.stdout == BOM + utf16(
        "Deleted   1-ä.txt\nDeleted   2-日本.txt\n2 files deleted.\n")
    assert tree.snapshot() == {}


def test_stderr_follows_w_after_output_set_up(run):
    result = run(["-w", "-x", "absent.txt"])
    assert (result.stderr, result.stdout, result.status) == (
        BOM + utf16("Invalid parameter.: -x\n"), b"", 1)


def test_date_error_is_code_page_text_even_with_w(run):
    # The date error is reported during the option pass, before the
    # streams get their encoding.
    result = run(["-w", "-after:xyz", "absent.txt"])
    assert (result.stderr, result.stdout, result.status) == (code_page(DATE_ERROR), b"", 1)


def test_date_error_is_code_page_text_on_a_utf16_file(run, work_dir):
    target = work_dir.parent / "err.txt"
    target.write_bytes(BOM + utf16("old\n"))
    result = run(["-w", "-after:xyz", "absent.txt"], stderr_path=target, stderr_append=True)
    assert result.stderr == BOM + utf16("old\n") + code_page(DATE_ERROR)
    assert result.status == 1


@pytest.mark.parametrize("args", [["absent.txt"], ["-w", "absent.txt"]], ids=["code-page", "wide"])
def test_stdout_to_null_device(run, run_tool, args):
    # Wine presents /dev/null as a character device that is not a console,
    # as NUL is on Windows; the probe sees it on its standard input.
    probe = run_tool("console_probe", ["info"]).stdout.decode("ascii")
    assert "stdin=char" in probe.split("\r\n")
    result = run(args, stdout_path="/dev/null")
    assert (result.stdout, result.stderr, result.status) == (b"", b"", 0)


def test_no_console_means_english(run):
    result = run(["-n"], env={"LC_ALL": "ja_JP.UTF-8"})
    assert (result.stderr, result.status) == (b"File not specified.\r\n", 1)


# --- consoles --------------------------------------------------------------------

JAPANESE = {"LC_ALL": "ja_JP.UTF-8"}


@pytest.mark.parametrize("env, args, line, status", [
    (JAPANESE, ["-n"], "ファイル名が指定されていません.", 1),
    (JAPANESE, ["-x", "absent.txt"], "引き数がちがいます.: -x", 1),
    (JAPANESE, ["-d", "-max:1", "absent.txt"], "引き数が矛盾しています.: -d", 1),
    (JAPANESE, ["absent.txt"], "0 files deleted.", 0),
    (None, ["-n"], "File not specified.", 1),
], ids=["ja-not-specified", "ja-invalid", "ja-conflict", "ja-summary", "en-not-specified"])
def test_console_messages_in_the_console_language(console, varnek_exe, work_dir, env, args,
                                                  line, status):
    pane = console(env=env)
    pane.start(console_command(varnek_exe, args), cwd=work_dir)
    assert console_status(pane) == status
    assert [text for text in pane.screen_lines() if text] == [line]


def test_japanese_date_error_on_console(console, varnek_exe, work_dir):
    pane = console(width=120, env=JAPANESE)
    pane.start(console_command(varnek_exe, ["-before:x", "absent.txt"]), cwd=work_dir)
    assert console_status(pane) == 1
    assert [text for text in pane.screen_lines() if text] == [
        "引き数がちがいます.: -before:x",
        '日付・時刻は "YEAR-MONTH-DAY,HOUR:MINUTE" の形式で指定してください. 例:',
        '     "-before:2000-12-21,14:30", "-before:2000-12-21", "-before:14:30"',
        '     "-before:1monthsago", "-before:30daysago", "-before:24hoursago"',
    ]


def test_japanese_usage_screen_on_console(console, varnek_exe, work_dir):
    pane = console(width=100, height=40, env=JAPANESE)
    pane.start(console_command(varnek_exe, []), cwd=work_dir)
    screen = console_wait_text(pane, "続けるには何かキーを押してください ...")
    assert "書式: VARNEK.EXE  [-options]  filename  (filename2...)" in screen.split("\n")
    assert "  ファイル名は複数指定することができます." in screen.split("\n")
    # The wait discards keys typed before it begins, so a key that comes too
    # early is lost: press again until the paragraph shows.
    deadline = time.monotonic() + 30
    while "Unicode のファイルとして読み込みます." not in pane.screen():
        assert time.monotonic() < deadline, pane.screen()
        pane.send_keys("Enter")
        time.sleep(0.5)
    assert console_status(pane) == 1
    lines = pane.screen_lines()
    assert "  レスポンスファイルには\uff11行ごとに削除するファイルの名前を指定してください." in lines


@pytest.mark.parametrize("args, expected", [
    (["-n"], code_page("ファイル名が指定されていません.\n", "cp932")),
    (["-n", "-w"], BOM + utf16("ファイル名が指定されていません.\n")),
], ids=["code-page-932", "wide"])
def test_redirected_stderr_keeps_the_console_language(console, varnek_exe, work_dir, args,
                                                      expected):
    # The language follows the console's code pages, not the target of
    # the stream; a file gets the text in the ANSI code page (932 here) or
    # in UTF-16.
    err = work_dir.parent / "err.txt"
    pane = console(env=JAPANESE)
    pane.start(console_command(varnek_exe, args), cwd=work_dir, stderr_path=err)
    assert console_status(pane) == 1
    assert err.read_bytes() == expected


# --- characters that the code page cannot hold ----------------------------------

# Per code page: the environment, the encoding, and the names of a folder
# with what each becomes in code-page output. A character that the code page
# lacks is its default character '?', never a look-alike from the code
# page's best-fit table (which makes U+03A9 'O' and a fullwidth hyphen '-' in
# 1252, and U+00E9 'e' and U+00A5 the byte of a backslash in 932), so no line
# names another file of the folder.
LOOK_ALIKE_FOLDERS = {
    "1252": (None, "cp1252", {"\u03a9mega.tmp": "?mega.tmp", "Omega.tmp": "Omega.tmp",
                              "\uff0dd.tmp": "?d.tmp", "-d.tmp": "-d.tmp",
                              "\u00e9.tmp": "\u00e9.tmp"}),
    "932": (JAPANESE, "cp932", {"\u00e9.tmp": "?.tmp", "e.tmp": "e.tmp", "\u00a5x.tmp": "?x.tmp",
                                "\u03a9mega.tmp": "\u03a9mega.tmp", "Omega.tmp": "Omega.tmp",
                                "\uff0dd.tmp": "\uff0dd.tmp"}),
}


@pytest.mark.parametrize("env, encoding, names", list(LOOK_ALIKE_FOLDERS.values()),
                         ids=list(LOOK_ALIKE_FOLDERS))
def test_preview_lines_never_name_another_file(run, tree, env, encoding, names):
    tree.make({name: name.encode() for name in names})
    before = tree.snapshot()
    result = run(["-l", "*.tmp"], env=env)
    assert (result.stderr, result.status) == (b"", 0)
    text = result.stdout.decode(encoding)
    assert result.stdout == text.encode(encoding)
    lines = text.split("\r\n")
    assert lines[-2:] == ["%d files selected." % len(names), ""]
    assert sorted(lines[:-2]) == sorted("Selected  " + shown for shown in names.values())
    assert len(set(lines[:-2])) == len(names)
    assert tree.snapshot() == before


# (environment, encoding, the name deleted, its line, the twin that its
# best-fit spelling would name)
LOOK_ALIKE_RUNS = {
    "1252-omega": (None, "cp1252", "\u03a9mega.tmp", "?mega.tmp", "Omega.tmp"),
    "1252-fullwidth-hyphen": (None, "cp1252", "\uff0dd.tmp", "?d.tmp", "-d.tmp"),
    "932-e-acute": (JAPANESE, "cp932", "\u00e9.tmp", "?.tmp", "e.tmp"),
}


@pytest.mark.parametrize("env, encoding, name, shown, twin", list(LOOK_ALIKE_RUNS.values()),
                         ids=list(LOOK_ALIKE_RUNS))
def test_deleted_line_never_names_the_twin(run, tree, trash, work_dir, env, encoding, name,
                                           shown, twin):
    tree.make({name: b"named", twin: b"twin"})
    result = run([name], env=env)
    assert (result.stdout, result.stderr, result.status) == (
        code_page("Deleted   %s\n1 file deleted.\n" % shown, encoding), b"", 0)
    assert tree.snapshot() == {twin: b"twin"}
    assert trash.original_paths() == [str(work_dir / name)]
    assert [entry.content for entry in trash.entries()] == [b"named"]
