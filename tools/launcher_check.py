#!/usr/bin/env python3
"""What ./varnek checks before it starts varnek.exe under Wine.

Usage: launcher_check.py ARG...   (the arguments the user gave ./varnek)

Under Wine a symbolic link is followed below the Win32 API: deleting a link
deletes what it points to, and a link to a file looks like a plain file to
every Win32 call. Only the Linux side can see the links, so before the
program runs this script reads the command line the way the program does and
looks, with find, at everything the run can reach:

* the entries of the folder of every name and of every list-file line that
  may match its last part (a name with wildcards, "~" or characters beyond
  ASCII may match every entry);
* with -s, the same in every folder below, down to the -s:N depth;
* with -d, the whole tree of every folder that may match.

A symbolic link there stops the run. Beyond that it makes sure the trash
exists (Wine removes for good when $XDG_DATA_HOME/Trash cannot be made), and
refuses what Wine would lose when the trash lies on another file system: a
folder (Wine removes it for good) and files that need more room than that
file system has free (Wine leaves an empty copy and loses the file).

It errs on the side of refusing: a name it cannot pin down counts as every
entry of its folder, an option it cannot read for sure counts as -d -s.

Arguments that are absolute Linux paths (/tmp/x/*.log, @/tmp/list.txt) are
handed on in Wine's drive form (Z:\\tmp\\x\\*.log); see is_slash_option for
which arguments that begin with / stay options.

Exit status 0: the arguments for the program, NUL-separated, are on standard
output. Exit status 1: the run is refused; one line on standard error says
why and what to do.
"""

from __future__ import annotations

import math
import os
import re
import shlex
import stat
import subprocess
import sys
from dataclasses import dataclass, field
from typing import Callable, Iterable, List, Optional, Sequence, Tuple

SEPARATORS = "\\/"
# The wildcards of a name's last part.
WILDCARDS = set("*?")
# Characters that make a name match every entry: the DOS wildcards of the
# directory search, and "~", through which a name can match an entry's
# generated 8.3 short name.
MATCH_ALL = set('<>"~')
# Single-letter options; "s" also takes ":N".
FLAG_LETTERS = set("dhrunzwl")
KEYWORDS = {"a": ("after",), "b": ("before",), "m": ("max", "min")}
# Device names that a list file may name; NUL gives no lines.
DEVICE_NAMES = {"con", "prn", "aux", "nul", "conin$", "conout$"} | {
    f"{kind}{number}" for kind in ("com", "lpt") for number in range(1, 10)}
FIND_CHUNK = 500


class Refusal(Exception):
    """The run must not start; the text is the reason and what to do."""


def say_refused(text: str) -> None:
    sys.stderr.write(f"varnek: nothing deleted: {text}\n")
    sys.stderr.flush()


# ---------------------------------------------------------------------------
# The command line, read the way the program reads it


def is_slash_option(arg: str) -> bool:
    """Whether an argument that begins with / is an option rather than an
    absolute Linux path: / and one option letter (/d, /S, /?), anything
    that begins with /? (the usage screen), or /s:, /max:, /min:, /before:
    or /after: followed by a value. Letter case does not matter."""
    rest = arg[1:].lower()
    if len(rest) == 1 and (rest in FLAG_LETTERS or rest in "s?"):
        return True
    if rest.startswith("?"):
        return True
    return re.match(r"(s|max|min|before|after):", rest) is not None


def drive_form(path: str) -> str:
    """An absolute Linux path in Wine's drive form: / is drive Z:."""
    return "Z:" + path.replace("/", "\\")


def translate(arg: str) -> str:
    if arg.startswith("/") and not is_slash_option(arg):
        return drive_form(arg)
    if arg.startswith("@/"):
        return "@" + drive_form(arg[1:])
    return arg


