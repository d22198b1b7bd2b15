"""Every example of the manual (doc/varnek.md), run against the program.

Each `console` block of the manual is a transcript: lines that begin with
the prompt C:\\work> are commands, the lines after one are what it prints.
A hidden "example" comment in front of the block says how to prepare it
(the files to make, what must be left afterwards, which lines come on
standard error, the exit status); the comment at the top of the manual
describes the settings. A hidden "file:" comment in front of a `text` block
makes that block a file (a list file) of the next example.

The commands understood are varnek (run under Wine, with the redirections
>, >> and 2> of cmd), `echo %ERRORLEVEL%` (the status of the last varnek
run) and `type NAME` (a file's text, ANSI or UTF-16 with byte-order mark).
Everything else fails the test, so the manual can only show what is checked.

The runs use the harness's environment (TZ=UTC, so the local times of the
manual are UTC times here) with the locale C.UTF-8: Wine then keeps the
English messages and the ANSI code page 1252 of the C locale, and maps
non-ASCII file names to UTF-8 on the Linux side, as the tree builder writes
them (under plain C it would mangle them).
"""

from __future__ import annotations

import os
import re
import shlex
from dataclasses import dataclass, field
from datetime import datetime, timedelta, timezone
from pathlib import Path
from typing import Optional

import pytest

from helpers import Dir, File, REPO_ROOT

MANUAL = REPO_ROOT / "doc" / "varnek.md"

PROMPT = re.compile(r"^C:\\work((?:\\[^>\\]+)*)> (.*)$")
ANSI = "cp1252"
LOCALE = {"LC_ALL": "C.UTF-8"}


# ---------------------------------------------------------------------------
# Reading the manual


@dataclass
class Command:
    folder: str  # relative to the example's folder, "" for itself
    line: str
    output: list = field(default_factory=list)


@dataclass
class ListFile:
    name: str
    encoding: str
    lines: list


@dataclass
class Example:
    name: str
    line_number: int
    commands: list
    make: list = field(default_factory=list)
    left: Optional[list] = None
    stderr_lines: set = field(default_factory=set)
    stderr_all: bool = False
    status: Optional[int] = None
    utf16: list = field(default_factory=list)
    utf8: list = field(default_factory=list)
    files: list = field(default_factory=list)


def _slug(text: str) -> str:
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def _read_settings(comment: str, line_number: int) -> dict:
    settings: dict = {"make": []}
    for raw in comment.splitlines()[1:]:
        raw = raw.strip()
        if not raw:
            continue
        key, sep, value = raw.partition(":")
        if not sep or key not in ("make", "left", "stderr", "status", "utf16", "utf8"):
            raise ValueError(f"manual line {line_number}: unknown example setting {raw!r}")
        value = value.strip()
        if key == "make":
            settings["make"].extend(shlex.split(value))
        elif key == "left":
            settings["left"] = settings.get("left", []) + shlex.split(value)
        elif key == "stderr":
            settings["stderr"] = value
        elif key == "status":
            settings["status"] = int(value)
        else:
            settings.setdefault(key, []).extend(value.split())
    return settings


