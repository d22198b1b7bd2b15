"""Hostile input: every run must end with a clear message or a clean
refusal, never with a crash, a hang, or a deletion of anything that the input
did not name.

* List files: random and truncated UTF-16, UTF-8 and ANSI files (odd
  lengths, NUL units, lone surrogates, very long lines, a byte-order mark
  alone or in the middle, Ctrl-Z inside and at the end, lone carriage
  returns), plus a table of such inputs whose outcome is fixed.
* Random option words, size values and date/time expressions, checked
  against what the option grammar says about them.
* Paths of 259 and 260 characters, and the longest arguments that a Windows
  command line can carry.
* Device names with and without folders, and names with stream suffixes.

Every run happens in a folder "run" beside a folder "guard" that no input
names; the guard must come through every run unchanged.
"""

from __future__ import annotations

import os
import random
import re
from pathlib import Path
from typing import List, Optional, Tuple

import pytest

from helpers import (DIR, HarnessError, RunResult, crash_report, run_windows_program,
                     windows_path)

# A fixed seed in CI; VARNEK_HOSTILE_SEED picks other random inputs by hand.
SEED = int(os.environ.get("VARNEK_HOSTILE_SEED", "20261222"))
BANNER_START = " VARNEK.EXE   version "
DELETED = re.compile(r"^Deleted   (.*)$")
DENIED = re.compile(r"^(.*) - Access denied$")
SUMMARY = re.compile(r"^(\d+) (files?|files?/folders?) deleted\.$")

GUARD = {
    "g1.dat": b"guard one", "t1.dat": b"same name as a target", "keep.txt": b"k",
    "sub/t4.dat": b"guard four", "sub/deep/x.dat": b"x",
}
TARGETS = {
    "t1.dat": b"target one", "t2.dat": b"target two", "T3.DAT": b"target three",
    "a b.dat": b"blank", "日本語.dat": b"japanese", "sub/t4.dat": b"target four",
    "sub/t5.txt": b"target five",
}


# ---------------------------------------------------------------------------
# Reading the program's output


def decode(data: bytes, utf8: bool = False) -> List[str]:
    """The lines of a redirected stream: UTF-16 after a byte-order mark,
    otherwise code page 1252, every line ending with CR LF; with UTF8 (the
    output of -utf8 without -w), UTF-8 with LF line ends."""
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le", errors="surrogatepass")
        end = "\r\n"
    elif utf8:
        text = data.decode("utf-8", errors="replace")
        assert "\r" not in text, f"a carriage return in UTF-8 output {text!r}"
        end = "\n"
    else:
        text = data.decode("cp1252", errors="replace")
        end = "\r\n"
    assert text == "" or text.endswith(end), f"unterminated output {text!r}"
    assert "\n" not in text.replace(end, ""), f"a bare line feed in {text!r}"
    lines = text.split(end)
    return lines[:-1] if lines and lines[-1] == "" else lines


def invalid(argument: str) -> List[str]:
    return [f"Invalid parameter.: {argument}"]


def date_error(argument: str, keyword: str) -> List[str]:
    p = argument[0] + keyword
    return invalid(argument) + [
        'Specify a date/time in the form of "YEAR-MONTH-DAY,HOUR:MINUTE", like:',
        f'     "{p}:2000-12-21,14:30", "{p}:2000-12-21", "{p}:14:30"',
        f'     "{p}:1monthsago", "{p}:30daysago", "{p}:24hoursago"']


# ---------------------------------------------------------------------------
# The folders of a run


@pytest.fixture
def arena(tree, work_dir):
    """The guard folder and the run folder with its targets; returns the run
    folder. After the test the guard must be unchanged."""
    guard = work_dir / "guard"
    tree.make(GUARD, root=guard)
    run_dir = work_dir / "run"
    tree.make(TARGETS, root=run_dir)
    before = tree.snapshot(guard)
    yield run_dir
    assert tree.snapshot(guard) == before, "the guard folder was changed"


def unix_path(printed: str, run_dir: Path) -> str:
    """The Unix path of a name as the program prints it: relative to the run
    folder, drive-relative on Z: (whose current folder is the run folder),
    or absolute on Z:."""
    name = printed.replace("/", "\\")
    if name[:2].upper() == "Z:":
        name = name[2:]
        if name.startswith("\\"):
            return os.path.normpath(name.replace("\\", "/"))
    elif name.startswith("\\"):
        return os.path.normpath(name.replace("\\", "/"))
    return os.path.normpath(str(run_dir / name.replace("\\", "/")))


def check_consistent(result, tree, trash, run_dir: Path, before: dict,
                     list_name: Optional[str] = None) -> Tuple[List[str], List[str]]:
    """Checks a run whose outcome is not fixed in advance: the exit status is
    0 or 1; standard error is empty or holds one list-file line error (and
    then the status is 1 and there is no summary); every standard output
    line is a deletion, a refusal or the summary, whose count matches the
    deletions; and exactly the items reported deleted are gone from the run
    folder and in the trash with their content, everything else unchanged.
    Returns the output and error lines."""
    out = decode(result.stdout)
    err = decode(result.stderr)
    assert result.status in (0, 1), result.describe()
    if err:
        assert len(err) == 1 and list_name is not None, result.describe()
        match = re.fullmatch(rf'List File error\. - "{re.escape(list_name)}" \((\d+)\)', err[0])
        assert match and int(match.group(1)) >= 1, result.describe()
        assert result.status == 1, result.describe()
    else:
        assert result.status == 0, result.describe()
    items = out
    if result.status == 0 and out and SUMMARY.match(out[-1]):
        items = out[:-1]
        assert int(SUMMARY.match(out[-1]).group(1)) == sum(bool(DELETED.match(line))
                                                           for line in items), result.describe()
    elif result.status == 0:
        pytest.fail(f"no summary after a normal run\n{result.describe()}")
    deleted = []
    for line in items:
        match = DELETED.match(line)
        if match:
            deleted.append(match.group(1))
        else:
            assert DENIED.match(line), f"unexpected line {line!r}\n{result.describe()}"
    gone = {unix_path(name, run_dir) for name in deleted}
    assert len(gone) == len(deleted), result.describe()
    trashed = {entry.original_path: entry.content for entry in trash.entries()}
    assert set(trashed) == gone, f"trash {sorted(trashed)} but lines {deleted}"
    after = tree.snapshot(run_dir)
    for path, content in before.items():
        full = str(run_dir / path)
        covered = [name for name in gone if full == name or full.startswith(name + "/")]
        if covered:
            assert path not in after, f"{path} was reported deleted but is still there"
        else:
            assert after.get(path) == content, f"{path} changed without a line"
    for name in gone:
        relative = os.path.relpath(name, run_dir).replace(os.sep, "/")
        original = before.get(relative)
        if isinstance(original, bytes):
            assert trashed[name] == original, f"{name} reached the trash changed"
    return out, err