@dataclass
class Run:
    """What the program will do with its command line, as far as the checks
    need it. Anything that cannot be read for sure is taken in the widest
    sense (folders and unlimited recursion)."""

    names: List[str] = field(default_factory=list)  # names, in order
    lists: List[str] = field(default_factory=list)  # list files (text after @)
    folders: bool = False
    recurse: bool = False
    max_depth: int = 0  # 0: no limit
    permanent: bool = False
    usage: bool = False
    invalid: bool = False  # an argument that the program surely rejects
    limits: bool = False  # a size or date keyword was recognised
    unsure: bool = False  # an option that could not be read for sure

    def stops_before_deleting(self) -> bool:
        """True only when the program surely deletes nothing: the usage
        screen, an invalid option, no name, or -d with a size or date
        filter."""
        return (self.usage or self.invalid or not (self.names or self.lists)
                or (self.folders and self.limits))

    def depth_limit(self) -> Optional[int]:
        """How deep below a name's folder entries may be taken (1: the
        folder itself), or None for no limit."""
        if self.unsure:
            return None
        if not self.recurse:
            return 1
        # Depths the program cannot hold in a signed 32-bit count are
        # taken as no limit.
        if self.max_depth == 0 or self.max_depth > 0x7FFFFFFF:
            return None
        return self.max_depth + 1

    def takes_folders(self) -> bool:
        return self.folders or self.unsure


def read_option(run: Run, arg: str) -> None:
    """One argument that begins with - or /, all ASCII."""
    if len(arg) < 2:
        run.invalid = True
        return
    letter = arg[1].lower()
    rest = arg[2:]
    if letter == "?":
        run.usage = True
    elif letter in FLAG_LETTERS:
        if rest:
            run.invalid = True
        elif letter == "d":
            run.folders = True
        elif letter == "u":
            run.permanent = True
    elif letter == "s":
        if not rest:
            run.recurse = True
        elif re.fullmatch(r":[0-9]+", rest) and int(rest[1:]) <= 0xFFFFFFFF:
            run.max_depth = int(rest[1:])
            run.recurse = run.max_depth != 0
        else:
            run.invalid = True
    elif letter in KEYWORDS:
        text = arg[1:].lower()
        if any(text.startswith(keyword) for keyword in KEYWORDS[letter]):
            # The filter counts as set as soon as the keyword is seen; a bad
            # value stops the run as well.
            run.limits = True
        else:
            run.invalid = True
    else:
        run.invalid = True


def read_command_line(args: Sequence[str]) -> Run:
    run = Run()
    for arg in args:
        if not arg:
            run.names.append(arg)
            continue
        first_ascii = arg[0] < "\x80"
        if not first_ascii:
            # The option pass looks at the ANSI copy, where a character
            # beyond ASCII may turn into - or / (a best fit), while the
            # deletion pass takes the wide text as a name: both may happen.
            run.unsure = True
            run.names.append(arg)
        elif arg[0] in "-/":
            if all(ch < "\x80" for ch in arg):
                read_option(run, arg)
            else:
                run.unsure = True
        elif arg[0] == "@":
            run.lists.append(arg[1:])
        else:
            run.names.append(arg)
    return run


# ---------------------------------------------------------------------------
# Windows names and the Linux folders behind them


class Drives:
    """Wine's drives of the prefix: letter -> Linux folder, from the links
    in $WINEPREFIX/dosdevices (Z: is / when there are none)."""

    def __init__(self, prefix: Optional[str]):
        self.roots = {}
        folder = os.path.join(prefix, "dosdevices") if prefix else None
        if folder and os.path.isdir(folder):
            for name in os.listdir(folder):
                if re.fullmatch(r"[a-z]:", name):
                    path = os.path.join(folder, name)
                    if os.path.isdir(path):
                        self.roots[name[0]] = os.path.realpath(path)
            unc = os.path.join(folder, "unc")
            self.unc = unc if os.path.isdir(unc) else None
        else:
            self.unc = None
        if not self.roots:
            self.roots["z"] = "/"

    def current(self, cwd: str) -> Tuple[Optional[str], List[str]]:
        """The drive of the current directory and the folder names below its
        root: the deepest drive root that holds it, as Wine maps it."""
        identities = {}
        for letter in sorted(self.roots):
            try:
                info = os.stat(self.roots[letter])
            except OSError:
                continue
            identities.setdefault((info.st_dev, info.st_ino), letter)
        below: List[str] = []
        path = cwd
        while True:
            try:
                info = os.stat(path)
                letter = identities.get((info.st_dev, info.st_ino))
            except OSError:
                letter = None
            if letter is not None:
                return letter, list(reversed(below))
            parent = os.path.dirname(path)
            if parent == path:
                return None, []
            below.append(os.path.basename(path))
            path = parent