def parse_manual(path: Path = MANUAL) -> list:
    """The examples of the manual, in order."""
    lines = path.read_text(encoding="utf-8").splitlines()
    examples: list = []
    heading = "manual"
    counts: dict = {}
    pending_settings: Optional[dict] = None
    pending_files: list = []
    pending_file_header: Optional[tuple] = None
    index = 0
    while index < len(lines):
        line = lines[index]
        stripped = line.strip()
        if stripped.startswith("<!--"):
            start = index
            text = line
            while "-->" not in lines[index]:
                index += 1
                text += "\n" + lines[index]
            body = text.strip()[4:-3].strip()
            if body.split("\n", 1)[0].strip() == "example":
                pending_settings = _read_settings(body, start + 1)
            elif body.startswith("file:"):
                words = body[len("file:"):].split()
                encoding = "ansi"
                for word in words[1:]:
                    key, _, value = word.partition("=")
                    if key != "encoding" or value not in ("ansi", "utf-16", "utf-8", "nul"):
                        raise ValueError(f"manual line {start + 1}: bad file setting {word!r}")
                    encoding = value
                pending_file_header = (words[0], encoding)
            index += 1
            continue
        match = re.match(r"#{2,3} (.*)", line)
        if match:
            heading = match.group(1)
            index += 1
            continue
        if stripped.startswith("```"):
            kind = stripped[3:].strip()
            start = index
            index += 1
            block = []
            while not lines[index].strip().startswith("```"):
                block.append(lines[index])
                index += 1
            index += 1
            if kind == "text" and pending_file_header is not None:
                pending_files.append(ListFile(pending_file_header[0], pending_file_header[1],
                                              block))
                pending_file_header = None
            elif kind == "console":
                commands = []
                for text in block:
                    prompt = PROMPT.match(text)
                    if prompt:
                        folder = prompt.group(1).lstrip("\\").replace("\\", "/")
                        commands.append(Command(folder, prompt.group(2)))
                    elif not commands:
                        raise ValueError(f"manual line {start + 1}: output before a prompt")
                    else:
                        commands[-1].output.append(text)
                slug = _slug(heading)
                counts[slug] = counts.get(slug, 0) + 1
                example = Example(f"{slug}-{counts[slug]}", start + 1, commands,
                                  files=pending_files)
                settings = pending_settings or {"make": []}
                example.make = settings["make"]
                example.left = settings.get("left")
                example.status = settings.get("status")
                example.utf16 = settings.get("utf16", [])
                example.utf8 = settings.get("utf8", [])
                marks = settings.get("stderr")
                if marks == "all":
                    example.stderr_all = True
                elif marks:
                    for part in marks.split():
                        low, _, high = part.partition("-")
                        example.stderr_lines.update(range(int(low), int(high or low) + 1))
                examples.append(example)
                pending_settings = None
                pending_files = []
            continue
        index += 1
    return examples


# ---------------------------------------------------------------------------
# Command lines as cmd and the C runtime split them


