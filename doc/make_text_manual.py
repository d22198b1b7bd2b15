#!/usr/bin/env python3
"""Makes the plain-text documents of the release zip from their sources.

    make_text_manual.py --manual doc/varnek.md --license LICENSE \
        --version VERSION --output-dir DIR

writes into DIR:

* varnek.txt: the whole manual as plain text;
* README.txt: the sections of the manual marked with a "<!-- readme -->"
  comment right under their heading, with a few lines on the package;
* LICENSE.txt: the licence.

Every "{version}" in the manual becomes VERSION.

The parts of the manual marked "not-in-zip" (the Linux launcher) are left
out of the texts, and "zip-only" comments are put in (see for_windows).

The texts are for Windows users, who open them in Notepad: CR LF line ends,
lines of at most 78 characters where the source allows it, and UTF-8 with a
byte-order mark when a text holds anything beyond ASCII (so that Notepad
does not take it for ANSI text).

The manual is written in a small, plain subset of Markdown: headings (#, ##,
###), paragraphs, lists ("- " and "1. "), tables, fenced code blocks, code
indented by four spaces, inline code, links and HTML comments (which are
left out). Anything else is kept as it stands.
"""

from __future__ import annotations

import argparse
import re
import sys
import textwrap
from pathlib import Path

WIDTH = 78

# A space inside inline code or a table cell must not become a line break.
HARD_SPACE = "\x00"


def strip_comments(text: str) -> str:
    return re.sub(r"<!--.*?-->", "", text, flags=re.S)


def for_windows(markdown: str) -> str:
    """The manual as the zip carries it, for a Windows user: what stands
    between "<!-- not-in-zip -->" and "<!-- /not-in-zip -->" (the Linux
    launcher and its examples) is left out, and the text of a
    "<!-- zip-only: TEXT -->" comment becomes a paragraph of its own."""
    markdown = re.sub(r"<!-- not-in-zip -->.*?<!-- /not-in-zip -->\n?", "", markdown, flags=re.S)
    return re.sub(r"<!-- zip-only: (.*?) -->", lambda match: match.group(1), markdown,
                  flags=re.S)


def inline(text: str) -> str:
    """Plain text for one line of Markdown: code spans lose their backticks
    (some get double quotes instead, and their spaces stay unbreakable),
    links become their text (and the address, unless it points into the
    manual itself), emphasis markers and backslash escapes go."""

    def code(match: re.Match) -> str:
        # Without its backticks, a span with blanks, one that ends in a full
        # stop, or one of signs alone would run into the sentence around it.
        span = match.group(1)
        if span == '"':
            # A double quote alone would read as the end of its neighbour.
            span = "'\"'"
        elif not span.startswith('"') and (" " in span or span.endswith(".")
                                           or not any(char.isalnum() for char in span)):
            span = f'"{span}"'
        return span.replace(" ", HARD_SPACE)

    def link(match: re.Match) -> str:
        label, target = match.group(1), match.group(2)
        if target.startswith("#"):
            return label
        return f"{label} ({target})"

    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append(code(re.match(r"`([^`]*)`", part)))
            continue
        part = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", link, part)
        part = re.sub(r"\*\*([^*]+)\*\*", r"\1", part)
        part = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"\1", part)
        part = re.sub(r"\\([\\`*_|#\[\]()<>-])", r"\1", part)
        out.append(part)
    return "".join(out)


def wrap(text: str, first: str = "", rest: str = "") -> list:
    wrapper = textwrap.TextWrapper(width=WIDTH, initial_indent=first, subsequent_indent=rest,
                                   break_long_words=False, break_on_hyphens=False)
    return [line.replace(HARD_SPACE, " ") for line in wrapper.wrap(text)] or [first.rstrip()]


def split_row(line: str) -> list:
    """The cells of a table row; "\\|" stands for a | inside a cell."""
    body = line.strip()
    if body.startswith("|"):
        body = body[1:]
    if body.endswith("|") and not body.endswith("\\|"):
        body = body[:-1]
    cells = re.split(r"(?<!\\)\|", body)
    return [inline(cell.strip().replace("\\|", "|")).replace(HARD_SPACE, " ") for cell in cells]


def render_table(rows: list) -> list:
    """A table as aligned columns, two blanks apart, with a rule under the
    header. When the table is wider than the page, the widest column gives
    up room until it fits (down to a floor), and cells wrap inside their
    column."""
    header, body = rows[0], rows[2:]
    count = len(header)
    table = [[row[i] if i < len(row) else "" for i in range(count)] for row in [header] + body]
    widths = [max(len(row[i]) for row in table) for i in range(count)]
    indent = "  "
    room = WIDTH - len(indent) - 2 * (count - 1)
    floor = 12
    while sum(widths) > room and max(widths) > floor:
        widest = widths.index(max(widths))
        widths[widest] -= 1

    def lines_of(row: list) -> list:
        pieces = [textwrap.wrap(cell, width=widths[i], break_long_words=False,
                                break_on_hyphens=False) or [""]
                  for i, cell in enumerate(row)]
        height = max(len(piece) for piece in pieces)
        out = []
        for number in range(height):
            cells = [piece[number] if number < len(piece) else "" for piece in pieces]
            text = "  ".join(cell.ljust(widths[i]) for i, cell in enumerate(cells))
            out.append((indent + text).rstrip())
        return out

    out = lines_of(table[0])
    out.append(indent + "  ".join("-" * width for width in widths))
    for row in table[1:]:
        out.extend(lines_of(row))
    return out


