"""What Wine hides from the Win32 calls: mount points and the locale's bytes.

Under Wine a bind mount is a plain folder to every Windows call, and a Unix
name is read in the character set of the locale that Wine runs in. Each case
has a victim outside what was named (the mounted tree, or the twin that a
wrong reading of the bytes would reach) and checks that it is still there,
whole and out of the trash, while what was named goes.

The mount cases need root and a private mount namespace (unshare -m); the
locale cases a Latin-1 locale that localedef makes into a folder of the
tests' own. ./run-tests runs as root, so they run there; elsewhere they are
skipped with the reason."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from helpers import merge_env, snapshot


def out(*lines: str) -> bytes:
    """Standard output as a pipe receives it: code-page text, CR LF line ends."""
    return "".join(line + "\r\n" for line in lines).encode("cp1252")


def untouched(trash, victims) -> None:
    """Every victim (path -> content) still holds what it held, and the
    trash holds nothing that was inside the victims' folders."""
    for path, content in victims.items():
        assert path.is_file(), f"{path} is gone"
        assert path.read_bytes() == content, f"{path} was changed"
    trashed = [entry.original_path for entry in trash.entries()]
    for path in victims:
        assert not any(str(path).startswith(item + "/") or item == str(path)
                       for item in trashed if item), f"{path} reached the trash: {trashed}"


# ---------------------------------------------------------------------------
# Mount points


def namespace_problem():
    if os.geteuid() != 0:
        return "a private mount namespace needs root"
    if shutil.which("unshare") is None:
        return "unshare (util-linux) is missing"
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                           stdin=subprocess.DEVNULL, capture_output=True)
    if probe.returncode != 0:
        return "unshare -m failed: " + probe.stderr.decode(errors="replace").strip()
    return None


@pytest.fixture(scope="module")
def namespace_prefix(wine_prefix, tmp_path_factory):
    """A copy of the session's Wine prefix. A program started in a private
    mount namespace needs a wineserver of its own started there: Wine's
    server opens every file, and the session's server lives outside the
    namespace, where the bind mounts are not seen."""
    problem = namespace_problem()
    if problem is not None:
        pytest.skip(problem)
    copy = tmp_path_factory.mktemp("ns") / "prefix"
    shutil.copytree(wine_prefix.prefix, copy, symlinks=True)
    return copy


