"""What the Linux launcher ./varnek checks before it starts the program.

Under Wine, deleting a symbolic link deletes what it points to, and a link to
a file looks like that file to every Win32 call. The launcher therefore runs
the program once with -l:PLAN, which deletes nothing and writes every item
the real run would hand to the shell, checks each planned item on the Linux
side, and only then runs the command line. A link that a run would reach is
either refused by the program itself (a linked folder, a folder that holds
one) or by the launcher (a link to a file, a folder that holds one): status
1, one line on standard error, nothing deleted. Every link test has victims
outside what was named and checks that they are still there, whole and not
in the trash."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from helpers import (DIR, REPO_ROOT, Trash, banner_version, merge_env, snapshot, tool_path,
                     varnek_exe, windows_path)

RUNNER = REPO_ROOT / "varnek"
REFUSED = b"varnek: nothing deleted: "

pytestmark = pytest.mark.skipif(varnek_exe() != REPO_ROOT / "build/default/varnek.exe",
                                reason="the launcher builds and runs build/default only")


def out(*lines: str) -> bytes:
    return "".join(line + "\r\n" for line in lines).encode()


@pytest.fixture
def launch(test_env, work_dir):
    """launch(args, cwd=work_dir, env=None) -> CompletedProcess of ./varnek."""

    def start(args, cwd=None, env=None, timeout=120, stdin=subprocess.DEVNULL):
        return subprocess.run([str(RUNNER), *[str(arg) for arg in args]],
                              cwd=cwd if cwd is not None else work_dir,
                              env=merge_env(test_env, env), stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    return start


@pytest.fixture
def outside(tmp_path):
    """Victims beside the work folder: a folder with a file and a subfolder,
    and a file."""
    folder = tmp_path / "outside"
    (folder / "deep").mkdir(parents=True)
    (folder / "kept.txt").write_bytes(b"kept behind a link to a folder")
    (folder / "deep" / "more.txt").write_bytes(b"more")
    (tmp_path / "victim.txt").write_bytes(b"kept behind a link to a file")
    return tmp_path


def victims_whole(outside, trash) -> None:
    assert snapshot(outside / "outside") == {"deep": DIR, "deep/more.txt": b"more",
                                             "kept.txt": b"kept behind a link to a folder"}
    assert (outside / "victim.txt").read_bytes() == b"kept behind a link to a file"
    trashed = trash.original_paths()
    assert not any(path.startswith(str(outside / "outside")) or path == str(outside / "victim.txt")
                   for path in trashed), trashed


@pytest.fixture
def shm_folder():
    """A folder of this test on /dev/shm, a file system of its own."""
    if not os.path.isdir("/dev/shm"):
        pytest.skip("no /dev/shm here")
    folder = Path(tempfile.mkdtemp(prefix="varnek-e2e-", dir="/dev/shm"))
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def link(path: Path, target: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    os.symlink(target, path)


def make_scene(work_dir: Path, made: dict) -> None:
    for name, value in made.items():
        path = work_dir / name
        if isinstance(value, bytes):
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(value)
        else:
            link(path, value)


def assert_launcher_refused(done, named, work_before, work_dir):
    assert done.returncode == 1, done
    assert done.stdout == b""
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(REFUSED), done.stderr
    assert f" {named} is a symbolic link to ".encode() in lines[0], lines[0]
    assert snapshot(work_dir) == work_before


# --- links -------------------------------------------------------------------

# Each case: what is made in the work folder (name -> link target, or bytes
# for a file), the arguments, and who refuses: ("launcher", the link it
# names) or ("program", its standard output), the program refusing a linked
# folder, or a folder that holds one, on its own.
LINK_CASES = {
    "folder link named with -d -u": (
        {"top/link": "../../outside", "top/a.txt": b"a"}, ["-d", "-u", "top\\link"],
        ("program", ["top\\link - Access denied", "0 files/folders deleted."])),
    "folder link found by -d -s": (
        {"top/link": "../../outside"}, ["-d", "-s", "top\\*"],
        ("program", ["top\\link - Access denied", "0 files/folders deleted."])),
    "link to . with -d": (
        {"top/self": ".", "top/a.txt": b"a"}, ["-d", "top\\self"],
        ("program", ["top\\self - Access denied", "0 files/folders deleted."])),
    "link to .. with -d -u": (
        {"top/up": "..", "top/a.txt": b"a", "sibling.txt": b"s"}, ["-d", "-u", "top\\up"],
        ("program", ["top\\up - Access denied", "0 files/folders deleted."])),
    "folder that holds a folder link": (
        {"build/obj/out.o": b"o", "build/ld": "../../outside"}, ["-d", "-u", "build"],
        ("program", ["build - Access denied", "0 files/folders deleted."])),
    "file link found by -s": (
        {"a/linkfile.tmp": "../../victim.txt", "a/x.tmp": b"x"}, ["-s", "*.tmp"],
        ("launcher", "a/linkfile.tmp")),
    "file link deep below -s": (
        {"a/b/c/d/linkfile.tmp": "../../../../../victim.txt", "x.tmp": b"x"},
        ["-s", "*.tmp"], ("launcher", "a/b/c/d/linkfile.tmp")),
    "file link inside a folder taken with -d": (
        {"build/obj/out.o": b"o", "build/inner/lf": "../../../victim.txt"},
        ["-d", "-u", "build"], ("launcher", "build/inner/lf")),
    "file link named directly": (
        {"lf.txt": "../victim.txt", "plain.txt": b"p"}, ["lf.txt"], ("launcher", "lf.txt")),
    "file link matched by a wildcard": (
        {"lf.txt": "../victim.txt", "plain.txt": b"p"}, ["-u", "*.txt"],
        ("launcher", "lf.txt")),
    "file link named in another case": (
        {"Top/LF.txt": "../../victim.txt"}, ["-u", "TOP\\lf.TXT"], ("launcher", "Top/LF.txt")),
    "option after the name": (
        {"top/lf": "../../victim.txt"}, ["top\\*", "-s", "-d"], ("launcher", "top/lf")),
    "option written with /": (
        {"top/lf": "../../victim.txt"}, ["/U", "top\\lf"], ("launcher", "top/lf")),
    "-s:2 reaches two levels down": (
        {"a/b/linkfile.tmp": "../../../victim.txt"}, ["-s:2", "*.tmp"],
        ("launcher", "a/b/linkfile.tmp")),
    "path through . and ..": (
        {"top/lf": "../../victim.txt", "other/x": b"x"}, ["-u", ".\\other\\..\\top\\lf"],
        ("launcher", "top/lf")),
    "trailing backslash-dot": (
        {"lf.txt": "../victim.txt"}, ["-u", "lf.txt\\."], ("program", ["0 files deleted."])),
    "mixed separators": (
        {"sub/lf.txt": "../../victim.txt"}, ["-u", "sub/lf.txt"], ("launcher", "sub/lf.txt")),
}


@pytest.mark.parametrize("made, args, refusal", LINK_CASES.values(), ids=LINK_CASES.keys())
def test_a_reachable_link_is_never_followed(launch, work_dir, outside, trash, made, args,
                                            refusal):
    make_scene(work_dir, made)
    before = snapshot(work_dir)
    done = launch(args)
    who, what = refusal
    if who == "launcher":
        assert_launcher_refused(done, what, before, work_dir)
        assert trash.is_empty()
    else:
        assert (done.returncode, done.stdout, done.stderr) == (0, out(*what), b"")
    victims_whole(outside, trash)


def test_the_message_names_the_link_its_target_and_what_to_do(launch, work_dir, outside):
    link(work_dir / "top" / "lf.txt", "../../victim.txt")
    done = launch(["-u", "top\\lf.txt"])
    assert done.stderr.decode() == (
        "varnek: nothing deleted: top/lf.txt is a symbolic link to ../../victim.txt, and Wine "
        "would delete what it points to; remove the link first (rm removes only the link), or "
        "leave it out of the names\n")


def unix_spelling(path: Path) -> str:
    return "\\\\?\\unix" + str(path).replace("/", "\\")


# Spellings of a path that a second reading of the command line could not
# place: the program reads each, and the launcher checks what it planned.
def spelled_cases(work_dir: Path):
    drive = windows_path(work_dir)
    return {
        "unix namespace": unix_spelling(work_dir / "lf.txt"),
        "device namespace unix": "\\\\.\\unix" + str(work_dir / "lf.txt").replace("/", "\\"),
        "long path with a slash": "\\\\?/" + drive + "\\lf.txt",
        "device path with mixed slashes": "\\/.\\" + drive + "\\lf.txt",
        "long drive path": "\\\\?\\" + drive + "\\lf.txt",
    }


@pytest.mark.parametrize("case", ["unix namespace", "device namespace unix",
                                  "long path with a slash", "device path with mixed slashes",
                                  "long drive path"])
def test_a_link_behind_an_odd_spelling_is_checked(launch, work_dir, outside, trash, case):
    make_scene(work_dir, {"lf.txt": "../victim.txt"})
    before = snapshot(work_dir)
    done = launch(["-u", spelled_cases(work_dir)[case]])
    assert_launcher_refused(done, "lf.txt", before, work_dir)
    victims_whole(outside, trash)


@pytest.mark.parametrize("encoding, line_end", [("ansi", b"\n"), ("utf-16", b"\r\n"),
                                                ("utf-8", b"\r\n")])
def test_a_link_in_a_list_file_line_stops_the_run(launch, work_dir, outside, trash, encoding,
                                                   line_end):
    make_scene(work_dir, {"sub/lf.txt": "../../victim.txt", "a.txt": b"a"})
    text = b"a.txt" + line_end + line_end + b'"sub\\lf.txt"' + line_end
    if encoding == "utf-16":
        text = b"\xff\xfe" + text.decode("ascii").encode("utf-16-le")
    elif encoding == "utf-8":
        text = b"\xef\xbb\xbf" + text
    (work_dir / "list.txt").write_bytes(text)
    before = snapshot(work_dir)
    for args in (["@list.txt"], ["@list.txt\\."], ["@" + unix_spelling(work_dir / "list.txt")]):
        done = launch(args)
        assert_launcher_refused(done, "sub/lf.txt", before, work_dir)
    victims_whole(outside, trash)


def test_a_ctrl_z_in_a_list_line_never_names_a_link(launch, work_dir, outside, trash):
    # The line report<1A>.old is refused by the program; it must never become
    # "report", which is a link here.
    make_scene(work_dir, {"report": "../victim.txt", "a.txt": b"a"})
    (work_dir / "list.txt").write_bytes(b"report\x1a.old\r\na.txt\r\n")
    before = snapshot(work_dir)
    done = launch(["-u", "@list.txt"])
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr == b'List File error. - "list.txt" (1)\r\n'
    assert snapshot(work_dir) == before
    victims_whole(outside, trash)


def test_a_link_named_in_a_narrow_locale_is_refused(launch, work_dir, outside, trash):
    # Under LANG=C Wine strips the high bit of Unix names: \xe9t\xe9.txt
    # lists as iti.txt. The plan's path cannot be placed as it is written,
    # and the run is refused.
    os.symlink("../victim.txt", os.path.join(os.fsencode(work_dir), b"\xe9t\xe9.txt"))
    done = launch(["-u", "*.txt"], env={"LC_ALL": "C", "LANG": "C"})
    assert done.returncode == 1 and done.stdout == b""
    assert done.stderr.startswith(REFUSED) and done.stderr.count(b"\n") == 1
    assert os.path.islink(os.path.join(os.fsencode(work_dir), b"\xe9t\xe9.txt"))
    victims_whole(outside, trash)


@pytest.mark.parametrize("name", ["CON", "con.txt", "CONIN$", "fifo"])
def test_a_list_file_that_cannot_be_read_twice_is_refused(launch, work_dir, outside, trash,
                                                          name):
    make_scene(work_dir, {"a.txt": b"a"})
    if name == "fifo":
        os.mkfifo(work_dir / "fifo")
    done = launch(["-u", "@" + name])
    assert done.returncode == 1 and done.stdout == b""
    assert done.stderr.startswith(REFUSED + f"the list file @{name} is a ".encode())
    assert (work_dir / "a.txt").read_bytes() == b"a"
    victims_whole(outside, trash)


# --- harmless runs -----------------------------------------------------------


def test_harmless_runs_beside_links_work(launch, work_dir, outside, trash):
    make_scene(work_dir, {"é.txt": b"e", "elsewhere/lf.txt": "../../victim.txt",
                          "deep/x.txt": b"x", "dl": "../outside"})
    done = launch(["é.txt"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, "Deleted   é.txt\r\n1 file deleted.\r\n".encode("cp1252"), b"")
    done = launch(["-s:2147483647", "x.txt"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   deep\\x.txt", "1 file deleted."), b"")
    victims_whole(outside, trash)


def test_a_preview_runs_at_once_and_makes_no_trash(launch, work_dir, outside, tmp_path):
    make_scene(work_dir, {"a.txt": b"a", "lf.txt": "../victim.txt", "dl": "../outside"})
    data_home = tmp_path / "fresh" / "data"
    done = launch(["-l", "-d", "*"], env={"XDG_DATA_HOME": str(data_home)})
    assert (done.returncode, done.stderr) == (0, b"")
    # The program refuses both links itself, in a preview as in a real run.
    assert done.stdout == out("Selected  a.txt", "dl - Access denied", "lf.txt - Access denied",
                              "1 file/folder selected.")
    assert not (tmp_path / "fresh").exists()
    assert os.path.islink(work_dir / "lf.txt")
    victims_whole(outside, Trash(data_home))


def test_an_undo_runs_at_once(launch, work_dir, outside, trash, records):
    # The plan of an undo holds no item: the launcher lets it run, and it
    # puts back the last run's item; the link beside it stays a link.
    make_scene(work_dir, {"a.txt": b"a", "lf.txt": "../victim.txt"})
    assert launch(["a.txt"]).returncode == 0
    assert not (work_dir / "a.txt").exists()
    done = launch(["-undo", "-l"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Selected  a.txt", "1 file selected."), b"")
    assert not (work_dir / "a.txt").exists()
    done = launch(["-undo"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Restored  a.txt", "1 file restored."), b"")
    assert (work_dir / "a.txt").read_bytes() == b"a" and trash.is_empty()
    assert os.path.islink(work_dir / "lf.txt")
    victims_whole(outside, trash)


def test_a_users_own_plan_file_is_written(launch, work_dir):
    make_scene(work_dir, {"a.txt": b"a"})
    done = launch(["-l:mine.txt", "a.txt"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Selected  a.txt", "1 file selected."), b"")
    lines = (work_dir / "mine.txt").read_bytes().decode().splitlines()
    assert lines[1] == "preview\tno" and lines[-1] == "end\t1"
    assert (work_dir / "a.txt").exists()


# --- command lines through the launcher and directly -------------------------

# The scene: a link to a file, a link to a folder, a folder that holds a link
# to a file, and plain files. Each command line runs through ./varnek on one
# copy of the scene and directly under Wine on another.
SCENE = {"lf.txt": "../victim.txt", "dl": "../outside", "box/inner/lf2": "../../../victim.txt",
         "box/plain.o": b"o", "a.txt": b"a", "sub/b.txt": b"b"}

COMMAND_LINES = [
    ["-u", "*"], ["-d", "-u", "*"], ["-s", "-u", "*.txt"], ["/u", "*.txt"], ["-U", "LF.TXT"],
    ["\uff0du", "*"], ["\u2212d", "-u", "box"], ["-d", "-u", "box"], ["-d", "-u", "-s", "inner"],
    ["-u", "lf.txt\\."], ["-u", ".\\sub/..\\lf.txt"], ["-d", "-u", "dl\\."],
    ["-u", "LF~1.TXT"], ["-u", "lf.tx?"], ["-u", "-s:1", "lf*"], ["-u", "-h", "-r", "*.*"],
    ["-d", "-u", "-n", "*"], ["-u", "-z", "a.txt", "lf.txt"], ["-u", "-max:1000", "*.txt"],
    ["-u", "-before:2dayslater", "*"], ["-u", "-x", "*"], ["-l", "-u", "*"],
]


def fresh_scene(root: Path) -> Path:
    work = root / "work"
    outside = root
    (outside / "outside" / "deep").mkdir(parents=True)
    (outside / "outside" / "kept.txt").write_bytes(b"kept behind a link to a folder")
    (outside / "outside" / "deep" / "more.txt").write_bytes(b"more")
    (outside / "victim.txt").write_bytes(b"kept behind a link to a file")
    work.mkdir()
    make_scene(work, SCENE)
    return work


@pytest.mark.parametrize("args", COMMAND_LINES, ids=[" ".join(args) for args in COMMAND_LINES])
def test_the_launcher_never_lets_through_a_run_that_reaches_a_link(launch, run, tmp_path,
                                                                   test_env, args):
    through = tmp_path / "through"
    direct = tmp_path / "direct"
    work = fresh_scene(through)
    done = launch(args, cwd=work, env={"XDG_DATA_HOME": str(through / "xdg")})
    victims_whole(through, Trash(through / "xdg"))
    if done.returncode == 1 and done.stderr.startswith(REFUSED):
        return
    # The launcher let the run through: then the same run straight under
    # Wine reaches no link either, and says what it said.
    direct_work = fresh_scene(direct)
    result = run(args, cwd=direct_work, env={"XDG_DATA_HOME": str(direct / "xdg")})
    victims_whole(direct, Trash(direct / "xdg"))
    assert (done.returncode, done.stdout, done.stderr) == (result.status, result.stdout,
                                                           result.stderr)


# --- arguments: Linux paths and options written with / ------------------------


def test_absolute_linux_paths_reach_the_program_in_drive_form(launch, work_dir, tmp_path, trash):
    make_scene(work_dir, {"logs/a.log": b"a", "logs/b.log": b"b", "logs/keep.txt": b"k"})
    (tmp_path / "list.txt").write_bytes(b"keep.txt\n")
    folder = windows_path(work_dir / "logs")
    done = launch([f"{work_dir}/logs/*.log"], cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == out(f"Deleted   {folder}\\a.log", f"Deleted   {folder}\\b.log",
                              "2 files deleted.")
    done = launch([f"@{tmp_path}/list.txt", "/z"], cwd=work_dir / "logs")
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == out("Deleted   keep.txt")
    assert trash.original_paths() == sorted(str(work_dir / "logs" / name)
                                            for name in ("a.log", "b.log", "keep.txt"))


def test_a_mistyped_slash_option_is_never_taken_for_a_path(launch, work_dir, trash):
    make_scene(work_dir, {"a.log": b"a"})
    done = launch(["/before:2000-13-01", "*.log"])
    assert done.returncode == 1 and done.stdout == b""
    assert done.stderr.startswith(b"Invalid parameter.: /before:2000-13-01\r\n")
    done = launch(["/max:5K", "*.log"])
    assert (done.returncode, done.stdout, done.stderr) == (
        1, b"", b"Invalid parameter.: /max:5K\r\n")
    assert (work_dir / "a.log").read_bytes() == b"a"
    assert trash.is_empty()


SLASH_OPTIONS = [
    # arguments, what the program prints, exit status
    (["/s", "/z", "*.obj"],
     ["Deleted   a.obj", "Deleted   sub\\b.obj", "Deleted   sub\\deep\\c.obj"], 0),
    (["/S:1", "*.obj"], ["Deleted   a.obj", "Deleted   sub\\b.obj", "2 files deleted."], 0),
    (["/max:5", "/S", "*.obj"], ["Deleted   sub\\deep\\c.obj", "1 file deleted."], 0),
    (["/MIN:6", "*.obj"], ["Deleted   a.obj", "1 file deleted."], 0),
    (["/d", "/z", "sub"], ["Deleted   sub"], 0),
    (["/before:2dayslater", "/after:2000-01-01", "a.obj"], ["Deleted   a.obj", "1 file deleted."],
     0),
]


@pytest.mark.parametrize("args, printed, status", SLASH_OPTIONS,
                         ids=[" ".join(case[0]) for case in SLASH_OPTIONS])
def test_options_written_with_a_slash_stay_options(launch, work_dir, args, printed, status):
    make_scene(work_dir, {"a.obj": b"123456", "sub/b.obj": b"1234567", "sub/deep/c.obj": b"1"})
    done = launch(args)
    assert (done.returncode, done.stdout.decode().splitlines(), done.stderr) == (
        status, printed, b"")


def test_slash_usage_and_invalid_slash_options(launch, work_dir):
    done = launch(["/?"])
    assert done.returncode == 1
    assert done.stdout.startswith(f" VARNEK.EXE   version {banner_version()}  ".encode())
    done = launch(["/s:x", "a.obj"])
    assert (done.returncode, done.stdout, done.stderr) == (1, b"", b"Invalid parameter.: /s:x\r\n")


def test_a_slash_path_whose_second_letter_is_an_option_letter_is_a_path(launch, work_dir,
                                                                        shm_folder, trash):
    # /dev/... begins like /d, but only /d alone is the option.
    (shm_folder / "a.txt").write_bytes(b"a")
    (shm_folder / "b.txt").write_bytes(b"b")
    done = launch([f"{shm_folder}/a.txt", f"{shm_folder}/b.txt"])
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == out(f"Deleted   {windows_path(shm_folder / 'a.txt')}",
                              f"Deleted   {windows_path(shm_folder / 'b.txt')}",
                              "2 files deleted.")
    # Across file systems the trash gets copies, which fit.
    assert [(entry.original_path, entry.content) for entry in trash.entries()] == [
        (str(shm_folder / "a.txt"), b"a"), (str(shm_folder / "b.txt"), b"b")]


# --- the trash ---------------------------------------------------------------


def test_a_missing_trash_is_made_first(launch, work_dir, tmp_path):
    data_home = tmp_path / "fresh" / "data"
    env = {"XDG_DATA_HOME": str(data_home)}
    (work_dir / "a.txt").write_bytes(b"a")
    (work_dir / "b.txt").write_bytes(b"b")
    # Runs that delete nothing or delete for good make no trash.
    assert launch(["-?"], env=env).returncode == 1
    assert launch(["-l", "a.txt"], env=env).returncode == 0
    done = launch(["-u", "b.txt"], env=env)
    assert (done.returncode, done.stdout) == (0, out("Deleted   b.txt", "1 file deleted."))
    assert not (tmp_path / "fresh").exists()
    done = launch(["a.txt"], env=env)
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   a.txt", "1 file deleted."), b"")
    entries = Trash(data_home).entries()
    assert [(entry.original_path, entry.content) for entry in entries] == [
        (str(work_dir / "a.txt"), b"a")]


def test_a_trash_that_cannot_be_made_stops_the_run(launch, work_dir, tmp_path):
    (tmp_path / "blocked").write_bytes(b"a file where the data folder should be")
    (work_dir / "a.txt").write_bytes(b"a")
    done = launch(["a.txt"], env={"XDG_DATA_HOME": str(tmp_path / "blocked")})
    assert done.returncode == 1 and done.stdout == b""
    assert done.stderr.startswith(REFUSED + b"the trash folder ")
    assert done.stderr.count(b"\n") == 1
    assert (work_dir / "a.txt").read_bytes() == b"a"


def test_a_folder_is_not_recycled_across_file_systems(launch, work_dir, shm_folder):
    data_home = shm_folder / "data"
    env = {"XDG_DATA_HOME": str(data_home)}
    make_scene(work_dir, {"cache/index.dat": b"i", "cache/pages/1.htm": b"1", "old.log": b"o"})
    for args in (["-d", "cache"], ["-d", "*"], ["-d", "-s", "pages"]):
        done = launch(args, env=env)
        assert done.returncode == 1 and done.stdout == b"", done
        assert done.stderr.startswith(REFUSED + b"the folder cache")
        assert b"another file system" in done.stderr and b"-u" in done.stderr
        assert done.stderr.count(b"\n") == 1
        assert snapshot(work_dir)["cache/pages/1.htm"] == b"1"
        assert Trash(data_home).is_empty()
    # A file on its own is copied across and fits; -u needs no trash.
    done = launch(["old.log"], env=env)
    assert (done.returncode, done.stdout) == (0, out("Deleted   old.log", "1 file deleted."))
    assert [entry.content for entry in Trash(data_home).entries()] == [b"o"]
    done = launch(["-d", "-u", "cache"], env=env)
    assert (done.returncode, done.stdout) == (0, out("Deleted   cache", "1 file/folder deleted."))
    assert not (work_dir / "cache").exists()


@pytest.fixture
def bind_mount(tmp_path):
    """A folder of the same file system as the work folder, mounted a
    second time (a bind mount): renaming across it fails as across file
    systems. Skips where mounting is not allowed."""
    source = tmp_path / "bind-source"
    target = tmp_path / "bind"
    source.mkdir()
    target.mkdir()
    done = subprocess.run(["mount", "--bind", str(source), str(target)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        pytest.skip("cannot mount here: " + done.stdout.decode(errors="replace"))
    yield target
    subprocess.run(["umount", str(target)], check=True)


def test_a_folder_is_not_recycled_to_another_mount_of_the_same_file_system(
        launch, work_dir, bind_mount):
    data_home = bind_mount / "data"
    env = {"XDG_DATA_HOME": str(data_home)}
    make_scene(work_dir, {"cache/index.dat": b"i", "old.log": b"o"})
    assert os.stat(bind_mount).st_dev == os.stat(work_dir).st_dev
    done = launch(["-d", "cache"], env=env)
    assert done.returncode == 1 and done.stdout == b"", done
    assert done.stderr.startswith(REFUSED + b"the folder cache")
    assert snapshot(work_dir / "cache") == {"index.dat": b"i"}
    assert Trash(data_home).is_empty()
    done = launch(["old.log"], env=env)
    assert (done.returncode, done.stdout) == (0, out("Deleted   old.log", "1 file deleted."))
    assert [entry.content for entry in Trash(data_home).entries()] == [b"o"]


def test_a_folder_that_holds_a_mount_point_is_refused(launch, work_dir, outside, tmp_path, trash):
    # The program refuses such a folder itself under Wine when its own
    # server sees the mount; the launcher checks the tree too.
    source = tmp_path / "bind-source"
    source.mkdir()
    (source / "mounted.txt").write_bytes(b"mounted")
    target = work_dir / "box" / "mnt"
    target.mkdir(parents=True)
    done = subprocess.run(["mount", "--bind", str(source), str(target)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        pytest.skip("cannot mount here: " + done.stdout.decode(errors="replace"))
    try:
        result = launch(["-d", "-u", "box"])
        assert result.stdout in (b"", out("box - Access denied", "0 files/folders deleted."))
        assert (source / "mounted.txt").read_bytes() == b"mounted"
        assert (work_dir / "box").is_dir()
    finally:
        subprocess.run(["umount", str(target)], check=True)
    victims_whole(outside, trash)


def test_files_larger_than_the_room_left_in_the_trash_are_refused(launch, work_dir,
                                                                  shm_folder):
    data_home = shm_folder / "data"
    env = {"XDG_DATA_HOME": str(data_home)}
    info = os.statvfs(shm_folder)
    free = info.f_bavail * info.f_frsize
    # A sparse file: it takes no room here, but its copy would need it all.
    big = work_dir / "big.bin"
    with open(big, "wb") as handle:
        handle.truncate(free + (1 << 20))
    (work_dir / "small.bin").write_bytes(b"s")
    for args in (["big.bin"], ["*.bin"], ["-s", "big.bin"]):
        done = launch(args, env=env)
        assert done.returncode == 1 and done.stdout == b"", done
        assert done.stderr.startswith(REFUSED + b"the files this run moves to the trash")
        assert b"-u" in done.stderr and done.stderr.count(b"\n") == 1
        assert big.stat().st_size == free + (1 << 20)
        assert Trash(data_home).is_empty()
    done = launch(["small.bin"], env=env)
    assert (done.returncode, done.stdout) == (0, out("Deleted   small.bin", "1 file deleted."))
    done = launch(["-u", "big.bin"], env=env)
    assert (done.returncode, done.stdout) == (0, out("Deleted   big.bin", "1 file deleted."))


# --- exit statuses -----------------------------------------------------------


@pytest.mark.parametrize("args, status, stdout, stderr", [
    (["a.txt"], 0, out("Deleted   a.txt", "1 file deleted."), b""),
    (["nothing.here"], 0, out("0 files deleted."), b""),
    (["-x", "a.txt"], 1, b"", b"Invalid parameter.: -x\r\n"),
    (["-s"], 1, b"", b"File not specified.\r\n"),
    (["-d", "-min:1", "a.txt"], 1, b"", b"Conflicting Parameters.: -d\r\n"),
    (["@missing.txt", "-z"], 0, b"", b'List File error. - "missing.txt"\r\n'),
])
def test_exit_statuses_pass_through(launch, work_dir, args, status, stdout, stderr):
    (work_dir / "a.txt").write_bytes(b"a")
    done = launch(args)
    assert (done.returncode, done.stdout, done.stderr) == (status, stdout, stderr)


def test_a_plan_that_cannot_be_made_deletes_nothing(launch, work_dir, test_env, tmp_path):
    # A program that gives no plan (here a stand-in that prints and ends)
    # never gets its real run.
    (work_dir / "a.txt").write_bytes(b"a")
    done = subprocess.run(["/usr/bin/python3", str(REPO_ROOT / "tools" / "launcher.py"),
                           str(tool_path("console_probe")), "a.txt"],
                          cwd=work_dir, env=test_env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    assert done.returncode == 1
    assert done.stderr.splitlines()[-1].startswith(REFUSED + b"the program could not plan")
    assert (work_dir / "a.txt").read_bytes() == b"a"
