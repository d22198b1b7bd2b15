"""The tables that the tests take from the program (program_tables.py) are
the program's: the usage screen shows the options of the option table, the
limits are where the program draws its lines, and a plan that the program
writes uses the words of its word tables."""

import re

from helpers import REPO_ROOT, File
from program_tables import parse_usage_options

# The forms of options that the usage screen leaves out: -w (UTF-16 output),
# -s:N and -undo:N (the screen shows -s and -undo only), and -? itself, which
# the screen names only in the line of --help. Every other form of the
# option table must be on the screen, and nothing else.
NOT_ON_THE_SCREEN = {("w", False), ("s", True), ("undo", True), ("?", False)}


def screen_forms(usage_options) -> set:
    """(word, with a value) of each option of the screen's option column:
    -d is ("d", False), -l:<file> ("l", True), --help ("-help", False)."""
    forms = set()
    for text in usage_options:
        word, colon, _ = text[1:].partition(":")
        forms.add((word, bool(colon)))
    return forms


def test_the_usage_screen_shows_the_options_of_the_option_table(program_tables):
    shown = list(program_tables.usage_options)
    # -- ends the options; the option pass never sees it.
    assert "--" in shown
    shown.remove("--")
    on_screen = screen_forms(shown)
    assert len(on_screen) == len(shown), f"an option shown twice: {shown}"
    table = {form for option in program_tables.options for form in option.forms()}
    assert on_screen <= table, f"the screen shows options the program does not take: " \
                               f"{sorted(on_screen - table)}"
    assert table - on_screen == NOT_ON_THE_SCREEN, (
        f"options of the program that the usage screen does not show: "
        f"{sorted(table - on_screen - NOT_ON_THE_SCREEN)}; shown though listed as left out: "
        f"{sorted(NOT_ON_THE_SCREEN - (table - on_screen))}")


def test_the_option_column_is_read_from_a_screen_as_it_is_written():
    screen = ("Usage: VARNEK.EXE  [-options]  filename\n\nOptions   -d   Delete folders too.\n"
              + "".join(f"          -{word}   text -x in the text\n"
                        for word in ["h", "r", "s", "u", "n", "z", "l", "e", "0"])
              + "          -l:<file>    List.\n          --help  Show this screen, as -? does.\n"
              "\n          @FILENAME   List file\n")
    assert parse_usage_options(screen) == ["-d", "-h", "-r", "-s", "-u", "-n", "-z", "-l", "-e",
                                           "-0", "-l:<file>", "--help"]


def test_the_limits_are_where_the_program_draws_its_lines(run, work_dir, records,
                                                          program_tables):
    victim = work_dir / "victim.txt"
    victim.write_bytes(b"victim")
    depth = program_tables.limits["depth-most"]
    runs = program_tables.limits["undo-run-most"]
    digits = program_tables.limits["undo-run-digits"]
    assert len(str(runs)) <= digits
    cases = [([f"-s:{depth}", "absent.txt"], True), ([f"-s:{depth + 1}", "absent.txt"], False),
             ([f"-undo:{runs}", "-l"], True), ([f"-undo:{runs + 1}", "-l"], False),
             ([f"-undo:{'1'.zfill(digits)}", "-l"], True),
             ([f"-undo:{'1'.zfill(digits + 1)}", "-l"], False)]
    for args, taken in cases:
        result = run(args)
        refused = (result.status, result.stdout, result.stderr) == (
            1, b"", f"Invalid parameter.: {args[0]}\r\n".encode())
        assert refused != taken, f"{args}: {result.describe()}"
    assert victim.read_bytes() == b"victim"


def test_a_plan_uses_the_words_of_the_word_tables(run, tree, trash, work_dir, program_tables):
    tree.make({"a.txt": b"a", "ro.txt": File(b"r", readonly=True), "box": {"in.txt": b"i"},
               "list.txt": b"a.txt\r\n", "keep.log": b"victim"})
    plan = work_dir.parent / "plan.txt"
    words = program_tables.words
    # The field of each record that holds a word of the tables.
    fields = {"preview": "answer", "action": "action", "take": "take", "list": "list",
              "item": "item", "refused": "refusal", "stopped": "stop"}
    seen = set()
    for args, status in ((["-d", "-u", "@list.txt", "ro.txt", "box", "-x"], 1),
                         (["-d", "@list.txt", "ro.txt", "box", "nul"], 0)):
        result = run([f"-l:{plan}"] + args)
        assert result.status == status, result.describe()
        for line in plan.read_text(encoding="utf-8").splitlines():
            record = line.split("\t")
            assert record[0] in words["line"], line
            if record[0] in fields:
                kind = fields[record[0]]
                assert record[1] in words[kind], f"{kind} {record[1]!r} of {line!r}"
                seen.add((kind, record[1]))
    assert {("take", "files-and-folders"), ("item", "folder"), ("item", "file"),
            ("refusal", "read-only"), ("refusal", "device"), ("list", "file"),
            ("stop", "invalid-parameter"), ("action", "remove"), ("action", "trash")} <= seen, \
        sorted(seen)
    # A preview deletes nothing.
    assert tree.snapshot()["keep.log"] == b"victim" and trash.is_empty()
    assert (work_dir / "a.txt").read_bytes() == b"a"


def test_the_launcher_passes_the_word_options_written_with_a_slash(program_tables):
    # ./varnek hands an argument that starts with / on as it is when the
    # program takes it as an option, and in Wine's drive form otherwise: its
    # list of the words (the letters alone, and anything with a colon, it
    # tells without a list) must be the program's options that are words of
    # more than one letter and stand alone.
    text = (REPO_ROOT / "varnek").read_text(encoding="utf-8")
    found = re.findall(r'case "\$\{first,,\}" in\n\s*([\w|]+)\) return 0', text)
    assert len(found) == 1, "the word list of ./varnek's is_slash_option was not found"
    words = {option.word for option in program_tables.options
             if option.start == "any" and len(option.word) > 1 and not option.value_required}
    assert set(found[0].split("|")) == words


# The forms that the README's option table gives no row of its own: -undo:N
# is told in the row of -undo.
NOT_IN_THE_README = {("undo", True)}


def test_the_readme_lists_the_options_of_the_option_table(program_tables):
    text = (REPO_ROOT / "README.md").read_text(encoding="utf-8")
    table = text[text.index("| Option | Meaning |"):]
    table = table[:table.index("\n\n")]
    cells = re.findall(r"^\| `([^`]+)` \|", table, re.M)
    # -- ends the options, and @FILE and @- are list files: no options.
    for other in ("--", "@FILE", "@-"):
        cells.remove(other)
    listed = screen_forms(cells)
    assert len(listed) == len(cells), f"an option listed twice: {cells}"
    forms = {form for option in program_tables.options for form in option.forms()}
    assert listed <= forms, f"the README lists options the program does not take: " \
                            f"{sorted(listed - forms)}"
    assert forms - listed == NOT_IN_THE_README, (
        f"options of the program that the README does not list: "
        f"{sorted(forms - listed - NOT_IN_THE_README)}")