class Section:
    def __init__(self, level: int, title: str):
        self.level = level
        self.title = title
        self.readme = False
        self.lines: list = []


def sections_of(markdown: str) -> tuple:
    """The manual's title and its sections (a heading with the lines up to
    the next heading), with the readme marks noted."""
    title = ""
    sections: list = []
    current = None
    fenced = False
    for line in markdown.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        if not fenced:
            heading = re.match(r"(#{1,3}) (.*)", line)
            if heading:
                level = len(heading.group(1))
                if level == 1:
                    title = inline(heading.group(2)).replace(HARD_SPACE, " ")
                    current = None
                    continue
                current = Section(level, inline(heading.group(2)).replace(HARD_SPACE, " "))
                sections.append(current)
                continue
            if line.strip() == "<!-- readme -->" and current is not None and not current.lines:
                current.readme = True
                continue
        if current is not None:
            current.lines.append(line)
    return title, sections


def render_body(lines: list) -> list:
    """Plain text for the lines of one section."""
    source = strip_comments("\n".join(lines)).split("\n")
    out: list = []
    index = 0

    def blank() -> None:
        if out and out[-1] != "":
            out.append("")

    while index < len(source):
        line = source[index]
        stripped = line.strip()
        if not stripped:
            index += 1
            continue
        if stripped.startswith("```"):
            blank()
            index += 1
            while index < len(source) and not source[index].strip().startswith("```"):
                out.append(("    " + source[index]).rstrip())
                index += 1
            index += 1
            out.append("")
            continue
        if line.startswith("    "):
            blank()
            while index < len(source) and (source[index].startswith("    ")
                                           or not source[index].strip()):
                out.append(source[index].rstrip())
                index += 1
            while out and out[-1] == "":
                out.pop()
            out.append("")
            continue
        if stripped.startswith("|"):
            blank()
            rows = []
            while index < len(source) and source[index].strip().startswith("|"):
                rows.append(split_row(source[index]))
                index += 1
            out.extend(render_table(rows))
            out.append("")
            continue
        item = re.match(r"(- |\d+\. )(.*)", stripped)
        if item:
            blank()
            while index < len(source):
                item = re.match(r"(- |\d+\. )(.*)", source[index].strip())
                if not item:
                    break
                marker, text = item.group(1), [item.group(2)]
                index += 1
                while (index < len(source) and source[index].startswith("  ")
                       and source[index].strip()):
                    text.append(source[index].strip())
                    index += 1
                first = "  " + marker
                out.extend(wrap(inline(" ".join(text)), first, " " * len(first)))
            out.append("")
            continue
        paragraph = []
        while index < len(source):
            current = source[index]
            if (not current.strip() or current.strip().startswith(("```", "|"))
                    or current.startswith("    ")
                    or re.match(r"(- |\d+\. )", current.strip())):
                break
            paragraph.append(current.strip())
            index += 1
        blank()
        out.extend(wrap(inline(" ".join(paragraph))))
        out.append("")
    while out and out[-1] == "":
        out.pop()
    return out


def underline(text: str, mark: str) -> list:
    return [text, mark * len(text)]


def render_manual(title: str, sections: list, version: str) -> list:
    out = underline(f"{title}, version {version}", "=")
    numbers = [0, 0]
    for section in sections:
        if section.level == 2:
            numbers = [numbers[0] + 1, 0]
            heading = f"{numbers[0]}. {section.title}"
            out += ["", ""] + underline(heading, "=")
        else:
            numbers[1] += 1
            heading = f"{numbers[0]}.{numbers[1]} {section.title}"
            out += [""] + underline(heading, "-")
        body = render_body(section.lines)
        if body:
            out += [""] + body
    return out


def render_readme(sections: list, version: str) -> list:
    out = underline(f"VARNEK {version}", "=")
    for section in sections:
        if not section.readme:
            continue
        out += [""] + underline(section.title, "-")
        body = render_body(section.lines)
        if body:
            out += [""] + body
    out += [""] + underline("Files", "-") + [""]
    out += render_table([
        ["File", "What it is"],
        [],
        ["varnek.exe", "the program"],
        ["varnek.txt", "the manual: every option, list files, output, exit statuses, limits"],
        ["README.txt", "this file"],
        ["LICENSE.txt", "the licence (MIT)"],
    ])
    return out


def write_text(path: Path, lines: list) -> None:
    text = "\r\n".join(lines).rstrip("\r\n") + "\r\n"
    if text.isascii():
        path.write_bytes(text.encode("ascii"))
    else:
        path.write_bytes(b"\xef\xbb\xbf" + text.encode("utf-8"))


def main(argv: list) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manual", required=True, type=Path)
    parser.add_argument("--license", required=True, type=Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--output-dir", required=True, type=Path)
    options = parser.parse_args(argv)

    # The manual names the version as {version}; the text copy carries it.
    manual = options.manual.read_text(encoding="utf-8").replace("{version}", options.version)
    manual = for_windows(manual)
    title, sections = sections_of(manual)
    if not title or not sections:
        print(f"{options.manual}: no title or no sections found", file=sys.stderr)
        return 1
    options.output_dir.mkdir(parents=True, exist_ok=True)
    write_text(options.output_dir / "varnek.txt", render_manual(title, sections, options.version))
    write_text(options.output_dir / "README.txt", render_readme(sections, options.version))
    licence = options.license.read_text(encoding="utf-8").splitlines()
    write_text(options.output_dir / "LICENSE.txt", licence)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