def run_in_namespace(namespace_prefix, test_env, varnek_exe, binds, runs, cwd):
    """In one new mount namespace: bind-mounts each (source, target), starts
    a wineserver for the copied prefix, runs varnek.exe with each argument
    list of runs in turn, and ends the server. Gives (status, stdout,
    stderr) per run."""
    folder = Path(cwd)
    script = ["set -eu", "mount --make-rprivate /"]
    for source, target in binds:
        script.append(f"mount --bind '{source}' '{target}'")
    # The services that the first program of a new server starts keep the
    # output they inherit: wineboot starts them with output nowhere.
    script += ["wineserver -p", "wineboot </dev/null >/dev/null 2>&1"]
    results = []
    for number, args in enumerate(runs):
        quoted = " ".join("'" + arg.replace("'", "'\\''") + "'" for arg in args)
        base = f"{folder.parent}/.run{number}"
        script.append(f"set +e; wine '{varnek_exe}' {quoted} </dev/null >{base}.out "
                      f"2>{base}.err; echo $? >{base}.status; set -e")
        results.append(base)
    script.append("wineserver -k")
    env = merge_env(test_env, {"WINEPREFIX": str(namespace_prefix)})
    done = subprocess.run(["unshare", "-m", "--propagation", "private", "bash", "-c",
                           "\n".join(script)], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return [(int(Path(base + ".status").read_text()), Path(base + ".out").read_bytes(),
             Path(base + ".err").read_bytes()) for base in results]


@pytest.fixture
def mounted(tmp_path):
    """A tree whose folder top/mnt (and top/a/b/deep) will be a bind mount of
    a folder outside it, with the files of that folder as victims."""
    run_dir = tmp_path / "run"
    elsewhere = tmp_path / "elsewhere"
    for path, content in {"top/a.tmp": b"a", "top/sub/b.tmp": b"b", "top/mnt/hidden.tmp": b"h",
                          "top/a/b/deep/under.tmp": b"u"}.items():
        (run_dir / path).parent.mkdir(parents=True, exist_ok=True)
        (run_dir / path).write_bytes(content)
    victims = {elsewhere / "victim.tmp": b"precious", elsewhere / "inner" / "v2.tmp": b"also"}
    for path, content in victims.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    return run_dir, elsewhere, victims


def test_recursion_never_enters_a_mount_point(mounted, namespace_prefix, test_env, varnek_exe,
                                              trash):
    run_dir, elsewhere, victims = mounted
    binds = [(elsewhere, run_dir / "top/mnt"), (elsewhere, run_dir / "top/a/b/deep")]
    (listed, real) = run_in_namespace(namespace_prefix, test_env, varnek_exe, binds,
                                      [["-l", "-s", "*.tmp"], ["-s", "-u", "*.tmp"]], run_dir)
    expected = ["top\\a.tmp", "top\\sub\\b.tmp"]
    assert listed == (0, out(*["Selected  " + name for name in expected],
                             "2 files selected."), b"")
    assert real == (0, out(*["Deleted   " + name for name in expected], "2 files deleted."), b"")
    untouched(trash, victims)
    # The folders the mounts covered kept their own files too.
    assert (run_dir / "top/mnt/hidden.tmp").read_bytes() == b"h"
    assert (run_dir / "top/a/b/deep/under.tmp").read_bytes() == b"u"


@pytest.mark.parametrize("args, refused", [
    (["-d", "-u", "top"], "top"),
    (["-d", "top"], "top"),
    (["-d", "-u", "-s", "mnt"], "top\\mnt"),
    (["-d", "-u", "top\\mnt"], "top\\mnt"),
    (["-d", "-u", "top\\a"], "top\\a"),
], ids=["holds-one-for-good", "holds-one-to-the-trash", "is-one-found-by-s", "is-one-named",
        "holds-one-deep-down"])
def test_a_folder_that_is_or_holds_a_mount_point_is_refused(mounted, namespace_prefix, test_env,
                                                           varnek_exe, trash, args, refused):
    run_dir, elsewhere, victims = mounted
    binds = [(elsewhere, run_dir / "top/mnt"), (elsewhere, run_dir / "top/a/b/deep")]
    before = snapshot(run_dir)
    (result,) = run_in_namespace(namespace_prefix, test_env, varnek_exe, binds, [args], run_dir)
    assert result == (0, out(refused + " - Access denied", "0 files/folders deleted."), b"")
    untouched(trash, victims)
    assert snapshot(run_dir) == before
    assert trash.is_empty()


def test_an_undo_never_puts_an_item_back_through_a_mount_point(mounted, namespace_prefix,
                                                              test_env, varnek_exe, trash):
    # top/sub/b.tmp goes to the bin; then a folder of elsewhere is mounted
    # where top/sub was: the undo leaves the item in the bin and writes
    # nothing into the mounted folder.
    run_dir, elsewhere, victims = mounted
    (deleted,) = run_in_namespace(namespace_prefix, test_env, varnek_exe, [],
                                  [["top\\sub\\b.tmp"]], run_dir)
    assert deleted == (0, out("Deleted   top\\sub\\b.tmp", "1 file deleted."), b"")
    binds = [(elsewhere, run_dir / "top/sub")]
    listed, undone = run_in_namespace(namespace_prefix, test_env, varnek_exe, binds,
                                      [["-undo", "-l"], ["-undo", "-e"]], run_dir)
    refused = "top\\sub\\b.tmp - A folder on its way is not the folder it was, not restored"
    assert listed == (0, out(refused, "0 files selected."), b"")
    assert undone == (2, out(refused, "0 files restored."), b"")
    untouched(trash, victims)
    assert not (elsewhere / "b.tmp").exists()
    [entry] = trash.entries()
    assert (entry.original_path, entry.content) == (str(run_dir / "top/sub/b.tmp"), b"b")


def test_a_path_through_a_mount_point_names_what_lies_behind_it(mounted, namespace_prefix,
                                                              test_env, varnek_exe, trash):
    run_dir, elsewhere, victims = mounted
    binds = [(elsewhere, run_dir / "top/mnt")]
    (result,) = run_in_namespace(namespace_prefix, test_env, varnek_exe, binds,
                                 [["-u", "top\\mnt\\victim.tmp"]], run_dir)
    assert result == (0, out("Deleted   top\\mnt\\victim.tmp", "1 file deleted."), b"")
    assert not (elsewhere / "victim.tmp").exists()
    assert (elsewhere / "inner" / "v2.tmp").read_bytes() == b"also"


# ---------------------------------------------------------------------------
# A Latin-1 locale


@pytest.fixture(scope="module")
def latin1_env(tmp_path_factory):
    """LC_ALL of a Latin-1 locale that localedef makes into a folder of the
    tests, with LOCPATH pointing there."""
    if shutil.which("localedef") is None:
        pytest.skip("localedef (package locales) is missing")
    folder = tmp_path_factory.mktemp("locales")
    made = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                           str(folder / "en_US.ISO-8859-1")], capture_output=True,
                          stdin=subprocess.DEVNULL)
    if not (folder / "en_US.ISO-8859-1").is_dir():
        pytest.skip("localedef could not make en_US.ISO-8859-1: "
                    + made.stderr.decode(errors="replace"))
    return {"LOCPATH": str(folder), "LC_ALL": "en_US.ISO-8859-1"}


