"""The command line end to end: which arguments are accepted, which verdict
ends the run, and the exact bytes on both streams with the exit status.

Standard output and standard error are pipes here, so the program writes
code-page text through the runtime's text mode: every line ends in CR LF.
The current folder is empty, so names match nothing."""

import pytest

from helpers import File, banner_version

BANNER_START = f" VARNEK.EXE   version {banner_version()}  ".encode()


def crlf(text: str) -> bytes:
    """TEXT as the program's redirected code-page output: CR LF line ends."""
    return text.replace("\n", "\r\n").encode("ascii")


def invalid(argument: str) -> str:
    return f"Invalid parameter.: {argument}\n"


def date_error(argument: str, prefix: str, keyword: str) -> str:
    """The error for a bad date/time value: the argument as written, the
    format hint, and the two example lines with the argument's prefix
    character and the keyword in lower case."""
    p = prefix + keyword
    return (invalid(argument)
            + 'Specify a date/time in the form of "YEAR-MONTH-DAY,HOUR:MINUTE", like:\n'
            + f'     "{p}:2000-12-21,14:30", "{p}:2000-12-21", "{p}:14:30"\n'
            + f'     "{p}:1monthsago", "{p}:30daysago", "{p}:24hoursago"\n')


SUMMARY_NONE = "0 files deleted.\n"
CONFLICT = "Conflicting Parameters.: -d\n"
NOT_SPECIFIED = "File not specified.\n"

