"""-e: the exit status of a run that ends normally tells a script what
happened: 2 when an item was refused or a list file could not be opened, 3
when nothing was refused but a name or a list line matched nothing, 0 when
every name took something and nothing was refused. Without -e the same runs
end with 0."""

import pytest

from helpers import PROGRAM_STATUSES, File

# With -e the program also ends with 2 and 3; a crash still shows as any
# other status, or as Wine's debugger dump on standard error.
WITH_E = (*PROGRAM_STATUSES, 2, 3)


TREE = {"a.txt": b"a", "b.txt": b"b", "ro.txt": File(b"r", readonly=True),
        "box": {"in.txt": b"i"}, "list.txt": b"a.txt\r\nnothing.here\r\n",
        "good.txt": b"b.txt\r\n"}

# Each case: the arguments, the status with -e, and whether anything of the
# tree goes (the files that must be gone afterwards).
CASES = {
    "everything taken": (["a.txt", "b.txt"], 0, ["a.txt", "b.txt"]),
    "an item refused": (["*.txt"], 2, ["a.txt", "b.txt", "good.txt", "list.txt"]),
    "refused, quiet": (["-n", "ro.txt", "a.txt"], 2, ["a.txt"]),
    "a list file that cannot be opened": (["@missing.txt", "a.txt"], 2, ["a.txt"]),
    "a name that matches nothing": (["a.txt", "nothing.here"], 3, ["a.txt"]),
    "a list line that matches nothing": (["@list.txt"], 3, ["a.txt"]),
    "a folder without -d matches nothing": (["box"], 3, []),
    "refusal wins over no match": (["ro.txt", "nothing.here"], 2, []),
    "a list file that works": (["@good.txt"], 0, ["b.txt"]),
    "a folder with -d": (["-d", "box"], 0, ["box"]),
    "a device is left without a word": (["NUL", "a.txt"], 3, ["a.txt"]),
}


@pytest.mark.parametrize("args, status, gone", CASES.values(), ids=CASES.keys())
@pytest.mark.parametrize("mode", ["real", "preview"])
@pytest.mark.parametrize("with_e", [True, False], ids=["-e", "without-e"])
def test_the_exit_status_tells_what_happened(run, tree, work_dir, args, status, gone, mode,
                                             with_e):
    tree.make(TREE)
    before = set(tree.snapshot())
    options = (["-e"] if with_e else []) + (["-l"] if mode == "preview" else [])
    result = run([*options, *args], allowed=WITH_E)
    assert result.status == (status if with_e else 0), result.describe()
    assert b"wine:" not in result.stderr
    left = set(tree.snapshot())
    if mode == "preview":
        assert left == before
    else:
        assert before - left == set(gone) | {name for name in before
                                            if any(name.startswith(g + "/") for g in gone)}


@pytest.mark.parametrize("word", ["/e", "/E", "-E"])
def test_e_is_an_option_in_every_form(run, tree, word):
    tree.make({"a.txt": b"a"})
    assert run([word, "nothing.here"], allowed=WITH_E).status == 3


@pytest.mark.parametrize("word", ["-ex", "-e:1", "-E2"])
def test_an_e_with_more_after_it_is_invalid(run, tree, word):
    tree.make({"a.txt": b"a"})
    result = run([word, "a.txt"])
    assert (result.status, result.stderr) == (1, f"Invalid parameter.: {word}\r\n".encode())
    assert (tree.root / "a.txt").exists()


def test_the_statuses_of_errors_stay_as_they_are(run, tree):
    tree.make({"a.txt": b"a", "bad.txt": b"ok\r\nx\x1a.y\r\n"})
    assert run(["-e", "-x", "a.txt"]).status == 1
    assert run(["-e"]).status == 1
    assert run(["-e", "@bad.txt"]).status == 1
    assert (tree.root / "a.txt").exists()