@dataclass
class NamedPlace:
    """One name of the run: the Linux folders it may search and what its
    last part may match there. shown is how messages name the name."""

    folders: List[str]
    last: str
    shown: str


def split_parts(text: str) -> List[str]:
    return re.split(r"[\\/]", text)


def name_matcher(part: str) -> Callable[[str], bool]:
    """A test of entry names that holds for every entry that the name part
    may match under Wine, and for a few more. Case is ignored, and trailing
    dots and blanks (Windows strips them). A run of characters beyond ASCII
    matches any run of characters (their code-page form may differ). A part
    with wildcards is tested as in wildcard_matcher; "~" and the DOS
    wildcards < > " make it match everything."""
    if matches_everything(part):
        return lambda name: True
    if any(ch in WILDCARDS for ch in part):
        return wildcard_matcher(part)
    key = part.rstrip(" .")
    if all(ch < "\x80" for ch in key):
        key = key.lower()
        return lambda name: name.rstrip(" .").lower() == key
    pattern = "".join(re.escape(piece) if piece[0] < "\x80" else ".+"
                      for piece in re.findall(r"[\x00-\x7f]+|[^\x00-\x7f]+", key))
    compiled = re.compile(pattern, re.IGNORECASE | re.DOTALL)
    return lambda name: compiled.fullmatch(name.rstrip(" .")) is not None


def matches_everything(part: str) -> bool:
    """Whether the part may match every entry: it holds "~" (through which
    it may match generated 8.3 short names), a DOS wildcard, wildcards
    together with characters beyond ASCII, or only stars and dots."""
    if any(ch in MATCH_ALL for ch in part):
        return True
    if any(ch in WILDCARDS for ch in part):
        return any(ch >= "\x80" for ch in part) or part.replace("*", "").strip(" .") == ""
    return False


def pattern_variants(pattern: str) -> List[str]:
    """The pattern as Windows may apply it: as written, without trailing
    dots and blanks (the full-path step strips them), and "NAME.*" also as
    "NAME"."""
    variants = [pattern]
    stripped = pattern.rstrip(" .")
    if stripped and stripped not in variants:
        variants.append(stripped)
    for variant in list(variants):
        if variant.endswith(".*") and variant[:-2] and variant[:-2] not in variants:
            variants.append(variant[:-2])
    return variants


def loose_regex(pattern: str) -> "re.Pattern":
    """The pattern's wildcards taken loosely enough to hold for every way
    Wine matches them: * any run, ? one character or none, . a dot or the
    end of the name; letters without regard to case."""
    pieces = []
    for ch in pattern:
        if ch == "*":
            pieces.append(".*")
        elif ch == "?":
            pieces.append(".?")
        elif ch == ".":
            pieces.append(r"(?:\.|(?=$))")
        else:
            pieces.append(re.escape(ch))
    return re.compile("".join(pieces), re.IGNORECASE | re.DOTALL)


# A name that can be its own 8.3 name, by a test stricter than Wine's: any
# other name may also be matched through a generated short name.
OWN_SHORT_NAME = re.compile(r"[A-Za-z0-9_-]{1,8}(\.[A-Za-z0-9_-]{1,3})?")
FREE = object()  # a character of a generated short name that may be anything but a dot
JOKER = object()  # a character that may be anything


def glob_may_match(pattern: str, subject: Sequence[object]) -> bool:
    """Whether the pattern, taken as loosely as loose_regex does, may match
    a name made of SUBJECT: characters, FREE or JOKER."""
    memo: dict = {}

    def at(i: int, j: int) -> bool:
        key = (i, j)
        if key in memo:
            return memo[key]
        if i == len(pattern):
            result = j == len(subject)
        else:
            token = pattern[i]
            result = False
            if token == "*":
                result = at(i + 1, j) or (j < len(subject) and at(i, j + 1))
            elif token == "?":
                result = at(i + 1, j) or (j < len(subject) and at(i + 1, j + 1))
            elif token == ".":
                result = (j == len(subject) and at(i + 1, j)) or (
                    j < len(subject) and subject[j] in (".", JOKER) and at(i + 1, j + 1))
            elif j < len(subject):
                item = subject[j]
                if item is FREE or item is JOKER or (
                        isinstance(item, str) and item.lower() == token.lower()):
                    result = at(i + 1, j + 1)
        memo[key] = result
        return result

    return at(0, 0)