# (arguments, standard output, standard error, exit status)
CASES = {
    # Invalid arguments: the last one is reported, after the whole pass.
    "last-invalid-reported": (["-x", "-y", "absent.txt"], "", invalid("-y"), 1),
    "lone-dash": (["-", "absent.txt"], "", invalid("-"), 1),
    "lone-slash": (["/", "absent.txt"], "", invalid("/"), 1),
    "unknown-letter": (["-q", "absent.txt"], "", invalid("-q"), 1),
    "invalid-wins-over-missing-name": (["-x"], "", invalid("-x"), 1),
    "invalid-wins-over-conflict": (["-d", "-min:1", "-x", "absent.txt"], "", invalid("-x"), 1),
    # Date keywords: a bad value is reported at once, with the examples.
    "date-error-at-once": (["-after:xyz", "-q", "absent.txt"], "",
                           date_error("-after:xyz", "-", "after"), 1),
    "date-error-after-invalid": (["-x", "absent.txt", "-after:xyz"], "",
                                 date_error("-after:xyz", "-", "after"), 1),
    "first-date-error-only": (["-before:abc", "-after:xyz", "absent.txt"], "",
                              date_error("-before:abc", "-", "before"), 1),
    "slash-keyword-examples-lower-case": (["/Before:xyz", "absent.txt"], "",
                                          date_error("/Before:xyz", "/", "before"), 1),
    "upper-case-after": (["-AFTER:nonsense", "absent.txt"], "",
                         date_error("-AFTER:nonsense", "-", "after"), 1),
    "empty-date": (["-before:", "absent.txt"], "", date_error("-before:", "-", "before"), 1),
    "date-trailing-blank": (["-before:2000-1-1 ", "absent.txt"], "",
                            date_error("-before:2000-1-1 ", "-", "before"), 1),
    "afterwards": (["-afterwards", "absent.txt"], "", date_error("-afterwards", "-", "after"), 1),
    "after-without-colon": (["-after", "absent.txt"], "", date_error("-after", "-", "after"), 1),
    "before-without-colon": (["/before", "absent.txt"], "",
                             date_error("/before", "/", "before"), 1),
    "keyword-abbreviated": (["-aft:1", "absent.txt"], "", invalid("-aft:1"), 1),
    "a-alone": (["-a", "absent.txt"], "", invalid("-a"), 1),
    "b-wrong-keyword": (["-bx", "absent.txt"], "", invalid("-bx"), 1),
    "m-too-short": (["-mi", "absent.txt"], "", invalid("-mi"), 1),
    "slash-upper-before-accepted": (["/BEFORE:2000-1-1", "absent.txt"], SUMMARY_NONE, "", 0),
    "after-relative-accepted": (["-after:30daysago", "absent.txt"], SUMMARY_NONE, "", 0),
    # Size keywords.
    "max-digit-groups": (["-max:1,024", "absent.txt"], SUMMARY_NONE, "", 0),
    "max-octal": (["-max:010", "absent.txt"], SUMMARY_NONE, "", 0),
    "max-zero": (["-max:0", "absent.txt"], SUMMARY_NONE, "", 0),
    "max-hex-upper-case": (["-max:0X1F", "absent.txt"], SUMMARY_NONE, "", 0),
    "max-hex-largest": (["-max:0x7FFFFFFFFFFFFFFF", "absent.txt"], SUMMARY_NONE, "", 0),
    "max-decimal-largest": (["-max:9223372036854775807", "absent.txt"], SUMMARY_NONE, "", 0),
    "min-upper-case-slash": (["/MIN:0", "absent.txt"], SUMMARY_NONE, "", 0),
    "max-bad-octal": (["-max:09", "absent.txt"], "", invalid("-max:09"), 1),
    "max-empty": (["-max:", "absent.txt"], "", invalid("-max:"), 1),
    "max-hex-without-digits": (["-max:0x", "absent.txt"], "", invalid("-max:0x"), 1),
    "max-plus-sign": (["-max:+5", "absent.txt"], "", invalid("-max:+5"), 1),
    "min-minus-sign": (["-min:-1", "absent.txt"], "", invalid("-min:-1"), 1),
    "max-leading-blank": (["-max: 5", "absent.txt"], "", invalid("-max: 5"), 1),
    "max-leading-comma": (["-max:,5", "absent.txt"], "", invalid("-max:,5"), 1),
    "max-unit-suffix": (["-max:5K", "absent.txt"], "", invalid("-max:5K"), 1),
    "max-longer-keyword": (["-maxim:5", "absent.txt"], "", invalid("-maxim:5"), 1),
    "max-without-colon": (["-max5", "absent.txt"], "", invalid("-max5"), 1),
    "max-decimal-overflow": (["-max:9223372036854775808", "absent.txt"], "",
                             invalid("-max:9223372036854775808"), 1),
    "max-hex-overflow": (["-max:0x8000000000000000", "absent.txt"], "",
                         invalid("-max:0x8000000000000000"), 1),
    "min-far-overflow": (["-min:99999999999999999999", "absent.txt"], "",
                         invalid("-min:99999999999999999999"), 1),
    # Recursion depth.
    "depth-zero": (["-s:0", "absent.txt"], SUMMARY_NONE, "", 0),
    "depth-upper-case": (["-S:3", "absent.txt"], SUMMARY_NONE, "", 0),
    "depth-empty": (["-s:", "absent.txt"], "", invalid("-s:"), 1),
    "depth-letter": (["-s:x", "absent.txt"], "", invalid("-s:x"), 1),
    "depth-trailing": (["-s:2x", "absent.txt"], "", invalid("-s:2x"), 1),
    "depth-negative": (["-s:-1", "absent.txt"], "", invalid("-s:-1"), 1),
    "s-with-tail": (["-sx", "absent.txt"], "", invalid("-sx"), 1),
    # Folders and filters.
    "folders-with-min": (["-d", "-min:1", "absent.txt"], "", CONFLICT, 1),
    "folders-with-date": (["-after:2000-1-1", "/D", "absent.txt"], "", CONFLICT, 1),
    "folders-with-depth-allowed": (["-d", "-s:2", "absent.txt"], "0 files/folders deleted.\n",
                                   "", 0),
    "missing-name-wins-over-conflict": (["-d", "-min:1"], "", NOT_SPECIFIED, 1),
    # Names, summary and quiet modes.
    "only-options": (["-n", "-z"], "", NOT_SPECIFIED, 1),
    "name-matches-nothing": (["absent.txt"], SUMMARY_NONE, "", 0),
    "pattern-matches-nothing": (["*.none"], SUMMARY_NONE, "", 0),
    "every-flag-upper-case": (["-D", "-H", "-R", "-S", "-U", "absent.txt"],
                              "0 files/folders deleted.\n", "", 0),
    "quiet-alone": (["-n", "absent.txt"], "", "", 0),
    "no-summary": (["-z", "absent.txt"], "", "", 0),
    "quiet-after-the-name": (["absent.txt", "/n"], "", "", 0),
    "lone-at-sign": (["@"], SUMMARY_NONE, 'List File error. - ""\n', 0),
}