# ---------------------------------------------------------------------------
# List files: random content


TEXT_FRAGMENTS = [
    "t1.dat", "t2.dat", "T3.DAT", "sub\\t4.dat", "sub/t5.txt", "t*.dat", "*.dat", "a b.dat",
    '"a b.dat"', "日本語.dat", '"', '""', "sub", "sub\\", ".", "..", "\\", "Z:", "NUL",
    "CON", "nul.txt", "sub\\NUL", "t1.dat:zone", "t2.dat::$DATA", "@t1.dat", "-d", "/s",
    "?", "x" * 300, "..\\nowhere\\*", "t\u0301.dat", "\u00e9t\u00e9.dat",
]
CONTROL_FRAGMENTS = ["\n", "\n", "\r\n", "\r\n", "\r", "\x00", "\x1a", "\ufeff", "\ud800",
                     "\udc00", "\ud83d\ude00", "\uffff", "\x7f", "\t", " "]


def random_list_text(rng: random.Random) -> str:
    pieces = []
    for _ in range(rng.randint(1, 14)):
        roll = rng.random()
        if roll < 0.45:
            pieces.append(rng.choice(TEXT_FRAGMENTS))
        elif roll < 0.85:
            pieces.append(rng.choice(CONTROL_FRAGMENTS))
        elif roll < 0.9:
            pieces.append("y" * rng.randint(515, 700))
        else:
            pieces.append("".join(chr(rng.randint(1, 0xFFFF)) for _ in range(rng.randint(1, 8))))
    return "".join(pieces)


def random_list_bytes(rng: random.Random) -> bytes:
    text = random_list_text(rng)
    roll = rng.random()
    if roll < 0.5:
        data = b"\xff\xfe" + text.encode("utf-16-le", errors="surrogatepass")
    elif roll < 0.6:
        # UTF-16 without its byte-order mark is read as code-page text.
        data = text.encode("utf-16-le", errors="surrogatepass")
    elif roll < 0.8:
        data = text.encode("cp1252", errors="replace")
    elif roll < 0.9:
        data = b"\xef\xbb\xbf" + text.encode("utf-8", errors="surrogatepass")
    else:
        data = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 200)))
    if rng.random() < 0.4 and data:
        data = data[:rng.randint(1, len(data))]
    if rng.random() < 0.2:
        data += bytes([rng.getrandbits(8)])
    if rng.random() < 0.2:
        # The old end-of-file mark, which some editors still write.
        data += b"\x1a\x00" if data[:2] == b"\xff\xfe" and len(data) % 2 == 0 else b"\x1a"
    return data


@pytest.mark.parametrize("case", range(30))
def test_random_list_file(case, run, tree, trash, arena):
    rng = random.Random(f"{SEED}:list:{case}")
    data = random_list_bytes(rng)
    (arena / "list.txt").write_bytes(data)
    before = tree.snapshot(arena)
    options = ["-w"] + [option for option in ("-d", "-s", "-h", "-r") if rng.random() < 0.3]
    result = run(options + ["@list.txt"], cwd=arena, timeout=30)
    check_consistent(result, tree, trash, arena, before, list_name="list.txt")


# ---------------------------------------------------------------------------
# List files: fixed outcomes


def utf16(text: str, bom: bool = True) -> bytes:
    return (b"\xff\xfe" if bom else b"") + text.encode("utf-16-le", errors="surrogatepass")