def split_command_line(line: str) -> tuple:
    """(argv, redirections) of a cmd line: the words split as the C runtime
    splits a command line (blanks separate, double quotes group, a run of
    backslashes is literal unless a quote follows), and the redirections
    >, >> and 2> outside quotes as (stream, append, target) triples."""
    words: list = []
    redirections: list = []
    position = 0
    pending: Optional[tuple] = None
    while position < len(line):
        while position < len(line) and line[position] in " \t":
            position += 1
        if position >= len(line):
            break
        if line[position] == "<":
            pending = ("stdin", False)
            position += 1
            continue
        operator = re.match(r"(2?)(>>?)", line[position:])
        if operator:
            stream = "stderr" if operator.group(1) else "stdout"
            pending = (stream, operator.group(2) == ">>")
            position += operator.end()
            continue
        word = []
        quoted = False
        while position < len(line) and (quoted or line[position] not in " \t><"):
            char = line[position]
            if char == "\\":
                run = 0
                while position < len(line) and line[position] == "\\":
                    run += 1
                    position += 1
                if position < len(line) and line[position] == '"':
                    word.append("\\" * (run // 2))
                    if run % 2:
                        word.append('"')
                        position += 1
                else:
                    word.append("\\" * run)
                continue
            if char == '"':
                quoted = not quoted
            else:
                word.append(char)
            position += 1
        text = "".join(word)
        if pending is not None:
            redirections.append((pending[0], pending[1], text))
            pending = None
        else:
            words.append(text)
    if pending is not None:
        raise ValueError(f"redirection without a target in {line!r}")
    return words, redirections


# ---------------------------------------------------------------------------
# Preparing an example


def _parse_when(value: str, now: datetime) -> datetime:
    date_text, _, time_text = value.partition(",")
    if date_text == "today":
        day = now.date()
    else:
        day = datetime.strptime(date_text, "%Y-%m-%d").date()
    clock = datetime.min.time()
    if time_text:
        for form in ("%H:%M:%S.%f", "%H:%M:%S", "%H:%M"):
            try:
                clock = datetime.strptime(time_text, form).time()
                break
            except ValueError:
                continue
        else:
            raise ValueError(f"bad time {value!r}")
    return datetime.combine(day, clock, tzinfo=timezone.utc)


AGE_UNITS = {"s": 1, "min": 60, "h": 3600, "d": 86400}


def build_tree(words: list, now: datetime) -> tuple:
    """The tree description for helpers.make_tree, and the relative paths
    of everything made (folders on the way included)."""
    entries: list = []
    for word in words:
        attribute = re.match(r"^(size|fill|mtime|age)=(.*)$", word)
        if word in ("+r", "+h", "+s") or attribute:
            if not entries:
                raise ValueError(f"setting {word!r} before any name")
            settings = entries[-1][1]
            if word == "+r":
                settings["readonly"] = True
            elif word == "+h":
                settings["hidden"] = True
            elif word == "+s":
                settings["system"] = True
            else:
                key, value = attribute.group(1), attribute.group(2)
                if key == "size":
                    settings["size"] = int(value)
                elif key == "fill":
                    settings["content"] = b"x" * int(value) + b"\r\n"
                elif key == "mtime":
                    settings["mtime"] = _parse_when(value, now)
                else:
                    amount = re.match(r"^(-?\d+)(s|min|h|d)$", value)
                    if not amount:
                        raise ValueError(f"bad age {value!r}")
                    seconds = int(amount.group(1)) * AGE_UNITS[amount.group(2)]
                    settings["mtime"] = now - timedelta(seconds=seconds)
            continue
        entries.append((word, {}))
    description: dict = {}
    made: set = set()
    for name, settings in entries:
        is_dir = name.endswith("/")
        path = name.rstrip("/")
        if is_dir:
            description[path] = Dir(**settings)
        else:
            if "content" not in settings and "size" not in settings:
                settings["content"] = b"text\r\n"
            description[path] = File(**settings)
        parts = path.split("/")
        for depth in range(1, len(parts) + 1):
            made.add("/".join(parts[:depth]))
    return description, made


def write_list_file(folder: Path, item: ListFile) -> None:
    """utf-8 is written as Linux tools write it (no mark, LF); nul is
    NUL-separated UTF-8, as find -print0 writes it."""
    text = "".join(line + "\r\n" for line in item.lines)
    if item.encoding == "utf-16":
        data = b"\xff\xfe" + text.encode("utf-16-le")
    elif item.encoding == "utf-8":
        data = "".join(line + "\n" for line in item.lines).encode("utf-8")
    elif item.encoding == "nul":
        data = b"".join(line.encode("utf-8") + b"\0" for line in item.lines)
    else:
        data = text.encode(ANSI)
    (folder / item.name).write_bytes(data)


def closure(paths) -> set:
    """The paths with all their parent folders."""
    result = set()
    for path in paths:
        parts = path.rstrip("/").split("/")
        for depth in range(1, len(parts) + 1):
            result.add("/".join(parts[:depth]))
    return result


def decode_text_file(data: bytes) -> str:
    """A file's text as cmd's type shows it: UTF-16 after a byte-order mark,
    else ANSI. Every line must end with CR LF."""
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le")
    else:
        text = data.decode(ANSI)
    assert "\n" not in text.replace("\r\n", ""), f"a line end other than CR LF in {data!r}"
    return text.replace("\r\n", "\n")


def as_lines(text: str) -> list:
    return text.split("\n")[:-1] if text else []


def is_varnek(word: str) -> bool:
    return word.lower() in ("varnek", "varnek.exe")


# ---------------------------------------------------------------------------
# Running an example


EXAMPLES = parse_manual()


@pytest.mark.parametrize("example", EXAMPLES, ids=[example.name for example in EXAMPLES])
def test_manual_example(example, run, tree, trash, work_dir):
    now = datetime.now(timezone.utc).replace(microsecond=0)
    description, made = build_tree(example.make, now)
    if description:
        tree.make(description)
    aux = set()
    for item in example.files:
        write_list_file(work_dir, item)
        aux.add(item.name)

    # Which lines of the block are standard error, counted over the block.
    number = 0
    streams = []
    for command in example.commands:
        kinds = []
        for _ in command.output:
            number += 1
            kinds.append("stderr" if example.stderr_all or number in example.stderr_lines
                         else "stdout")
        streams.append(kinds)

    root = Path(os.path.realpath(work_dir))
    last_status: Optional[int] = None
    reported: set = set()
    where = f"manual line {example.line_number}"
    for position, command in enumerate(example.commands):
        cwd = root / command.folder if command.folder else root
        argv, redirections = split_command_line(command.line)
        expected = command.output
        if not argv:
            pytest.fail(f"{where}: empty command")
        if argv[0].lower() == "echo" and argv[1:] == ["%ERRORLEVEL%"]:
            assert last_status is not None, f"{where}: echo %ERRORLEVEL% before any run"
            assert expected == [str(last_status)], f"{where}: exit status of the last run"
            continue
        if argv[0].lower() == "type" and len(argv) == 2 and not redirections:
            data = (cwd / argv[1]).read_bytes()
            assert as_lines(decode_text_file(data)) == expected, f"{where}: type {argv[1]}"
            continue
        assert is_varnek(argv[0]), f"{where}: the test cannot run {command.line!r}"

        targets = {}
        for stream, append, target in redirections:
            targets[stream] = (cwd / target, append)
            aux.add(os.path.relpath(cwd / target, root).replace(os.sep, "/"))
        stdin_target = targets.pop("stdin", None)
        stdin_data = stdin_target[0].read_bytes() if stdin_target else None
        before = tree.snapshot(root)
        stdout_target = targets.get("stdout")
        stderr_target = targets.get("stderr")
        # -e adds the statuses 2 and 3 to the program's own.
        exit_detail = any(word.lower() in ("-e", "/e") for word in argv[1:])
        result = run(argv[1:], cwd=cwd, env=LOCALE, stdin=stdin_data,
                     allowed=(0, 1, 2, 3, 255) if exit_detail else (0, 1, 255),
                     stdout_path=stdout_target[0] if stdout_target else None,
                     append=stdout_target[1] if stdout_target else False,
                     stderr_path=stderr_target[0] if stderr_target else None,
                     stderr_append=stderr_target[1] if stderr_target else False)
        after = tree.snapshot(root)
        last_status = result.status

        # The transcript shows what reaches the console; a redirected stream
        # shows nothing there (its file is looked at with type).
        want_out = [line for line, kind in zip(expected, streams[position]) if kind == "stdout"]
        want_err = [line for line, kind in zip(expected, streams[position]) if kind == "stderr"]
        if stdout_target is None:
            assert result.stdout.decode(ANSI) == "".join(line + "\r\n" for line in want_out), \
                f"{where}: standard output of {command.line!r}\n{result.describe()}"
        else:
            assert not want_out, f"{where}: transcript shows redirected output"
        if stderr_target is None:
            assert result.stderr.decode(ANSI) == "".join(line + "\r\n" for line in want_err), \
                f"{where}: standard error of {command.line!r}\n{result.describe()}"
        else:
            assert not want_err, f"{where}: transcript shows redirected error output"

        follows_echo = (position + 1 < len(example.commands)
                        and example.commands[position + 1].line.strip().lower()
                        == "echo %errorlevel%")
        if not follows_echo:
            want_status = example.status if example.status is not None else 0
            assert result.status == want_status, f"{where}: exit status of {command.line!r}"

        # What went away in this run, its top items only (a folder's
        # contents go with it), must be what was reported deleted, and it
        # must be in the trash unless -u was given.
        gone = set(before) - set(after)
        top = {path for path in gone if path.rpartition("/")[0] not in gone}
        names = []
        printed = result.stdout.decode(ANSI) if stdout_target is None else ""
        for line in printed.split("\r\n"):
            if line.startswith("Deleted   "):
                path = (cwd / line[len("Deleted   "):].replace("\\", "/"))
                names.append(os.path.relpath(path, root).replace(os.sep, "/"))
        quiet = any(word.lower() in ("-n", "/n") for word in argv[1:])
        if stdout_target is None and not quiet:
            assert set(names) == top, f"{where}: reported deletions against the disk"
        reported |= top
        permanent = any(word.lower() in ("-u", "/u") for word in argv[1:])
        in_trash = {os.path.relpath(os.path.realpath(path), root).replace(os.sep, "/")
                    for path in trash.original_paths()}
        if permanent:
            assert not (in_trash & top), f"{where}: -u items must not be in the trash"
        else:
            assert top <= in_trash, f"{where}: deleted items missing from the trash"

    for name in example.utf8:
        data = (work_dir / name).read_bytes()
        text = data.decode("utf-8")
        assert not text.startswith("\ufeff") and "\r" not in text, \
            f"{where}: {name} is not UTF-8 without a mark with LF line ends"
        assert text.endswith("\n"), f"{where}: {name} is empty or cut"

    for name in example.utf16:
        data = (work_dir / name).read_bytes()
        assert data.startswith(b"\xff\xfe"), f"{where}: {name} has no byte-order mark"
        assert "\ufeff" not in data[2:].decode("utf-16-le"), f"{where}: second mark in {name}"

    left = set(tree.snapshot(root)) - closure(aux)
    if example.left is not None:
        wanted = closure(example.left)
    else:
        wanted = {path for path in made
                  if not any(path == gone or path.startswith(gone + "/") for gone in reported)}
    assert left == wanted, f"{where}: what is left on disk"


# ---------------------------------------------------------------------------
# The manual itself


def _example_words() -> list:
    words = []
    for example in EXAMPLES:
        for command in example.commands:
            argv, _ = split_command_line(command.line)
            if argv and is_varnek(argv[0]):
                words.extend(argv[1:])
    return words


README = REPO_ROOT / "README.md"


def readme_options() -> list:
    """The options of the README's option table, as their first cells
    write them (-d, -s:N, -max:NUM, @FILE, ...)."""
    text = README.read_text(encoding="utf-8")
    table = text[text.index("| Option | Meaning |"):]
    table = table[:table.index("\n\n")]
    options = re.findall(r"^\| `([^`]+)` \|", table, re.M)
    assert len(options) > 10, "the README's option table was not found"
    return options


def option_test(option: str):
    """What a word of an example must look like to show the option: the
    letters as written, and any value for a placeholder (N, NUM, DATE,
    FILE)."""
    lowered = option.lower()
    placeholder = re.match(r"^(-[a-z]+:|@)(n|num|date|file)$", lowered)
    if placeholder:
        head = re.escape(placeholder.group(1))
        if placeholder.group(2) == "n":
            return lambda w: re.fullmatch(head + r"\d+", w)
        return lambda w: re.fullmatch(head + r".+", w)
    return lambda w: w == lowered


def test_manual_shows_every_option():
    words = [word.lower() for word in _example_words()]
    # Every option of the README's table, and the forms of the values that
    # the manual describes.
    wanted = {option: option_test(option) for option in readme_options()}
    wanted.update({
        "/ prefix": lambda w: w.startswith("/"),
        "@ list file": lambda w: w.startswith("@"),
        "-max decimal": lambda w: re.fullmatch(r"-max:[1-9]\d*", w),
        "-max octal": lambda w: re.fullmatch(r"-max:0[0-7]+", w),
        "-min digit groups": lambda w: re.fullmatch(r"-min:\d+(,\d+)+", w),
        "-min hexadecimal": lambda w: re.fullmatch(r"-min:0x[0-9a-f]+", w),
        "date with -": lambda w: re.fullmatch(r"-(before|after):\d{4}-\d+-\d+", w),
        "date with /": lambda w: re.fullmatch(r"-(before|after):\d{4}/\d+/\d+", w),
        "date with .": lambda w: re.search(r"-(before|after):\d{4}\.\d+\.\d+", w),
        "date,time": lambda w: re.fullmatch(r"-(before|after):[\d./-]+,\d+:\d+", w),
        "date time": lambda w: re.fullmatch(r"-(before|after):[\d./-]+ \d+:\d+", w),
        "time alone": lambda w: re.fullmatch(r"-(before|after):\d+:\d+", w),
        "seconds and fraction": lambda w: re.search(r"\d+:\d+:\d+[.,]\d+$", w),
    })
    for unit in ("years", "months", "days", "hours", "minutes", "seconds"):
        for direction in ("ago", "later"):
            keyword = unit + direction
            wanted[keyword] = (lambda k: lambda w: re.fullmatch(rf"-(before|after):\d+{k}", w))(
                keyword)
    missing = [name for name, test in wanted.items() if not any(test(w) for w in words)]
    assert not missing, f"the manual has no runnable example of: {missing}"


def test_manual_examples_have_settings_that_parse():
    for example in EXAMPLES:
        build_tree(example.make, datetime.now(timezone.utc))
        for command in example.commands:
            split_command_line(command.line)
    assert len({example.name for example in EXAMPLES}) == len(EXAMPLES)


@pytest.mark.parametrize("line, argv, redirections", [
    (r'varnek "old report.doc" a.txt', ["varnek", "old report.doc", "a.txt"], []),
    (r'varnek "-before:2000-12-21 14:30" *.log', ["varnek", "-before:2000-12-21 14:30", "*.log"],
     []),
    (r"varnek sub\*.obj", ["varnek", r"sub\*.obj"], []),
    (r'varnek a\\"b c" d', ["varnek", r"a\b c", "d"], []),
    (r'varnek a\"b', ["varnek", 'a"b'], []),
    ("varnek -w *.dat > log.txt", ["varnek", "-w", "*.dat"], [("stdout", False, "log.txt")]),
    ("varnek x>>log.txt 2> err.txt", ["varnek", "x"],
     [("stdout", True, "log.txt"), ("stderr", False, "err.txt")]),
    ('varnek ">odd name"', ["varnek", ">odd name"], []),
])
def test_command_lines_split_like_cmd(line, argv, redirections):
    assert split_command_line(line) == (argv, redirections)