@pytest.mark.parametrize("args, stdout, stderr, status", list(CASES.values()), ids=list(CASES))
def test_command_line(run, args, stdout, stderr, status):
    result = run(args)
    assert (result.stderr, result.stdout, result.status) == (crlf(stderr), crlf(stdout), status)


def test_a_letter_switch_with_anything_after_it_is_invalid(run, program_tables):
    # Every switch of one letter in the program's table (-?x shows the
    # usage screen, see below), with a letter, a digit, a colon or itself
    # after it, and with either switch character.
    for option in program_tables.letter_switches():
        if option.word == "?":
            continue
        for argument in [f"-{option.word}{tail}" for tail in ("x", "1", ":", option.word, "z")] \
                + [f"/{option.word}{option.word}"]:
            if argument == "-zz":
                continue
            result = run([argument, "absent.txt"])
            # -w with a tail still asks for UTF-16.
            error = crlf(invalid(argument)) if option.word != "w" else (
                "\ufeff" + invalid(argument).replace("\n", "\r\n")).encode("utf-16-le")
            assert (result.stderr, result.stdout, result.status) == (error, b"", 1), argument


def test_the_largest_depth_is_taken_and_one_more_is_invalid(run, program_tables):
    most = program_tables.limits["depth-most"]
    result = run([f"-s:{most}", "absent.txt"])
    assert (result.stderr, result.stdout, result.status) == (b"", crlf(SUMMARY_NONE), 0)
    result = run([f"-s:{most + 1}", "absent.txt"])
    assert (result.stderr, result.stdout, result.status) == (
        crlf(invalid(f"-s:{most + 1}")), b"", 1)


@pytest.mark.parametrize("args", [
    [],
    ["-?"],
    ["/?"],
    ["-?x"],
    ["-x", "-?", "absent.txt"],
    ["absent.txt", "-after:2000-1-1", "-d", "-?"],
], ids=["no-arguments", "dash", "slash", "with-tail", "with-invalid", "with-conflict"])
def test_usage_screen(run, args):
    result = run(args)
    assert result.status == 1
    assert result.stdout.startswith(BANNER_START)
    assert result.stderr == b""


def test_quiet_run_deletes_without_a_line(run, tree, trash, work_dir):
    tree.make({"a.txt": b"a", "b.txt": b"b"})
    result = run(["-n", "a.txt"])
    assert (result.stdout, result.stderr, result.status) == (b"", b"", 0)
    assert tree.snapshot() == {"b.txt": b"b"}
    assert trash.original_paths() == [str(work_dir / "a.txt")]


def test_no_summary_keeps_the_item_lines(run, tree, work_dir):
    tree.make({"a.txt": b"a", "ro.txt": File(content=b"r", readonly=True)})
    result = run(["-z", "a.txt", "ro.txt"])
    assert result.stdout == crlf("Deleted   a.txt\nro.txt - Access denied\n")
    assert (result.stderr, result.status) == (b"", 0)


def test_options_after_a_name_apply_to_it(run, tree, trash):
    tree.make({"gone.txt": b"g"})
    result = run(["gone.txt", "-u", "-z"])
    assert (result.stdout, result.stderr, result.status) == (crlf("Deleted   gone.txt\n"), b"", 0)
    assert tree.snapshot() == {}
    # -u removes for good: nothing reaches the trash.
    assert trash.is_empty()


def test_parameter_error_deletes_nothing(run, tree, trash):
    tree.make({"a.txt": b"a"})
    result = run(["a.txt", "-x"])
    assert (result.stderr, result.status) == (crlf(invalid("-x")), 1)
    assert tree.snapshot() == {"a.txt": b"a"}
    assert trash.is_empty()