# (content, names deleted from TARGETS, standard output lines, exit status)
LIST_CASES = {
    "bom-alone": (b"\xff\xfe", [], ["0 files deleted."], 0),
    "two-boms": (b"\xff\xfe\xff\xfe", [], ["0 files deleted."], 0),
    # A line is taken only as it was written: a lone last byte, a NUL or a
    # U+FEFF inside it stops the run at that line instead of shortening the
    # name (t1.dat stands for the file that such a line would have hit).
    "bom-and-lone-byte": (b"\xff\xfe\x41", [], [], 1),
    "lone-byte-ending-utf16": (utf16("t1.dat") + b"\x0a", [], [], 1),
    "lone-byte-after-a-whole-line": (utf16("t2.dat\n") + b"\x41", ["t2.dat"],
                                     ["Deleted   t2.dat"], 1),
    "nul-unit-refuses-the-line": (utf16("t2.dat\r\nt\x001.dat\r\nt3.dat\r\n"), ["t2.dat"],
                                  ["Deleted   t2.dat"], 1),
    "nul-unit-at-the-end-of-the-last-line": (utf16("t1.dat\x00"), [], [], 1),
    "bom-inside-a-line-refuses-it": (utf16("t1\ufeff.dat\nt2.dat\n"), [], [], 1),
    "bom-starting-a-line-is-dropped": (utf16("t1.dat\n\ufefft2.dat\n"), ["t1.dat", "t2.dat"],
                                       ["Deleted   t1.dat", "Deleted   t2.dat",
                                        "2 files deleted."], 0),
    "nul-byte-in-an-ansi-line": (b"t2.dat\r\nt1.dat\x00x\r\n", ["t2.dat"],
                                 ["Deleted   t2.dat"], 1),
    "utf16-without-a-bom-is-ansi-with-nul": (utf16("t1.dat\r\n", bom=False), [], [], 1),
    # A Ctrl-Z never ends a list file or a line: one inside a line, or
    # followed by anything, stops the run at its line; a single one as the
    # very last byte (unit) is the old end-of-file mark and is dropped.
    "ctrl-z-starting-a-later-ansi-line": (b"t1.dat\r\n\x1at2.dat\r\nT3.DAT\r\n", ["t1.dat"],
                                          ["Deleted   t1.dat"], 1),
    "ctrl-z-inside-an-ansi-line": (b"t1.dat\x1a\r\nt2.dat\r\n", [], [], 1),
    "ctrl-z-before-the-last-line-end": (b"t2.dat\r\nt1.dat\x1a\r\n", ["t2.dat"],
                                        ["Deleted   t2.dat"], 1),
    "two-ctrl-z-at-the-end": (b"t2.dat\r\n\x1a\x1a", ["t2.dat"], ["Deleted   t2.dat"], 1),
    "ctrl-z-ending-an-ansi-file": (b"t1.dat\r\nt2.dat\r\n\x1a", ["t1.dat", "t2.dat"],
                                   ["Deleted   t1.dat", "Deleted   t2.dat", "2 files deleted."], 0),
    "ctrl-z-ending-the-last-ansi-line": (b"t1.dat\r\nt2.dat\x1a", ["t1.dat", "t2.dat"],
                                         ["Deleted   t1.dat", "Deleted   t2.dat",
                                          "2 files deleted."], 0),
    "ctrl-z-alone": (b"\x1a", [], ["0 files deleted."], 0),
    "ctrl-z-starting-a-utf16-line": (utf16("\x1at1.dat\r\nt2.dat"), [], [], 1),
    "ctrl-z-inside-a-utf16-line": (utf16("t2.dat\r\nt1\x1a.dat\r\nT3.DAT\r\n"), ["t2.dat"],
                                   ["Deleted   t2.dat"], 1),
    "ctrl-z-ending-a-utf16-file": (utf16("t1.dat\r\nt2.dat\x1a"), ["t1.dat", "t2.dat"],
                                   ["Deleted   t1.dat", "Deleted   t2.dat", "2 files deleted."], 0),
    "ctrl-z-before-a-lone-byte-of-utf16": (utf16("t2.dat\nt1.dat\x1a") + b"\x00", ["t2.dat"],
                                           ["Deleted   t2.dat"], 1),
    # A file that starts with the UTF-8 mark is UTF-8, read strictly.
    "utf8-mark": (b"\xef\xbb\xbft1.dat\r\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.dat\n",
                  ["t1.dat", "日本語.dat"],
                  ["Deleted   t1.dat", "Deleted   日本語.dat", "2 files deleted."], 0),
    "utf8-mark-alone": (b"\xef\xbb\xbf", [], ["0 files deleted."], 0),
    "utf8-second-mark": (b"\xef\xbb\xbf\xef\xbb\xbft1.dat\n", [], [], 1),
    "utf8-overlong-form": (b"\xef\xbb\xbft2.dat\n\xc0\xaet1.dat\n", ["t2.dat"],
                           ["Deleted   t2.dat"], 1),
    "utf8-encoded-surrogate": (b"\xef\xbb\xbft1\xed\xa0\x80.dat\nt2.dat\n", [], [], 1),
    "utf8-sequence-cut-by-the-line-end": (b"\xef\xbb\xbft2.dat\r\nt1.dat\xe6\x97\r\n",
                                          ["t2.dat"], ["Deleted   t2.dat"], 1),
    "utf8-sequence-cut-by-the-end": (b"\xef\xbb\xbft2.dat\r\nt1.dat\xe6", ["t2.dat"],
                                     ["Deleted   t2.dat"], 1),
    # A lone CR ends a line, as old Mac editors end them.
    "lone-cr-in-ansi": (b"t1.dat\rt2.dat\n", ["t1.dat", "t2.dat"],
                        ["Deleted   t1.dat", "Deleted   t2.dat", "2 files deleted."], 0),
    "lone-cr-in-utf16": (utf16("t1.dat\rt2.dat\n"), ["t1.dat", "t2.dat"],
                         ["Deleted   t1.dat", "Deleted   t2.dat", "2 files deleted."], 0),
    "lone-high-surrogate": (utf16("\ud800t1.dat\nt2.dat\ud800\n"), [], ["0 files deleted."], 0),
    "lone-low-surrogate": (utf16("\udc00t1.dat\n"), [], ["0 files deleted."], 0),
    "very-long-line": (b"t1.dat\n" + b"z" * 100000 + b"\nt2.dat\n", ["t1.dat"],
                       ["Deleted   t1.dat"], 1),
    "very-long-utf16-line": (utf16("q" * 40000 + "\r\nt1.dat\r\n"), [], [], 1),
    "surrogate-pair-ending-a-full-line": (utf16("x" * 515 + "\U0001f600" + "\n"), [],
                                          ["x" * 515 + "\U0001f600 - Access denied",
                                           "0 files deleted."], 0),
    "surrogate-pair-one-past-a-full-line": (utf16("x" * 516 + "\U0001f600" + "\nt1.dat\n"), [],
                                            [], 1),
}