def short_name_extensions(name: str) -> List[Tuple[object, ...]]:
    """The extensions that Wine's generated short name of NAME may have: none,
    or up to three characters after its last dot (neither its first nor
    its last character), upper-cased, with characters that DOS names cannot
    hold replaced (so they may come out as anything)."""
    result: List[Tuple[object, ...]] = [()]
    dot = name.rfind(".", 1, len(name) - 1)
    if dot > 0:
        text = name[dot + 1:dot + 4]
        result.append(tuple(ch if ("A" <= ch.upper() <= "Z" or "0" <= ch <= "9") else JOKER
                            for ch in text))
    return result


def short_name_prefixes(name: str) -> List[Tuple[object, ...]]:
    """The first characters of Wine's generated short name of NAME: up to
    four characters from the start of the name, before the dot of the
    extension, upper-cased; a dot in them is replaced or skipped (Wine
    versions differ), and a character that DOS names cannot hold may come
    out as anything."""
    dot = name.rfind(".", 1, len(name) - 1)
    base = name[:dot] if dot > 0 else name
    result = []
    for text in (base, base.replace(".", "")):
        result.append(tuple(ch if ("A" <= ch.upper() <= "Z" or "0" <= ch <= "9") else JOKER
                            for ch in text[:4]))
    return result


SHORT_NAME_CACHE: dict = {}


def short_name_may_match(pattern: str, prefix: Tuple[object, ...],
                         extension: Tuple[object, ...]) -> bool:
    """Whether the pattern may match a generated short name: the prefix,
    then "~" and hash characters up to eight, then the dot and the
    extension, if there is one."""
    key = (pattern, prefix, extension)
    if key not in SHORT_NAME_CACHE:
        tail: Tuple[object, ...] = ((".",) + extension) if extension else ()
        SHORT_NAME_CACHE[key] = glob_may_match(pattern, prefix + (FREE,) * (8 - len(prefix))
                                               + tail)
    return SHORT_NAME_CACHE[key]


def wildcard_matcher(pattern: str) -> Callable[[str], bool]:
    """Wine matches a pattern against an entry's long name and, when that
    is no valid 8.3 name, against the short name it generates for it. This
    test holds for both, taken loosely."""
    variants = pattern_variants(pattern)
    regexes = [loose_regex(variant) for variant in variants]

    def test(name: str) -> bool:
        if any(ch >= "\x80" for ch in name):
            return True
        for candidate in {name, name.rstrip(" .")}:
            if any(regex.fullmatch(candidate) for regex in regexes):
                return True
        if OWN_SHORT_NAME.fullmatch(name):
            return False
        return any(short_name_may_match(variant, prefix, extension)
                   for variant in variants for prefix in short_name_prefixes(name)
                   for extension in short_name_extensions(name))

    return test


def plain_part(part: str) -> bool:
    return (all(" " <= ch < "\x7f" for ch in part) and not matches_everything(part)
            and not any(ch in WILDCARDS for ch in part)
            and not part.endswith(".") and not part.endswith(" "))


def resolve_folders(root: str, parts: Sequence[str]) -> List[str]:
    """The Linux folders that the folder names PARTS below ROOT may name.
    Wine takes a name that exists as written, else looks for it without
    regard to case; every candidate is kept."""
    current = [root]
    for part in parts:
        found = []
        for folder in current:
            exact = os.path.join(folder, part)
            if plain_part(part) and os.path.isdir(exact):
                found.append(exact)
                continue
            test = name_matcher(part)
            try:
                with os.scandir(folder) as entries:
                    for entry in entries:
                        try:
                            if test(entry.name) and entry.is_dir():
                                found.append(entry.path)
                        except OSError:
                            continue
            except OSError:
                continue
        current = found
        if not current:
            break
    return current


