"""Nothing that the command line did not name is deleted.

Each case lays a trap as a hostile or unlucky user would under Wine: a Linux
name that spells another path, a name that the system's path parsing turns
into another one, an option mark that only looks like one, a shell that
reports success for what it did not remove. Each has a victim outside what
was named, and checks that it is still there, whole, and not in the trash,
while the items that were named still go."""

import os
import subprocess
from pathlib import Path

import pytest

from helpers import Dir, windows_path


def out(*lines: str) -> bytes:
    """Standard output as a pipe receives it: code-page text, CR LF line ends."""
    return "".join(line + "\r\n" for line in lines).encode("cp1252", errors="replace")


def write(path: Path, data: bytes) -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return path


def untouched(trash, *victims: Path) -> None:
    """Every victim still holds what it held, and nothing of it is in the trash."""
    for victim, content in victims:
        assert victim.exists(), f"{victim} is gone"
        if content is not None:
            assert victim.read_bytes() == content, f"{victim} was changed"
    trashed = {entry.original_path for entry in trash.entries()}
    for victim, _ in victims:
        assert not any(path == str(victim) or path.startswith(str(victim) + "/")
                       or str(victim).startswith(path + "/") for path in trashed), \
            f"{victim} reached the trash: {sorted(trashed)}"


@pytest.fixture
def arena(tmp_path):
    """A folder with the run's folder inside it and room for victims beside it."""
    run_dir = tmp_path / "arena" / "run"
    run_dir.mkdir(parents=True)
    return run_dir


# ---------------------------------------------------------------------------
# A listed name is a name, never a path


# Each case: the files to make (paths relative to the run folder; a key may
# hold "\" or ":", which Linux allows in a name), the arguments, the standard
# output, and the victims (paths relative to the run folder, which may lead
# out of it).
SPELLED_PATHS = {
    "backslash-spells-a-subfolder": (
        {"docs\\report.txt": b"trap", "docs/report.txt": b"victim", "plain.txt": b"named"},
        ["*.txt"], ["docs\\report.txt - Access denied", "Deleted   plain.txt",
                    "1 file deleted."], ["docs/report.txt"]),
    "drive-path-spells-a-file-elsewhere": (
        {"{OUTSIDE}\\victim.txt": b"trap", "../outside/victim.txt": b"victim"},
        ["-u", "*.txt"], ["{OUTSIDE}\\victim.txt - Access denied", "0 files deleted."],
        ["../outside/victim.txt"]),
    "dots-climb-out-of-the-tree": (
        {"deep/x\\..\\..\\..\\victim.txt": b"trap", "../victim.txt": b"victim"},
        ["-s", "-u", "*.txt"], ["deep\\x\\..\\..\\..\\victim.txt - Access denied",
                                "0 files deleted."], ["../victim.txt"]),
    "folder-named-to-take-its-grandparent": (
        {"a\\..\\../inner.txt": b"trap", "../victim.txt": b"victim"},
        ["-d", "-u", "*"], ["a\\..\\.. - Access denied", "0 files/folders deleted."],
        ["../victim.txt"]),
    "drive-relative-name-takes-its-sibling": (
        {"z:victim": b"trap", "victim": b"victim"},
        ["z*"], ["z:victim - Access denied", "0 files deleted."], ["victim"]),
    "recursion-never-enters-a-folder-whose-name-climbs": (
        {"x\\..\\..\\outside/v.txt": b"trap", "../outside/v.txt": b"victim"},
        ["-s", "*.txt"], ["0 files deleted."], ["../outside/v.txt"]),
    "control-characters-are-shown-as-question-marks": (
        {"evil\x1b[2J\x07.txt": b"trap", "plain.txt": b"named"},
        ["*.txt"], ["evil?[2J?.txt - Access denied", "Deleted   plain.txt",
                    "1 file deleted."], []),
}