@pytest.mark.parametrize("name", LIST_CASES)
def test_list_file_with_fixed_outcome(name, run, tree, trash, arena):
    content, deleted, stdout, status = LIST_CASES[name]
    (arena / "list.txt").write_bytes(content)
    before = tree.snapshot(arena)
    result = run(["-w", "@list.txt"], cwd=arena, timeout=30)
    assert result.status == status, result.describe()
    out, err = check_consistent(result, tree, trash, arena, before, list_name="list.txt")
    if stdout is not None:
        assert out == stdout
    if status == 1:
        assert len(err) == 1
    assert sorted(Path(entry.original_path).relative_to(arena).as_posix()
                  for entry in trash.entries()) == sorted(deleted)


# ---------------------------------------------------------------------------
# Random option words


def size_value(text: str) -> Optional[int]:
    """The value of -max:/-min: for the text after the colon, or None when
    the option is invalid: a leading ASCII digit, then automatic base (0x
    hexadecimal, a leading 0 octal, else decimal) with "," ignored anywhere,
    the whole text consumed, and a value that fits in signed 64 bits."""
    if not text or not ("0" <= text[0] <= "9"):
        return None
    position, radix = 0, 10
    if text[:2] in ("0x", "0X"):
        position, radix = 2, 16
    elif text[0] == "0":
        radix = 8
    value, consumed = 0, False
    while position < len(text):
        character = text[position]
        if character == ",":
            position += 1
            consumed = True
            continue
        if "0" <= character <= "9":
            digit = ord(character) - ord("0")
        elif character.isascii() and character.isalpha():
            digit = ord(character.lower()) - ord("a") + 10
        else:
            break
        if digit >= radix:
            break
        value = value * radix + digit
        position += 1
        consumed = True
    if not consumed or position != len(text) or value >= 2**63:
        return None
    return value


def ascii_lower(text: str) -> str:
    """Lower case for ASCII letters only, as the option pass folds them."""
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in text)


def undo_run_valid(digits: str, tables) -> bool:
    """-undo:N: one to undo-run-digits ASCII digits, N from 1 to undo-run-most."""
    return (0 < len(digits) <= tables.limits["undo-run-digits"]
            and all("0" <= c <= "9" for c in digits)
            and 1 <= int(digits) <= tables.limits["undo-run-most"])


def depth_valid(digits: str, tables) -> bool:
    """-s:N: ASCII digits (as many as given), N at most depth-most."""
    return (digits != "" and all("0" <= c <= "9" for c in digits)
            and int(digits) <= tables.limits["depth-most"])


# Date values whose verdict is fixed; the random dates are test_random_date_expressions' job.
DATE_VALUES = {"2000-12-21": True, "14:30": True, "30daysago": True, "2000-12-21,14:30": True,
               "1monthsago": True, "": False, "2000-13-01": False, "x": False, "25:00": False,
               "30days": False}


def classify_option(word: str, tables) -> Tuple[str, Optional[object], Optional[str]]:
    """What the option pass makes of one ASCII word that begins with - or /,
    found in the program's option table in the order the pass tries it:
    (verdict, option, value), verdict "taken", "invalid" or "bad-date",
    option the table's Option the word is read as (None when no option takes
    it; an invalid word that names one still sets what the option sets, so
    -?x still asks for the usage screen), and the value after the colon."""
    folded = ascii_lower(word)
    for option in tables.options:
        if option.match != "word" or (option.start == "dash" and word[0] != "-"):
            continue
        if folded[1:1 + len(option.word)] == option.word:
            rest = word[1 + len(option.word):]
            if rest == "":
                return "taken", option, None
            if rest[0] == ":" and option.value == "undo-run":
                return ("taken" if undo_run_valid(rest[1:], tables) else "invalid"), option, \
                    rest[1:]
    letter = folded[1:2]
    for option in tables.options:
        if option.match != "letter" or letter == "" or option.word[0] != letter:
            continue
        tail = word[2:]
        if option.value == "none":
            return ("taken" if tail == "" else "invalid"), option, None
        if option.value == "depth":
            if tail == "":
                return "taken", option, None
            valid = tail[0] == ":" and depth_valid(tail[1:], tables)
            return ("taken" if valid else "invalid"), option, tail[1:]
        if option.value == "plan-file":
            if tail == "":
                return "taken", option, None
            valid = tail[0] == ":" and len(tail) > 1
            return ("taken" if valid else "invalid"), option, tail[1:]
        # A keyword: it must stand whole, or the next option of its letter
        # is tried.
        if folded[1:1 + len(option.word)] != option.word:
            continue
        rest = word[1 + len(option.word):]
        if option.value == "date":
            if rest[:1] == ":" and DATE_VALUES.get(rest[1:], False):
                return "taken", option, rest[1:]
            return "bad-date", option, rest[1:]
        if option.value == "size":
            valid = rest[:1] == ":" and size_value(rest[1:]) is not None
            return ("taken" if valid else "invalid"), option, rest[1:]
        raise AssertionError(f"an option value form that this test does not know: {option}")
    return "invalid", None, None


SIZE_TAILS = ["0", "1", "1,024", ",5", "5,", "0x", "0x,", "0X1f", "0xG", "010", "09", "0,777",
              "08", "+5", "-1", " 5", "5 ", "5K", "9223372036854775807",
              "9223372036854775808", "18446744073709551616", "0x7FFFFFFFFFFFFFFF",
              "0x8000000000000000", "1,,0", "1e3", "00", "0xffffffffffffffffff"]


def random_size_text(rng: random.Random) -> str:
    if rng.random() < 0.4:
        return rng.choice(SIZE_TAILS)
    alphabet = "0123456789" * 3 + ",xXaFg+- "
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 24)))


