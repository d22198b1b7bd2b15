"""The program's own tables, for the tests that need its options, their
limits and the words of its plan and run record. Nothing of them is copied
here: they are read from the built program.

* program_tables.exe (tests/tools/program_tables.cpp) links the program's
  code and prints its option table (every option in the order the option
  pass tries them, with the form of its value), the limits of -s:N and
  -undo:N, and each kind of the plan's and the record's words.
* The English usage screen of varnek.exe -? gives the options that it shows
  (the option column of its list).
* ./varnek gives the longest command line it hands to Wine
  (command_line_most).

load(varnek_exe, tool_exe, env) reads them once per session. What it read
is kept in the program's build folder (program-tables.json), keyed by the
modification times and sizes of the two programs, so that a later session
starts no Wine for them while nothing was rebuilt (./varnek, no build
product, is read each time). A table
that cannot be read fails the test that asked for it.
"""

from __future__ import annotations

import json
import os
import re
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Mapping, Optional, Tuple

from helpers import REPO_ROOT, HarnessError, run_windows_program

LAUNCHER = REPO_ROOT / "varnek"
CACHE_NAME = "program-tables.json"
# Bumped when the form of the cache changes.
CACHE_FORM = 1


class TablesError(Exception):
    """A table could not be read from the program."""


@dataclass(frozen=True)
class Option:
    """One option of the program's table: its word after the - or /, how an
    argument is matched to it ("word": the whole word; "letter": its first
    letter picks it), the form of what may follow ("none", "depth",
    "plan-file", "undo-run", "size", "date"), and what may start it ("any":
    - or /; "dash": - only)."""

    word: str
    match: str
    value: str
    start: str

    @property
    def value_optional(self) -> bool:
        """True when the option stands alone as well as with a value."""
        return self.value in ("depth", "plan-file", "undo-run")

    @property
    def value_required(self) -> bool:
        return self.value in ("size", "date")

    def forms(self) -> List[Tuple[str, bool]]:
        """The forms the option is written in: (word, False) alone and
        (word, True) with a value after a colon."""
        forms = []
        if not self.value_required:
            forms.append((self.word, False))
        if self.value != "none":
            forms.append((self.word, True))
        return forms


@dataclass(frozen=True)
class ProgramTables:
    options: Tuple[Option, ...]
    limits: Mapping[str, int]
    words: Mapping[str, Tuple[str, ...]]
    usage_options: Tuple[str, ...]
    command_line_most: int

    def option(self, word: str) -> Option:
        for option in self.options:
            if option.word == word:
                return option
        raise KeyError(f"the program has no option {word!r}")

    def letter_switches(self) -> List[Option]:
        """The options that are one letter and nothing after it."""
        return [option for option in self.options
                if option.match == "letter" and option.value == "none"]

    def with_value(self, value: str) -> List[Option]:
        return [option for option in self.options if option.value == value]

    def word_list(self, kind: str) -> Tuple[str, ...]:
        if kind not in self.words:
            raise KeyError(f"the program has no kind of word {kind!r}: {sorted(self.words)}")
        return self.words[kind]


def parse_tool_output(text: str) -> Tuple[List[Option], Dict[str, int], Dict[str, List[str]]]:
    options: List[Option] = []
    limits: Dict[str, int] = {}
    words: Dict[str, List[str]] = {}
    for line in text.replace("\r\n", "\n").split("\n"):
        if not line:
            continue
        fields = line.split("\t")
        if fields[0] == "option" and len(fields) == 5:
            option = Option(*fields[1:])
            if (option.match not in ("word", "letter") or option.start not in ("any", "dash")
                    or option.value not in ("none", "depth", "plan-file", "undo-run", "size",
                                            "date")):
                raise TablesError(f"an option line of program_tables that is not understood: "
                                  f"{line!r}")
            options.append(option)
        elif fields[0] == "limit" and len(fields) == 3 and fields[2].isdigit():
            limits[fields[1]] = int(fields[2])
        elif fields[0] == "words" and len(fields) >= 3:
            words[fields[1]] = fields[2:]
        else:
            raise TablesError(f"a line of program_tables that is not understood: {line!r}")
    if not options or not limits or not words:
        raise TablesError(f"program_tables printed no options, limits or words:\n{text}")
    return options, limits, words