@pytest.mark.parametrize("name", SPELLED_PATHS)
def test_a_listed_name_is_never_a_path(name, run, trash, arena):
    files, args, lines, victims = SPELLED_PATHS[name]
    outside = windows_path(arena.parent / "outside")

    def place(key: str) -> Path:
        return Path(os.path.normpath(arena / key.replace("{OUTSIDE}", outside)))

    made = {place(key): data for key, data in files.items()}
    for path, data in made.items():
        write(path, data)
    result = run(args, cwd=arena)
    assert result.status == 0, result.describe()
    assert result.stdout == out(*[line.replace("{OUTSIDE}", outside) for line in lines]), \
        result.describe()
    assert result.stderr == b""
    untouched(trash, *[(place(victim), made[place(victim)]) for victim in victims])
    # The refused traps are left as they were; only what was named went.
    for path, data in made.items():
        if data == b"trap":
            assert path.read_bytes() == data
        if data == b"named":
            assert not path.exists()


# ---------------------------------------------------------------------------
# The full path names the entry that was listed


def test_a_trailing_dot_never_hands_over_the_name_without_it(run, trash, arena):
    # The size limit keeps "a" out; "a." passes it, but its full path would
    # be that of "a".
    write(arena / "a.", b"0123456789")
    victim = write(arena / "a", b"1")
    result = run(["-min:5", "*"], cwd=arena)
    assert (result.status, result.stdout, result.stderr) == (
        0, out("a. - Access denied", "0 files deleted."), b""), result.describe()
    untouched(trash, (victim, b"1"), (arena / "a.", b"0123456789"))


def test_a_trailing_space_behind_the_device_prefix_is_refused(run, trash, arena):
    write(arena / "trail.txt ", b"listed")
    victim = write(arena / "trail.txt", b"victim")
    name = "\\\\?\\" + windows_path(arena / "trail.txt ")
    result = run([name], cwd=arena)
    assert (result.status, result.stdout, result.stderr) == (
        0, out(f"{name} - Access denied", "0 files deleted."), b""), result.describe()
    untouched(trash, (victim, b"victim"), (arena / "trail.txt ", b"listed"))


def test_recursion_never_enters_a_folder_whose_name_ends_in_a_dot(run, tree, trash, arena):
    # "d" is hidden, so the walk does not enter it; a path through "d." would
    # lead there all the same.
    write(arena / "d." / "x.txt", b"behind a dot")
    victim = write(arena / "d" / "x.txt", b"victim")
    tree.make({"d": Dir(hidden=True)}, root=arena)
    named = write(arena / "e" / "x.txt", b"named")
    result = run(["-s", "x.txt"], cwd=arena)
    assert (result.status, result.stdout) == (0, out("Deleted   e\\x.txt", "1 file deleted.")), \
        result.describe()
    assert not named.exists()
    untouched(trash, (victim, b"victim"), (arena / "d." / "x.txt", b"behind a dot"))


# ---------------------------------------------------------------------------
# Only a real - or / starts an option

LOOK_ALIKES = ["\uff0d", "\u2212", "\u2010", "\u2011", "\uff0f", "\u2215", "\u2044"]


@pytest.mark.parametrize("mark", LOOK_ALIKES, ids=[f"U+{ord(c):04X}" for c in LOOK_ALIKES])
def test_a_look_alike_dash_is_a_file_name(mark, run, trash, arena):
    # "-d victim" would take the folder with its contents, "-u" would remove
    # the file for good instead of recycling it.
    victim = write(arena / "victim" / "inside.txt", b"victim")
    write(arena / "precious.txt", b"precious")
    result = run([mark + "d", mark + "u", "victim", "precious.txt"], cwd=arena)
    assert (result.status, result.stdout, result.stderr) == (
        0, out("Deleted   precious.txt", "1 file deleted."), b""), result.describe()
    untouched(trash, (victim, b"victim"))
    # precious.txt went to the trash, where it can be restored.
    assert [(entry.original_path, entry.content) for entry in trash.entries()] == [
        (str(arena / "precious.txt"), b"precious")]