def random_case(rng: random.Random, text: str) -> str:
    return "".join(c.upper() if rng.random() < 0.3 else c for c in text)


def near_misses(word: str) -> List[str]:
    """Keywords that are not the option's word: cut short, and run on."""
    return [word[:length] for length in range(1, len(word))] + [word + "x", word + word[-1]]


def option_value(rng: random.Random, option, tables) -> str:
    """What follows the option's word: nothing, a value after a colon, or
    something else, valid or not for its form."""
    limits = tables.limits
    if option.value == "none":
        return "" if rng.random() < 0.7 else rng.choice(["x", ":", "d", "1", " ", ":1",
                                                          option.word[-1]])
    if option.value == "depth":
        most = limits["depth-most"]
        return rng.choice(["", "", ":0", ":1", ":2", f":{most}", f":{most + 1}", ":", ":x",
                           ":2x", ":-1", ": 1", "x", ":" + "9" * rng.randint(1, 12), ":00012"])
    if option.value == "plan-file":
        return rng.choice(["", "", ":plan.txt", ":p2.txt", ":", "x", "plan.txt"])
    if option.value == "undo-run":
        most, digits = limits["undo-run-most"], limits["undo-run-digits"]
        return rng.choice(["", "", ":1", ":2", f":{most}", f":{most + 1}", ":0",
                           ":" + "1".zfill(digits), ":" + "1".zfill(digits + 1), ":", ":x",
                           ":12x", ":-1", "x", "=1"])
    if option.value == "size":
        return rng.choice([":", ":", ":", "", "="]) + random_size_text(rng)
    if option.value == "date":
        return rng.choice([":", ":", ":", ""]) + rng.choice(sorted(DATE_VALUES))
    raise AssertionError(f"an option value form that this test does not know: {option}")


def random_option_word(rng: random.Random, tables) -> Tuple[str, Optional[object]]:
    """A word that begins with - or /, and the option of the program's table
    it was made from: mostly one of them (each as likely as the others) with
    a value of its form or something else after it, and now and then noise
    (None)."""
    prefix = rng.choice("-/")
    roll = rng.random()
    if roll < 0.85:
        option = rng.choice(tables.options)
        if option.match == "letter" and len(option.word) > 1 and roll < 0.1:
            word = rng.choice(near_misses(option.word))
            return prefix + random_case(rng, word) + option_value(rng, option, tables), option
        # Mostly words that the pass takes, so that what they do together
        # shows, not only the error of one of them.
        return chosen_option_word(rng, option, tables, rng.random() < 0.75), option
    while True:
        noise = prefix + "".join(rng.choice("qjkly0123:.!#%&=;[]{}~-/") for _ in range(
            rng.randint(0, 4)))
        # -- ends the options; the generator puts it only before the name.
        if noise != "--":
            return noise, None


def chosen_option_word(rng: random.Random, option, tables, taken: bool) -> str:
    """A word of OPTION that the option pass takes (TAKEN) or refuses."""
    for _ in range(1000):
        word = rng.choice("-/") + random_case(rng, option.word) + option_value(rng, option,
                                                                               tables)
        if (classify_option(word, tables)[0] == "taken") == taken:
            return word
    raise AssertionError(f"no word of {option} that is {'taken' if taken else 'refused'}")