# One entry of the option column: "Options   -d   ..." or "          -l:<file>  ...".
USAGE_OPTION_LINE = re.compile(r"^(?:Options)? {3,}(-\S*)(?: |$)")


def parse_usage_options(screen: str) -> List[str]:
    """The options of the usage screen's option column, as it writes them
    (-d, -l:<file>, --help, -max:<num>, ...)."""
    lines = screen.replace("\r\n", "\n").split("\n")
    starts = [index for index, line in enumerate(lines) if line.startswith("Options ")]
    if len(starts) != 1:
        raise TablesError(f"the usage screen has no single option list:\n{screen}")
    found = []
    for line in lines[starts[0]:]:
        match = USAGE_OPTION_LINE.match(line)
        if match:
            found.append(match.group(1))
    if len(found) < 10:
        raise TablesError(f"the usage screen's option list was not found:\n{screen}")
    return found


def launcher_command_line_most(path: Path = LAUNCHER) -> int:
    match = re.search(r"^command_line_most=(\d+)$", path.read_text(encoding="utf-8"), re.M)
    if not match:
        raise TablesError(f"{path} sets no command_line_most")
    return int(match.group(1))


def _stamp(path: Path) -> List[int]:
    status = path.stat()
    return [status.st_mtime_ns, status.st_size]


def _read_from_programs(varnek_exe: Path, tool_exe: Path, env: Mapping[str, str]) -> dict:
    run_env = dict(env)
    # English messages, code page 1252: the option column as written above.
    run_env["LC_ALL"] = "C.UTF-8"
    with tempfile.TemporaryDirectory(prefix="varnek-tables-") as folder:
        try:
            printed = run_windows_program(tool_exe, [], env=run_env, cwd=folder, timeout=60)
            screen = run_windows_program(varnek_exe, ["-?"], env=run_env, cwd=folder,
                                         timeout=60)
        except HarnessError as error:
            raise TablesError(f"the programs' tables could not be read: {error}") from error
    if printed.status != 0 or printed.stderr:
        raise TablesError(f"program_tables failed:\n{printed.describe()}")
    if screen.status != 1:
        raise TablesError(f"varnek.exe -? did not show the usage screen:\n{screen.describe()}")
    options, limits, words = parse_tool_output(printed.stdout.decode("ascii"))
    usage = parse_usage_options(screen.stdout.decode("cp1252"))
    return {"options": [[o.word, o.match, o.value, o.start] for o in options],
            "limits": limits, "words": words, "usage_options": usage}


_loaded: Optional[ProgramTables] = None


def load(varnek_exe: Path, tool_exe: Path, env: Mapping[str, str]) -> ProgramTables:
    """The tables of the built program; see the module's text."""
    global _loaded
    if _loaded is not None:
        return _loaded
    key = [CACHE_FORM, str(varnek_exe), _stamp(varnek_exe), str(tool_exe), _stamp(tool_exe)]
    cache = varnek_exe.parent / CACHE_NAME
    data = None
    try:
        kept = json.loads(cache.read_text(encoding="utf-8"))
        if kept.get("key") == key:
            data = kept["tables"]
    except (OSError, ValueError, KeyError, AttributeError):
        data = None
    if data is None:
        data = _read_from_programs(varnek_exe, tool_exe, env)
        partial = cache.with_name(f"{CACHE_NAME}.{os.getpid()}")
        try:
            partial.write_text(json.dumps({"key": key, "tables": data}), encoding="utf-8")
            os.replace(partial, cache)
        except OSError:
            # Only the next session's start is slower.
            partial.unlink(missing_ok=True)
    _loaded = ProgramTables(
        options=tuple(Option(*fields) for fields in data["options"]),
        limits=dict(data["limits"]),
        words={kind: tuple(words) for kind, words in data["words"].items()},
        usage_options=tuple(data["usage_options"]),
        # Read on every load: the script is no build product.
        command_line_most=launcher_command_line_most(),
    )
    return _loaded