class Namer:
    """Turns Windows names into the Linux folders behind them."""

    def __init__(self, drives: Drives, cwd: str):
        self.drives = drives
        self.cwd = cwd
        self.drive, self.cwd_parts = drives.current(cwd)

    def current_root(self) -> str:
        if self.drive is None:
            raise Refusal(f"the current folder {self.cwd} lies on no drive of the Wine prefix, "
                          "so the names cannot be checked; run from a folder below a drive "
                          "(Z: is /), or give the names in drive form")
        return self.drives.roots[self.drive]

    def locate(self, name: str) -> Optional[Tuple[str, List[str]]]:
        """The Linux root and the folder parts (. and .. taken out, as
        Windows does before it looks at the disk) of a Windows name, with
        its last part at the end; None when the name reaches no Linux
        folder."""
        text = name
        unc = False
        for prefix in ("\\\\?\\", "\\\\.\\", "\\??\\", "//?/", "//./"):
            if text.startswith(prefix):
                text = text[len(prefix):]
                if text[:4].lower() in ("unc\\", "unc/"):
                    text = "\\\\" + text[4:]
                elif not re.match(r"[A-Za-z]:", text):
                    return None
                break
        if len(text) >= 2 and text[0] in SEPARATORS and text[1] in SEPARATORS:
            unc = True
        if unc:
            if self.drives.unc is None:
                return None
            pieces = [piece for piece in split_parts(text[2:])]
            if len(pieces) < 3:
                return None
            root = self.drives.unc
            base: List[str] = pieces[:2]
            parts = pieces[2:]
            keep = 2
        elif re.match(r"[A-Za-z]:", text):
            letter = text[0].lower()
            rest = text[2:]
            if not rest:
                return None  # a bare drive names no entry
            root = self.drives.roots.get(letter)
            if root is None:
                return None
            if rest[:1] and rest[0] in SEPARATORS:
                base = []
                rest = rest[1:]
            elif letter == self.drive:
                base = list(self.cwd_parts)
            else:
                base = []
            parts = split_parts(rest)
            keep = 0
        elif text[:1] and text[0] in SEPARATORS:
            root = self.current_root()
            base = []
            parts = split_parts(text[1:])
            keep = 0
        else:
            root = self.current_root()
            base = list(self.cwd_parts)
            parts = split_parts(text)
            keep = 0
        combined = list(base)
        for part in parts:
            if part in ("", "."):
                continue
            if part == "..":
                if len(combined) > keep:
                    combined.pop()
                continue
            combined.append(part)
        if len(combined) <= keep:
            return None
        return root, combined

    def place(self, name: str) -> Optional[NamedPlace]:
        """The folders and last part of one file name; None when it names
        no entry (empty, ending in a separator, . or ..)."""
        pieces = split_parts(name)
        if not name or pieces[-1] in ("", ".", ".."):
            return None
        located = self.locate(name)
        if located is None:
            return None
        root, parts = located
        folders = resolve_folders(root, parts[:-1])
        return NamedPlace(folders, parts[-1], name)


# ---------------------------------------------------------------------------
# List files


def locale_code_pages() -> List[str]:
    """The ways an ANSI list file's bytes may become characters: byte by
    byte, and the double-byte code page that a Chinese, Japanese or Korean
    locale gives Wine (its trail bytes may be ASCII, even a backslash)."""
    pages = ["latin-1"]
    for variable in ("LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG"):
        value = os.environ.get(variable, "").lower()
        for prefix, page in (("ja", "cp932"), ("zh_cn", "gbk"), ("zh_sg", "gbk"),
                             ("zh", "cp950"), ("ko", "cp949")):
            if value.startswith(prefix):
                if page not in pages:
                    pages.append(page)
                break
    return pages


def list_lines(data: bytes) -> List[str]:
    """The names of a list file (UTF-16 after FF FE, UTF-8 after EF BB BF,
    else ANSI): one per line, CR LF or LF, one pair of double quotes
    removed, empty lines skipped. The whole file is read,
    also past a line that would stop the program: more names only mean
    more checks."""
    if data[:2] == b"\xff\xfe":
        texts = [data[2:].decode("utf-16-le", errors="replace")]
    elif data[:3] == b"\xef\xbb\xbf":
        # The program reads a file with the UTF-8 mark as UTF-8, whatever the
        # code page, and the mark is no part of the first name.
        texts = [data[3:].decode("utf-8", errors="replace")]
    else:
        texts = []
        for page in locale_code_pages():
            texts.append(data.decode(page, errors="replace"))
    # One Ctrl-Z at the very end is the old end-of-file mark, which the
    # program drops; the line before it is read both ways.
    texts += [text[:-1] for text in texts if text.endswith("\x1a")]
    names: dict = {}
    for text in texts:
        for line in text.replace("\r\n", "\n").split("\n"):
            if line.startswith('"'):
                line = line[1:]
                if line.endswith('"'):
                    line = line[:-1]
            if line:
                names[line] = None
    return list(names)