def random_option_words(case: int, tables) -> Tuple[random.Random, List[Tuple[str, object]]]:
    """The generator of one case, and its words with the options they were
    made from. The first word goes through the program's options in turn,
    taken, then refused, then taken again; the others are drawn at random."""
    rng = random.Random(f"{SEED}:options:{case}")
    count = len(tables.options)
    option = tables.options[case % count]
    first = (chosen_option_word(rng, option, tables, case // count != 1), option)
    return rng, [first] + [random_option_word(rng, tables) for _ in range(rng.randint(0, 3))]


def expected_for_options(words: List[str], tables):
    """(status, stdout lines or "usage", stderr lines, utf8) for the option
    WORDS, in command-line order, together with the name absent.txt in an
    empty folder and no run kept for -undo. The error names the last invalid
    word; a date that is no date ends the run at once, before any output is
    set up. utf8 tells whether the output is UTF-8 (-utf8 without -w)."""
    usage = False
    last_invalid = None
    taken = set()
    limits = False
    depth = 0
    for word in words:
        if word == "--":
            break
        verdict, option, value = classify_option(word, tables)
        if verdict == "bad-date":
            return 1, [], date_error(word, option.word), False
        if verdict == "invalid":
            last_invalid = word
        if option is None:
            continue
        # The ones that the pass sets even when the word is invalid.
        if option.word in ("?", "-help") and (verdict == "taken" or option.word == "?"):
            usage = True
        if option.value in ("size", "date"):
            limits = True
        if verdict == "taken":
            taken.add(option.word)
            if option.value == "depth" and value is not None:
                depth = int(value)
    utf8 = "utf8" in taken and "w" not in taken
    if usage:
        return 1, "usage", [], utf8
    if last_invalid is not None:
        return 1, [], invalid(last_invalid), utf8
    if "undo" in taken:
        # What only a deletion takes cannot go with an undo.
        if taken & {"d", "h", "r", "u"} or limits or depth != 0:
            return 1, [], ["Conflicting Parameters.: -undo"], utf8
        return (3 if "e" in taken else 0), [], ["No run to undo."], utf8
    if "d" in taken and limits:
        return 1, [], ["Conflicting Parameters.: -d"], utf8
    status = 3 if "e" in taken else 0
    if "n" in taken or "z" in taken:
        return status, [], [], utf8
    verb = "selected" if "l" in taken else "deleted"
    return status, [f"0 files/folders {verb}." if "d" in taken else f"0 files {verb}."], [], utf8


CASES_OF_OPTION_WORDS = range(80)


@pytest.mark.parametrize("case", CASES_OF_OPTION_WORDS)
def test_random_option_words(case, run, trash, records, work_dir, program_tables):
    rng, made = random_option_words(case, program_tables)
    victim = work_dir / "victim.txt"
    victim.write_bytes(b"victim")
    arguments = [word for word, _ in made] + ["absent.txt"]
    rng.shuffle(arguments)
    if rng.random() < 0.15:
        # -- ends the options: what follows is a name, also "-d".
        arguments += ["--", rng.choice(["absent.txt", "-d", "-undo"])]
    status, stdout, stderr, utf8 = expected_for_options(
        [word for word in arguments if word != "absent.txt"], program_tables)
    result = run(arguments, timeout=30, allowed=(0, 1, 3, 255))
    assert result.status == status, f"{arguments}\n{result.describe()}"
    if stdout == "usage":
        assert decode(result.stdout, utf8)[0].startswith(BANNER_START), result.describe()
        assert result.stderr == b"", result.describe()
    else:
        assert (decode(result.stdout, utf8), decode(result.stderr, utf8)) == (stdout, stderr), \
            f"{arguments}\n{result.describe()}"
    assert victim.read_bytes() == b"victim" and trash.is_empty(), arguments
    assert {path.name for path in work_dir.iterdir()} <= {"p2.txt", "plan.txt",
                                                          "victim.txt"}, arguments


def test_the_generator_makes_every_option_of_the_program(program_tables):
    # Every option of the program's table is made, taken and refused, among
    # the words of the random cases: an option that the program gains is
    # made as soon as it is in its table (while there are cases enough for
    # each one twice).
    assert len(CASES_OF_OPTION_WORDS) >= 2 * len(program_tables.options)
    verdicts = {}
    for case in CASES_OF_OPTION_WORDS:
        for word, option in random_option_words(case, program_tables)[1]:
            if option is not None:
                verdicts.setdefault(option.word, set()).add(
                    classify_option(word, program_tables)[0] == "taken")
    assert verdicts == {option.word: {False, True} for option in program_tables.options}


def test_an_option_letter_outside_the_code_page_is_an_invalid_option(run, work_dir):
    # The option letter is read from the wide argument: a character that code
    # page 1252 lacks never becomes the "?" of the usage request.
    (work_dir / "absent.txt").write_bytes(b"kept")
    result = run(["-\u65e5", "absent.txt"])
    assert result.status == 1, result.describe()
    assert result.stdout == b"", result.describe()
    # Code-page output cannot show the character either.
    assert decode(result.stderr) == ["Invalid parameter.: -?"], result.describe()
    assert (work_dir / "absent.txt").read_bytes() == b"kept"


@pytest.mark.parametrize("case", range(12))
def test_random_size_values_filter_as_parsed(case, run, tree, work_dir, program_tables):
    rng = random.Random(f"{SEED}:size:{case}")
    # What each size option keeps of a file of SIZE for its value.
    keeps = {"max": lambda size, value: size > value, "min": lambda size, value: size < value}
    keywords = [option.word for option in program_tables.with_value("size")]
    assert set(keywords) == set(keeps), "a size option that this test does not know"
    sizes = [0, 1, 7, 8, 9, 10, 15, 16, 100, 511, 1000, 1023, 1024, 1025]
    tree.make({f"s{size:04d}.bin": size for size in sizes})
    texts = [random_size_text(rng) for _ in range(3)] + [rng.choice(
        ["0x" + format(rng.choice(sizes), "x"), "0" + format(rng.choice(sizes), "o"),
         ",".join(str(rng.choice(sizes)))])]
    for text in texts:
        keyword = rng.choice(keywords)
        value = size_value(text)
        result = run(["-n", f"-{keyword}:{text}", "*.bin"], timeout=30)
        left = sorted(tree.snapshot())
        if value is None:
            assert (result.status, decode(result.stderr)) == (1, invalid(f"-{keyword}:{text}"))
            assert left == sorted(f"s{size:04d}.bin" for size in sizes)
        else:
            assert (result.status, result.stdout, result.stderr) == (0, b"", b""), text
            kept = [size for size in sizes if keeps[keyword](size, value)]
            assert left == sorted(f"s{size:04d}.bin" for size in kept), f"-{keyword}:{text}"
        tree.make({f"s{size:04d}.bin": size for size in sizes})


# ---------------------------------------------------------------------------
# Random date/time expressions


MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
UNITS = ["yearsago", "monthsago", "daysago", "hoursago", "minutesago", "secondsago",
         "yearslater", "monthslater", "dayslater", "hourslater", "minuteslater", "secondslater"]


def valid_date(year: int, month: int, day: int) -> bool:
    if not (1601 <= year <= 9999 and 1 <= month <= 12 and day >= 1):
        return False
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    return day <= MONTH_DAYS[month - 1] + (1 if month == 2 and leap else 0)


def structured_date(rng: random.Random) -> Tuple[str, Optional[bool]]:
    """A date/time expression from the grammar with random fields, and
    whether it must be accepted (None when the grammar leaves it open)."""
    roll = rng.random()
    if roll < 0.3:
        amount = rng.choice([0, 1, 30, 65535, 65536, 70000, rng.randint(0, 2000)])
        unit = rng.choice(UNITS)
        spelled = unit if rng.random() < 0.8 else rng.choice(
            [unit.capitalize(), unit + "x", unit[:-1], unit + "1"])
        text = f"{amount}{spelled}"
        if amount > 65535 or spelled != unit:
            return text, False
        years = {"years": 1, "months": 1 / 12, "days": 1 / 365.25, "hours": 1 / 8766,
                 "minutes": 1 / 525960, "seconds": 1 / 31557600}
        span = amount * next(v for k, v in years.items() if unit.startswith(k))
        # Far enough from the ends of the range (1601 back, 30827 ahead),
        # the verdict is certain.
        certain_ok, certain_bad = (400, 450) if unit.endswith("ago") else (28000, 29500)
        if span < certain_ok:
            return text, True
        if span > certain_bad:
            return text, False
        return text, None
    year = rng.choice([1600, 1601, 1999, 2000, 2024, 9999, rng.randint(1601, 2100)])
    month = rng.choice([0, 1, 2, 12, 13, rng.randint(1, 12)])
    day = rng.choice([0, 1, 28, 29, 30, 31, 32, rng.randint(1, 28)])
    separator = rng.choice("-/.")
    text = f"{year}{separator}{month}{separator}{day}"
    ok = valid_date(year, month, day)
    with_time = rng.random() < 0.6
    if with_time:
        hour = rng.choice([0, 23, 24, rng.randint(0, 23)])
        minute = rng.choice([0, 59, 60, rng.randint(0, 59)])
        joint = rng.choice([",", " ", ", ", ",,", " ,"])
        text += f"{joint}{hour}:{minute:02d}"
        ok = ok and hour <= 23 and minute <= 59 and joint in (",", " ", ", ")
        if rng.random() < 0.5:
            second = rng.choice([0, 59, 60, rng.randint(0, 59)])
            text += f":{second:02d}"
            ok = ok and second <= 59
            if rng.random() < 0.4:
                text += rng.choice([".5", ",25", ".123456"])
    if rng.random() < 0.15:
        # Only a lone comma may follow a date without a time.
        text += rng.choice([" ", "x", ",", ":"])
        ok = ok and text.endswith(",") and not with_time
    return text, ok


def random_date_text(rng: random.Random) -> Tuple[str, Optional[bool]]:
    if rng.random() < 0.7:
        return structured_date(rng)
    alphabet = "0123456789" * 3 + "-/.,: agosdyhmnrutlx"
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 20))), None