UTF8_E = "\u00e9".encode("utf-8")  # C3 A9: "é" as UTF-8, "Ã©" to Latin-1
LATIN1_E = b"\xe9"                 # "é" to Latin-1


def path_of(root: Path, *parts: bytes) -> Path:
    return Path(os.fsdecode(os.path.join(os.fsencode(root), *parts)))


def shown(name: bytes) -> bytes:
    """How a Latin-1 Unix name reaches a pipe: its characters in code page 1252."""
    return name.decode("latin-1").encode("cp1252")


def test_a_read_only_file_is_read_where_it_lies_in_a_latin1_locale(run, work_dir, trash,
                                                                  latin1_env):
    # The same names in two folders whose names differ only in how their
    # bytes read: the folder of the read-only file must not be read through
    # its twin's path.
    guarded = path_of(work_dir, UTF8_E, b"ro.txt")
    twin = path_of(work_dir, LATIN1_E, b"ro.txt")
    for path, content in ((guarded, b"read-only"), (twin, b"twin")):
        path.parent.mkdir()
        path.write_bytes(content)
    guarded.chmod(0o444)
    result = run(["-s", "ro.txt"], env=latin1_env)
    lines = result.stdout.split(b"\r\n")
    assert result.status == 0 and result.stderr == b""
    assert sorted(lines[:2]) == sorted([shown(UTF8_E) + b"\\ro.txt - Access denied",
                                        b"Deleted   " + shown(LATIN1_E) + b"\\ro.txt"])
    assert lines[2:] == [b"1 file deleted.", b""]
    assert guarded.read_bytes() == b"read-only"
    assert not twin.exists()
    # The trash's record of the twin holds its Latin-1 name, which the
    # trash reader's UTF-8 cannot read; its content is what counts here.
    assert [item.read_bytes() for item in (trash.root / "files").iterdir()] == [b"twin"]


def test_a_linked_folder_is_refused_in_a_latin1_locale(run, work_dir, tmp_path, trash,
                                                       latin1_env):
    victim = tmp_path / "victim"
    victim.mkdir()
    (victim / "precious.txt").write_bytes(b"precious")
    linked = path_of(work_dir, UTF8_E, b"lnk")
    linked.parent.mkdir()
    linked.symlink_to(victim)
    plain = path_of(work_dir, LATIN1_E, b"lnk")
    plain.mkdir(parents=True)
    (plain / "inside.txt").write_bytes(b"inside")
    result = run(["-d", "-u", "-s", "lnk"], env=latin1_env)
    lines = result.stdout.split(b"\r\n")
    assert result.status == 0 and result.stderr == b""
    assert sorted(lines[:2]) == sorted([shown(UTF8_E) + b"\\lnk - Access denied",
                                        b"Deleted   " + shown(LATIN1_E) + b"\\lnk"])
    assert lines[2:] == [b"1 file/folder deleted.", b""]
    assert (victim / "precious.txt").read_bytes() == b"precious"
    assert linked.is_symlink()
    assert not plain.exists()
    assert trash.is_empty()


# A Unix name that the locale cannot spell back: under LANG=C Wine drops the
# high bit of each byte, so "\xe9.txt" lists as "i.txt" and "i.txt" reaches
# it; under a UTF-8 locale the byte is no character at all. The victim is
# that file: no name of the command line spells it.
@pytest.mark.parametrize("locale, named, plain, lines", [
    ("C", "i.txt", False, [b"i.txt - Access denied", b"0 files deleted."]),
    ("C", "i.txt", True, [b"Deleted   i.txt", b"1 file deleted."]),
    ("C", "*.txt", True, [b"Deleted   i.txt", b"i.txt - Access denied", b"1 file deleted."]),
    ("C.UTF-8", "*.txt", False, [b"?.txt - Access denied", b"0 files deleted."]),
], ids=["c-alone", "c-beside-its-look-alike", "c-wildcard", "utf8-wildcard"])
def test_a_name_the_locale_cannot_spell_back_is_refused(run, work_dir, trash, locale, named,
                                                        plain, lines):
    victim = path_of(work_dir, LATIN1_E + b".txt")
    victim.write_bytes(b"victim")
    if plain:
        (work_dir / "i.txt").write_bytes(b"plain")
    result = run([named], env={"LC_ALL": locale, "LANG": locale})
    assert (result.status, result.stderr) == (0, b""), result.describe()
    assert result.stdout == b"".join(line + b"\r\n" for line in lines), result.describe()
    assert victim.read_bytes() == b"victim"
    assert not (work_dir / "i.txt").exists()
    assert [entry.content for entry in trash.entries()] == ([b"plain"] if plain else [])