def is_device_name(part: str) -> bool:
    base = part.split(".", 1)[0].rstrip(" ").lower()
    return base in DEVICE_NAMES


def read_list_file(namer: Namer, name: str) -> List[str]:
    """The lines of every file that the list-file name may open."""
    if not name:
        return []
    last = split_parts(name)[-1]
    if name.startswith(("\\\\.\\", "//./")) or is_device_name(last):
        if last.split(".", 1)[0].rstrip(" ").lower() == "nul":
            return []
        raise Refusal(f"@{name} reads its names from a device, which cannot be checked "
                      "for links beforehand; write the names into a file and give @FILE")
    if any(ch in "*?" for ch in last):
        return []
    place = namer.place(name)
    if place is None:
        return []
    candidates = []
    for folder in place.folders:
        exact = os.path.join(folder, place.last)
        if plain_part(place.last) and os.path.lexists(exact):
            candidates.append(exact)
            continue
        test = name_matcher(place.last)
        try:
            candidates.extend(entry.path for entry in os.scandir(folder) if test(entry.name))
        except OSError:
            continue
    lines: dict = {}
    for path in candidates:
        try:
            info = os.stat(path)
        except OSError:
            continue
        if stat.S_ISDIR(info.st_mode) or os.path.realpath(path) == "/dev/null":
            continue
        if not stat.S_ISREG(info.st_mode):
            raise Refusal(f"the list file {shown_path(path, namer.cwd)} is not a plain file "
                          "(a pipe or device), so its names cannot be checked for links "
                          "beforehand; write the names into a file and give @FILE")
        try:
            with open(path, "rb") as handle:
                data = handle.read()
        except OSError:
            continue
        for line in list_lines(data):
            lines[line] = None
    return list(lines)


# ---------------------------------------------------------------------------
# The search


def shown_path(path: str, cwd: str) -> str:
    """A Linux path as a message shows it: relative below the current
    directory, else absolute."""
    absolute = os.path.abspath(path)
    if absolute == cwd:
        return "."
    if absolute.startswith(cwd.rstrip("/") + "/"):
        return os.path.relpath(absolute, cwd)
    return absolute


def link_refusal(path: str, cwd: str) -> Refusal:
    shown = shown_path(path, cwd)
    try:
        target = os.readlink(path)
    except OSError:
        target = "?"
    return Refusal(
        f"{shown} is a symbolic link (to {target}) that this run may reach, and under Wine "
        "deleting a link deletes what it points to; remove the link first "
        f"(rm {shlex.quote(shown)}) or leave it out of the names")


@dataclass
class Found:
    kind: str  # find's %y: f, d, l, ...
    device: int
    size: int
    start: str
    path: str


def run_find(starts: Sequence[str], predicates: Sequence[str], printing: Sequence[str]
             ) -> Tuple[bytes, bytes, int]:
    command = ["find", "-P", *starts, *predicates, *printing]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    return done.stdout, done.stderr, done.returncode


def search_failed(error: bytes) -> Refusal:
    first = os.fsdecode(error).strip().splitlines()
    text = first[0] if first else "find failed"
    return Refusal(f"the folders this run may reach could not all be searched for symbolic "
                   f"links ({text}); make them readable, or name fewer folders")


def first_link(starts: Sequence[str], depth: Optional[int]) -> Optional[str]:
    """The first symbolic link below any of STARTS (to DEPTH levels of
    entries, or all), found by find; raises Refusal when the search fails."""
    for chunk in chunks(starts):
        predicates = ["-mindepth", "1"]
        if depth is not None:
            predicates += ["-maxdepth", str(depth)]
        out, error, status = run_find(chunk, predicates + ["-type", "l"], ["-print0", "-quit"])
        if out:
            return os.fsdecode(out.split(b"\0", 1)[0])
        if status != 0:
            raise search_failed(error)
    return None