@pytest.mark.parametrize("case", range(40))
def test_random_date_expressions(case, run, program_tables):
    rng = random.Random(f"{SEED}:date:{case}")
    text, must_be_valid = random_date_text(rng)
    verdicts = []
    for keyword in [option.word for option in program_tables.with_value("date")]:
        argument = f"{rng.choice('-/')}{keyword}:{text}"
        result = run([argument, "absent.txt"], timeout=30)
        if result.status == 0:
            assert (decode(result.stdout), result.stderr) == (["0 files deleted."], b""), argument
            verdicts.append(True)
        else:
            assert result.status == 1, result.describe()
            assert result.stdout == b"", argument
            assert decode(result.stderr) == date_error(argument, keyword), argument
            verdicts.append(False)
    # Filling the time with the start or the end of its unit never changes
    # whether an expression is valid.
    assert len(set(verdicts)) == 1, f"{text!r}: {verdicts}"
    if must_be_valid is not None:
        assert verdicts[0] == must_be_valid, f"{text!r} accepted: {verdicts[0]}"


# ---------------------------------------------------------------------------
# Long paths


def make_path_of_length(base: Path, total: int, tag: str) -> Tuple[Path, str]:
    """A file under BASE whose Windows path has exactly TOTAL characters
    (folders of 100 characters on the way); returns its Unix path and its
    Windows path."""
    folder = base / ("d" * 100)
    prefix = windows_path(folder) + "\\"
    name_length = total - len(prefix)
    assert name_length > len(tag)
    path = folder / (tag + "n" * (name_length - len(tag)))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(tag.encode())
    return path, windows_path(path)


def test_absolute_names_of_259_and_260_characters(run, trash, work_dir):
    kept, name260 = make_path_of_length(work_dir, 260, "b")
    gone, name259 = make_path_of_length(work_dir, 259, "a")
    assert (len(name259), len(name260)) == (259, 260)
    result = run([name259, name260])
    assert decode(result.stdout) == [f"Deleted   {name259}", f"{name260} - Access denied",
                                     "1 file deleted."]
    assert (result.status, result.stderr) == (0, b"")
    assert not gone.exists() and kept.read_bytes() == b"b"
    assert [entry.original_path for entry in trash.entries()] == [str(gone)]


def test_wildcard_entries_whose_full_paths_reach_259_and_260(run, trash, work_dir):
    kept, name260 = make_path_of_length(work_dir, 260, "y")
    gone, name259 = make_path_of_length(work_dir, 259, "x")
    pattern = windows_path(gone.parent) + "\\*"
    result = run([pattern])
    assert decode(result.stdout) == [f"Deleted   {name259}", f"{name260} - Access denied",
                                     "1 file deleted."]
    assert kept.exists() and not gone.exists()


def test_relative_name_whose_full_path_is_too_long(run, trash, work_dir):
    kept, _ = make_path_of_length(work_dir, 260, "r")
    result = run([kept.name], cwd=kept.parent)
    assert decode(result.stdout) == [f"{kept.name} - Access denied", "0 files deleted."]
    assert kept.exists() and trash.is_empty()


def longest_argument(varnek_exe: Path, reserve: int, tables) -> int:
    """The length of an argument that still fits on a Windows command line
    (at most 32767 characters with the program's own name, the most that
    ./varnek hands on), keeping RESERVE characters for the other arguments.
    A 32768-character path can therefore never reach the program from the
    command line."""
    return tables.command_line_most - len(windows_path(varnek_exe)) - 8 - reserve