def test_a_look_alike_dash_is_no_invalid_option_either(run, trash, arena):
    # As a name it simply matches nothing; the option pass does not see it.
    result = run(["\uff0dx", "absent.txt"], cwd=arena)
    assert (result.status, result.stdout, result.stderr) == (0, out("0 files deleted."), b"")


# ---------------------------------------------------------------------------
# A failure is never reported as success


def make_immutable(path: Path) -> None:
    done = subprocess.run(["chattr", "+i", str(path)], capture_output=True)
    if done.returncode != 0:
        pytest.skip(f"chattr +i does not work here: {done.stderr.decode(errors='replace')}")


@pytest.mark.parametrize("args", [["-u"], []], ids=["for-good", "to-the-trash"])
def test_an_item_the_shell_did_not_remove_is_reported_and_not_counted(args, run, trash,
                                                                      arena):
    stuck = write(arena / "stuck.txt", b"immutable")
    write(arena / "free.txt", b"free")
    make_immutable(stuck)
    try:
        result = run(args + ["*.txt"], cwd=arena)
    finally:
        subprocess.run(["chattr", "-i", str(stuck)], check=False)
    assert (result.status, result.stdout, result.stderr) == (
        0, out("Deleted   free.txt", "stuck.txt - Access denied", "1 file deleted."), b""), \
        result.describe()
    untouched(trash, (stuck, b"immutable"))
    assert not (arena / "free.txt").exists()


# ---------------------------------------------------------------------------
# -r -u removes a read-only file


def test_read_only_file_removed_for_good_with_r(run, tree, trash, arena):
    ro = write(arena / "ro.txt", b"read-only")
    ro.chmod(0o444)
    victim = write(arena / "other.txt", b"victim")
    denied = run(["-u", "ro.txt"], cwd=arena)
    assert denied.stdout == out("ro.txt - Access denied", "0 files deleted.")
    assert ro.read_bytes() == b"read-only"
    result = run(["-r", "-u", "ro.txt"], cwd=arena)
    assert (result.status, result.stdout, result.stderr) == (
        0, out("Deleted   ro.txt", "1 file deleted."), b""), result.describe()
    assert not ro.exists()
    assert trash.is_empty()
    untouched(trash, (victim, b"victim"))


def test_read_only_file_keeps_its_attribute_in_the_trash(run, trash, arena):
    ro = write(arena / "ro.txt", b"read-only")
    ro.chmod(0o444)
    result = run(["-r", "ro.txt"], cwd=arena)
    assert result.stdout == out("Deleted   ro.txt", "1 file deleted."), result.describe()
    [entry] = trash.entries()
    assert entry.content == b"read-only"
    assert (os.stat(trash.root / "files" / "ro.txt").st_mode & 0o222) == 0


def test_a_read_only_file_that_stays_gets_its_attribute_back(run, trash, arena):
    # The folder cannot change, so the file cannot go; its read-only
    # attribute, cleared for the shell call, is put back.
    folder = arena / "box"
    stuck = write(folder / "ro.txt", b"read-only")
    stuck.chmod(0o444)
    make_immutable(folder)
    try:
        result = run(["-r", "-u", "box\\ro.txt"], cwd=arena)
    finally:
        subprocess.run(["chattr", "-i", str(folder)], check=False)
    assert result.stdout == out("box\\ro.txt - Access denied", "0 files deleted."), \
        result.describe()
    assert (os.stat(stuck).st_mode & 0o777) == 0o444
    untouched(trash, (stuck, b"read-only"))