def listing(starts: Sequence[str], depth: Optional[int], kinds: str) -> List[Found]:
    """The entries of KINDS (find's type letters) below STARTS, to DEPTH
    levels or all, with their device, size and start folder."""
    result: List[Found] = []
    types: List[str] = []
    for kind in kinds:
        types += (["-o"] if types else []) + ["-type", kind]
    for chunk in chunks(starts):
        predicates = ["-mindepth", "1"]
        if depth is not None:
            predicates += ["-maxdepth", str(depth)]
        predicates += ["(", *types, ")"]
        out, error, status = run_find(chunk, predicates, ["-printf", r"%y\0%D\0%s\0%H\0%p\0"])
        if status != 0:
            raise search_failed(error)
        fields = out.split(b"\0")
        for index in range(0, len(fields) - 4, 5):
            kind, device, size, start, path = fields[index:index + 5]
            result.append(Found(kind.decode(), int(device), int(size), os.fsdecode(start),
                                os.fsdecode(path)))
    return result


def chunks(items: Sequence[str]) -> Iterable[Sequence[str]]:
    for index in range(0, len(items), FIND_CHUNK):
        yield items[index:index + FIND_CHUNK]


# ---------------------------------------------------------------------------
# The trash


def trash_folder() -> str:
    data_home = os.environ.get("XDG_DATA_HOME") or os.path.join(
        os.environ.get("HOME") or os.path.expanduser("~"), ".local", "share")
    return os.path.join(data_home, "Trash")


def make_trash(trash: str) -> None:
    """Wine removes for good when the trash cannot be made, and says
    Deleted: make its two folders first."""
    for part in ("files", "info"):
        folder = os.path.join(trash, part)
        try:
            os.makedirs(folder, mode=0o700, exist_ok=True)
        except OSError as error:
            raise Refusal(f"the trash folder {folder} could not be made ({error.strerror}), "
                          "and without it Wine removes files for good; make it, or use -u to "
                          "remove for good")
        if not os.access(folder, os.W_OK | os.X_OK):
            raise Refusal(f"the trash folder {folder} is not writable, and then Wine removes "
                          "files for good; make it writable, or use -u to remove for good")


def mount_points() -> List[str]:
    points = []
    try:
        with open("/proc/self/mountinfo", "rb") as handle:
            for line in handle:
                fields = line.split(b" ")
                if len(fields) > 4:
                    point = re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]),
                                   fields[4])
                    points.append(os.fsdecode(point))
    except OSError:
        pass
    return points


def mount_of(path: str, points: Sequence[str]) -> str:
    """The mount point that holds PATH (a path without links in it)."""
    best = "/"
    for point in points:
        if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) > len(best):
            best = point
    return best


class TrashPlace:
    """Where the trash lies: its device and mount. Wine renames an item into
    the trash, which works only within one mount of one file system; across
    mounts it copies."""

    def __init__(self, trash: str):
        files = os.path.realpath(os.path.join(trash, "files"))
        self.points = mount_points()
        self.device = os.stat(files).st_dev
        self.mount = mount_of(files, self.points)

    def may_cross_below(self, folder: str) -> bool:
        """Whether something below FOLDER may lie elsewhere than the trash:
        the folder itself does, or a file system is mounted below it."""
        try:
            if os.stat(folder).st_dev != self.device:
                return True
        except OSError:
            return True
        if mount_of(folder, self.points) != self.mount:
            return True
        inside = folder.rstrip("/") + "/"
        return any(point.startswith(inside) for point in self.points)

    def elsewhere(self, found: "Found") -> bool:
        return found.device != self.device or mount_of(found.path, self.points) != self.mount


# ---------------------------------------------------------------------------
# The whole check


@dataclass
class Reach:
    """One folder that the run searches: how deep, and which names of
    entries it may take there."""

    folder: str
    depth: Optional[int]
    tests: List[Callable[[str], bool]]
    everything: bool