def run_long(varnek_exe: Path, test_env: dict, cwd: Path, arguments: List[str],
             timeout: float = 30.0) -> RunResult:
    """Runs the program with very long arguments, reporting a timeout or a
    crash by the arguments' lengths instead of their whole text."""
    lengths = [len(argument) for argument in arguments]
    try:
        result = run_windows_program(varnek_exe, arguments, env=test_env, cwd=cwd,
                                     timeout=timeout)
    except HarnessError:
        result = None
    if result is None:
        # Outside the handler, so that the harness's message (which holds
        # the whole command) is not chained into the report.
        pytest.fail(f"no end within {timeout} s for arguments of {lengths} characters "
                    f"beginning {[argument[:40] for argument in arguments]}", pytrace=False)
    if crash_report(result) is not None:
        pytest.fail(f"status {result.status} for arguments of {lengths} characters:\n"
                    + result.stderr.decode("utf-8", errors="replace")[:2000], pytrace=False)
    return result


LONG_SPECIFICATIONS = {
    # Existing folders and "..", which name a.txt in the end.
    "folders-and-parents": lambda length: "sub\\..\\" * ((length - 5) // 7) + "a.txt",
    "wildcards": lambda length: "*" * length,
    "one-name": lambda length: "s" * length,
}


@pytest.mark.parametrize("form", LONG_SPECIFICATIONS)
def test_longest_specifications_are_refused_cleanly(form, tree, trash, varnek_exe, test_env,
                                                   work_dir, program_tables):
    tree.make({"a.txt": b"a", "sub/b.txt": b"b"})
    name = LONG_SPECIFICATIONS[form](longest_argument(varnek_exe, 0, program_tables))
    result = run_long(varnek_exe, test_env, work_dir, [name])
    # The program did start (the Windows command line held the argument) and
    # refused the file specification, whose on-disk form cannot fit.
    assert decode(result.stdout) == [f"{name} - Access denied", "0 files deleted."], (
        len(name), result.stdout[:80])
    assert (result.status, result.stderr) == (0, b"")
    assert tree.snapshot() == {"a.txt": b"a", "sub": DIR, "sub/b.txt": b"b"}
    assert trash.is_empty()


@pytest.mark.parametrize("form", ["size", "date", "depth", "undo-run", "@"])
def test_longest_option_values_are_refused_cleanly(tree, varnek_exe, test_env, work_dir,
                                                    program_tables, form):
    tree.make({"a.txt": b"a"})
    length = longest_argument(varnek_exe, 8, program_tables)
    if form == "@":
        argument = "@" + "L" * (length - 1)
        result = run_long(varnek_exe, test_env, work_dir, [argument, "a.txt"])
        assert decode(result.stderr) == [f'List File error. - "{argument[1:]}"']
        assert decode(result.stdout) == ["Deleted   a.txt", "1 file deleted."]
        return
    # Every option whose value takes that form, with the longest value of
    # digits.
    options = program_tables.with_value(form)
    assert options, f"the program has no option of the value form {form}"
    for option in options:
        argument = f"-{option.word}:" + "1" * (length - len(option.word) - 2)
        result = run_long(varnek_exe, test_env, work_dir, [argument, "a.txt"])
        assert result.status == 1 and result.stdout == b"", option
        if form == "date":
            assert decode(result.stderr) == date_error(argument, option.word)
        else:
            assert decode(result.stderr) == invalid(argument)
        assert tree.snapshot() == {"a.txt": b"a"}


# ---------------------------------------------------------------------------
# Devices and stream suffixes


DEVICE_ARGUMENTS = [
    ["NUL"], ["nul"], ["NUL.txt"], ["nul.dat"], ["NUL:"], ["AUX"], ["COM1"], ["COM9"], ["LPT1"],
    ["PRN"], ["CON"], ["CONIN$"], ["CONOUT$"], ["sub\\NUL"], ["sub\\nul.txt"], ["sub/COM1"],
    ["nodir\\NUL"], ["\\\\.\\NUL"], ["-d", "NUL"], ["-s", "NUL"], ["-s", "-d", "nul.txt"],
    ["-s", "COM9"], ["-s", "-h", "-r", "AUX"], ["@NUL"],
]


@pytest.mark.parametrize("arguments", DEVICE_ARGUMENTS, ids=lambda a: " ".join(a))
def test_device_names_delete_nothing(arguments, run, tree, trash, arena):
    before = tree.snapshot(arena)
    # The same names again, under the run folder's absolute path.
    absolute = [argument if argument[0] in "-@\\" else windows_path(arena) + "\\" + argument
                for argument in arguments]
    for args in (arguments, absolute):
        result = run(args, cwd=arena, timeout=30)
        out = decode(result.stdout)
        assert result.status == 0 and result.stderr == b"", result.describe()
        # A device that cannot be opened may reach the shell, which refuses it.
        assert all(DENIED.match(line) for line in out[:-1]), out
        assert SUMMARY.match(out[-1]) and SUMMARY.match(out[-1]).group(1) == "0", out
    assert tree.snapshot(arena) == before
    assert trash.is_empty()


STREAM_ARGUMENTS = [
    ["t1.dat:s"], ["t1.dat::$DATA"], ["t1.dat:"], ["t1.dat:s:$DATA"], ["*:s"], ["*.dat:$DATA"],
    [":s"], ["sub\\t4.dat:Zone.Identifier"], ["-d", "sub:x"], ["-s", "t1.dat:s"],
    ["-s", "-d", "*:$DATA"],
]


@pytest.mark.parametrize("arguments", STREAM_ARGUMENTS, ids=lambda a: " ".join(a))
def test_names_with_stream_suffixes_delete_nothing(arguments, run, tree, trash, arena):
    before = tree.snapshot(arena)
    result = run(arguments, cwd=arena, timeout=30)
    summary = "0 files/folders deleted." if "-d" in arguments else "0 files deleted."
    assert (result.status, decode(result.stdout), result.stderr) == (0, [summary], b"")
    assert tree.snapshot(arena) == before
    assert trash.is_empty()