def test_a_read_only_folder_with_read_only_contents_goes_with_d_r_u(run, trash, arena):
    folder = arena / "box"
    write(folder / "ro.txt", b"read-only").chmod(0o444)
    folder.chmod(0o555)
    victim = write(arena / "boxes" / "keep.txt", b"victim")
    result = run(["-d", "-r", "-u", "box"], cwd=arena)
    assert result.stdout == out("Deleted   box", "1 file/folder deleted."), result.describe()
    assert not folder.exists()
    untouched(trash, (victim, b"victim"))


# ---------------------------------------------------------------------------
# A list line never turns into a shorter name


@pytest.mark.parametrize("content, line", [
    (b"b.txt\r\na\x82\r\n", 2),      # a lead byte before the line end
    (b"b.txt\r\na\x82", 2),          # a lead byte at the end of the file
    (b"a\x00.txt\r\nb.txt\r\n", 1),  # a NUL in the first line
    (b"b.txt\r\na\x00", 2),          # a NUL at the end of the last line
    (b"b.txt\r\na\x1a.txt\r\n", 2),  # a Ctrl-Z inside a line
    (b"a\x1a\r\nb.txt\r\n", 1),      # a Ctrl-Z ending a line
    (b"b.txt\r\na\x1a\x1a", 2),       # a Ctrl-Z before the last byte
    (b"\xef\xbb\xbfb.txt\r\na\xe3\x81\r\n", 2),  # UTF-8 cut by the line end
], ids=["lead-byte-before-line-end", "lead-byte-at-end", "nul-inside", "nul-at-end",
        "ctrl-z-inside", "ctrl-z-ending-a-line", "ctrl-z-before-the-last-byte",
        "utf8-cut-by-line-end"])
def test_a_list_line_that_is_not_what_was_written_stops_the_run(content, line, run, trash,
                                                               arena):
    # Code page 932 (Japanese): 0x82 is a lead byte.
    write(arena / "list.txt", content)
    victim = write(arena / "a", b"victim")
    named = write(arena / "b.txt", b"named")
    result = run(["@list.txt", "-z"], cwd=arena, env={"LC_ALL": "ja_JP.UTF-8"})
    assert result.status == 1, result.describe()
    assert result.stderr == f'List File error. - "list.txt" ({line})\r\n'.encode(), \
        result.describe()
    untouched(trash, (victim, b"victim"))
    assert named.exists() == (line == 1)


def test_refused_names_are_reported_in_their_place_in_the_order(run, work_dir, trash):
    for name in ("0.txt", "a.txt", "b:x.txt", "m\\n.txt", "z.txt", "draft10.txt", "draft2.txt"):
        (work_dir / name).write_bytes(b"x")
    result = run(["-l", "*.txt"])
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == out("Selected  0.txt", "Selected  a.txt", "b:x.txt - Access denied",
                                "Selected  draft2.txt", "Selected  draft10.txt",
                                "m\\n.txt - Access denied", "Selected  z.txt",
                                "5 files selected.")
    assert trash.is_empty()


def test_a_folder_whose_subfolder_name_spells_another_path_is_not_deleted_whole(run, work_dir,
                                                                                tmp_path, trash):
    # box/a\b holds a link to the victim, and box/a/b a plain folder: a search
    # of box\a\b would look in the plain one and find no link. The folder
    # that holds such a name cannot be searched, and is refused.
    victim = tmp_path / "victim"
    victim.mkdir()
    (victim / "precious.txt").write_bytes(b"precious")
    (work_dir / "box" / "a" / "b").mkdir(parents=True)
    (work_dir / "box" / "a\\b").mkdir()
    os.symlink(str(victim), work_dir / "box" / "a\\b" / "lnk")
    # The preview, which never asks the shell, refuses it too.
    result = run(["-l", "-d", "-u", "box"])
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == out("box - Access denied", "0 files/folders selected.")
    result = run(["-d", "-u", "box"])
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == out("box - Access denied", "0 files/folders deleted.")
    assert (victim / "precious.txt").read_bytes() == b"precious"
    assert (work_dir / "box" / "a\\b" / "lnk").is_symlink()
    assert trash.is_empty()