def check(run: Run, cwd: str) -> None:
    namer = Namer(Drives(os.environ.get("WINEPREFIX")), cwd)
    names = list(run.names)
    for name in run.lists:
        names.extend(read_list_file(namer, name))

    depth = run.depth_limit()
    reaches: dict = {}
    for name in names:
        place = namer.place(name)
        if place is None:
            continue
        for folder in place.folders:
            folder = os.path.realpath(folder)
            reach = reaches.setdefault(folder, Reach(folder, depth, [], False))
            reach.tests.append(name_matcher(place.last))
            reach.everything = reach.everything or matches_everything(place.last)

    folders = run.takes_folders()
    trash = None if run.permanent else trash_folder()

    def may_take(found: Found) -> bool:
        reach = reaches[found.start]
        base = os.path.basename(found.path)
        return reach.everything or any(test(base) for test in reach.tests)

    # With -d a name that matches every entry takes every folder there, so
    # the whole tree is reachable; so it is with -s for a name that matches
    # every entry. These trees need only the first link.
    whole = []
    shallow = []
    for reach in reaches.values():
        if reach.everything and folders:
            whole.append((reach, None))
        elif reach.everything:
            whole.append((reach, reach.depth))
        else:
            shallow.append(reach)
    by_depth: dict = {}
    for reach, limit in whole:
        by_depth.setdefault(limit, []).append(reach.folder)
    for limit, starts in by_depth.items():
        link = first_link(starts, limit)
        if link is not None:
            raise link_refusal(link, cwd)

    # The other names: the links among the entries they may take, and with
    # -d the whole tree of every folder they may take.
    taken_folders: List[str] = []
    by_depth = {}
    for reach in shallow:
        by_depth.setdefault(reach.depth, []).append(reach.folder)
    for limit, starts in by_depth.items():
        for found in listing(starts, limit, "ld" if folders else "l"):
            if not may_take(found):
                continue
            if found.kind == "l":
                raise link_refusal(found.path, cwd)
            taken_folders.append(found.path)
    link = first_link(taken_folders, None)
    if link is not None:
        raise link_refusal(link, cwd)

    if trash is None:
        return
    make_trash(trash)
    place = TrashPlace(trash)
    # Wine moves an item into the trash within one mount and copies it
    # across: a folder is then removed for good, and a file that does not
    # fit is lost. Only the reaches that may cross are listed.
    crossing = {}
    for reach in reaches.values():
        if place.may_cross_below(reach.folder):
            limit = None if (reach.everything and folders) else reach.depth
            crossing.setdefault(limit, []).append(reach.folder)
    needed = 0
    seen = set()
    try:
        info = os.statvfs(os.path.join(trash, "files"))
        block = info.f_frsize or 4096
        free = info.f_bavail * block
    except OSError:
        block, free = 4096, 0
    for limit, starts in crossing.items():
        for found in listing(starts, limit, "fd" if folders else "f"):
            if not may_take(found) or found.path in seen or not place.elsewhere(found):
                continue
            seen.add(found.path)
            if found.kind == "d":
                raise Refusal(
                    f"the folder {shown_path(found.path, cwd)} would go to the trash in {trash}, "
                    "which is on another file system, and Wine then removes a folder for good; "
                    "use -u to remove it for good, or set XDG_DATA_HOME to a folder on the same "
                    "file system")
            # Each file is copied whole, and its .trashinfo takes a block.
            needed += math.ceil(found.size / block) * block + block
    if needed > free:
        raise Refusal(
            f"the files this run may move to the trash in {trash}, on another file system, "
            f"need {needed} bytes there and it has {free} free, and Wine loses a file that "
            "does not fit; use -u to remove them for good, or set XDG_DATA_HOME to a folder "
            "on the same file system as the files")


def main(argv: Sequence[str]) -> int:
    args = [translate(arg) for arg in argv]
    run = read_command_line(args)
    if not run.stops_before_deleting():
        try:
            check(run, os.path.realpath(os.getcwd()))
        except Refusal as refusal:
            say_refused(str(refusal))
            return 1
        except OSError as error:
            say_refused(f"the run could not be checked for symbolic links ({error}); run it "
                        "from a folder that exists and can be read")
            return 1
    sys.stdout.buffer.write(b"".join(os.fsencode(arg) + b"\0" for arg in args))
    sys.stdout.buffer.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
