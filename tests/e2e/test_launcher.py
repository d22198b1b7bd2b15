"""What the Linux launcher ./varnek checks before it starts the program.

Under Wine, deleting a symbolic link deletes what it points to, so the
launcher refuses a run that can reach a link (status 1, one line on standard
error, the program not started). It also hands absolute Linux paths on in
drive form while options written with / stay options, makes a missing
trash, and refuses what Wine would lose on the way to a trash on another
file system. Every link test has its victims outside what was named and
checks that they are still there, whole, and not in the trash."""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from helpers import DIR, REPO_ROOT, Trash, merge_env, snapshot, varnek_exe, windows_path

RUNNER = REPO_ROOT / "varnek"
REFUSED = b"varnek: nothing deleted: "

pytestmark = pytest.mark.skipif(varnek_exe() != REPO_ROOT / "build/default/varnek.exe",
                                reason="the launcher builds and runs build/default only")


def out(*lines: str) -> bytes:
    return "".join(line + "\r\n" for line in lines).encode()


@pytest.fixture
def launch(test_env, work_dir):
    """launch(args, cwd=work_dir, env=None) -> CompletedProcess of ./varnek."""

    def start(args, cwd=None, env=None, timeout=120):
        return subprocess.run([str(RUNNER), *[str(arg) for arg in args]],
                              cwd=cwd if cwd is not None else work_dir,
                              env=merge_env(test_env, env), stdin=subprocess.DEVNULL,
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


# Each case: the links and files made in the work folder (name -> link
# target, or bytes for a file), the arguments, and the link the refusal
# names.
LINK_CASES = {
    "folder link named with -d -u": (
        {"top/link": "../../outside", "top/a.txt": b"a"}, ["-d", "-u", "top\\link"], "top/link"),
    "folder link found by -d -s": (
        {"top/link": "../../outside", "top/a.txt": b"a"}, ["-d", "-s", "top\\*"], "top/link"),
    "link to . with -d": (
        {"top/self": ".", "top/a.txt": b"a"}, ["-d", "top\\self"], "top/self"),
    "link to .. with -d -u": (
        {"top/up": "..", "top/a.txt": b"a", "sibling.txt": b"s"}, ["-d", "-u", "top\\up"],
        "top/up"),
    "file link found by -s": (
        {"a/linkfile.tmp": "../../victim.txt", "a/x.tmp": b"x"}, ["-s", "*.tmp"],
        "a/linkfile.tmp"),
    "file link deep below -s": (
        {"a/b/c/d/linkfile.tmp": "../../../../../victim.txt", "x.tmp": b"x"},
        ["-s", "*.tmp"], "a/b/c/d/linkfile.tmp"),
    "links inside a folder taken with -d": (
        {"build/obj/out.o": b"o", "build/inner/lf": "../../../victim.txt",
         "build/ld": "../../outside"}, ["-d", "-u", "build"], None),
    "file link named directly": (
        {"lf.txt": "../victim.txt", "plain.txt": b"p"}, ["lf.txt"], "lf.txt"),
    "file link matched by a wildcard": (
        {"lf.txt": "../victim.txt", "plain.txt": b"p"}, ["-u", "*.txt"], "lf.txt"),
    "name in another case": (
        {"Top/LINK": "../../outside"}, ["-d", "TOP\\link"], "Top/LINK"),
    "option after the name": (
        {"top/link": "../../outside"}, ["top\\*", "-s", "-d"], "top/link"),
    "option written with /": (
        {"top/link": "../../outside"}, ["/D", "top\\link"], "top/link"),
    "-s:2 reaches two levels down": (
        {"a/b/linkfile.tmp": "../../../victim.txt"}, ["-s:2", "*.tmp"], "a/b/linkfile.tmp"),
    # The program reads options from the ANSI copy, where U+FF0D becomes "-".
    "full-width hyphen taken as -d": (
        {"build/inner/lf": "../../../victim.txt", "build/x.o": b"o"}, ["build", "\uff0dd"],
        "build/inner/lf"),
    "path through . and ..": (
        {"top/link": "../../outside", "other/x": b"x"}, ["-d", ".\\other\\..\\top\\link"],
        "top/link"),
}


def make_scene(work_dir: Path, made: dict) -> None:
    for name, value in made.items():
        path = work_dir / name
        if isinstance(value, bytes):
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(value)
        else:
            link(path, value)


def assert_refused(done, named, work_before, work_dir, outside, trash):
    assert done.returncode == 1, done
    assert done.stdout == b""
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(REFUSED), done.stderr
    if named is not None:
        assert f" {named} is a symbolic link".encode() in lines[0]
    else:
        assert b" is a symbolic link " in lines[0]
    # Nothing was deleted: not the work folder, not what the links point to.
    assert snapshot(work_dir) == work_before
    assert snapshot(outside / "outside") == {"deep": DIR, "deep/more.txt": b"more",
                                             "kept.txt": b"kept behind a link to a folder"}
    assert (outside / "victim.txt").read_bytes() == b"kept behind a link to a file"
    assert trash.is_empty()


@pytest.mark.parametrize("made, args, named", LINK_CASES.values(), ids=LINK_CASES.keys())
def test_a_reachable_link_stops_the_run(launch, work_dir, outside, trash, made, args, named):
    make_scene(work_dir, made)
    before = snapshot(work_dir)
    done = launch(args)
    assert_refused(done, named, before, work_dir, outside, trash)


def test_the_message_says_why_and_what_to_do(launch, work_dir, outside):
    link(work_dir / "top" / "link", "../../outside")
    done = launch(["-d", "top\\link"])
    assert done.stderr.decode() == (
        "varnek: nothing deleted: top/link is a symbolic link (to ../../outside) that this run "
        "may reach, and under Wine deleting a link deletes what it points to; remove the link "
        "first (rm top/link) or leave it out of the names\n")


@pytest.mark.parametrize("encoding, line_end", [("ansi", b"\n"), ("utf-16", b"\r\n")])
def test_a_link_in_a_list_file_line_stops_the_run(launch, work_dir, outside, trash, encoding,
                                                   line_end):
    make_scene(work_dir, {"sub/lf.txt": "../../victim.txt", "a.txt": b"a"})
    text = b"a.txt" + line_end + line_end + b'"sub\\lf.txt"' + line_end
    if encoding == "utf-16":
        text = b"\xff\xfe" + text.decode("ascii").encode("utf-16-le")
    (work_dir / "list.txt").write_bytes(text)
    before = snapshot(work_dir)
    done = launch(["@list.txt"])
    assert_refused(done, "sub/lf.txt", before, work_dir, outside, trash)


@pytest.mark.parametrize("locale", ["C.UTF-8", "ja_JP.UTF-8"])
@pytest.mark.parametrize("lines, named", [
    (["lf.txt", "a.txt"], "lf.txt"),
    (["a.txt", "é\\lf.txt"], "é/lf.txt"),
], ids=["first-line", "non-ascii-folder"])
def test_a_link_in_a_utf8_list_file_line_stops_the_run(launch, work_dir, outside, trash, locale,
                                                        lines, named):
    # The program reads a list file with the UTF-8 mark as UTF-8, and the
    # mark is no part of the first name: the launcher must read it so too.
    target = "../victim.txt" if "/" not in named else "../../victim.txt"
    make_scene(work_dir, {named: target, "a.txt": b"a"})
    text = "".join(line + "\r\n" for line in lines)
    (work_dir / "list.txt").write_bytes(b"\xef\xbb\xbf" + text.encode())
    before = snapshot(work_dir)
    done = launch(["@list.txt"], env={"LC_ALL": locale})
    assert_refused(done, named, before, work_dir, outside, trash)


@pytest.mark.parametrize("encoding", ["ansi", "utf-16", "utf-8"])
def test_a_link_named_before_a_last_ctrl_z_stops_the_run(launch, work_dir, outside, trash,
                                                         encoding):
    # The program drops a Ctrl-Z that ends the file and takes the name before it.
    make_scene(work_dir, {"lf.txt": "../victim.txt", "a.txt": b"a"})
    text = "a.txt\r\nlf.txt\x1a"
    data = {"ansi": text.encode(), "utf-16": b"\xff\xfe" + text.encode("utf-16-le"),
            "utf-8": b"\xef\xbb\xbf" + text.encode()}[encoding]
    (work_dir / "list.txt").write_bytes(data)
    before = snapshot(work_dir)
    done = launch(["@list.txt"])
    assert_refused(done, "lf.txt", before, work_dir, outside, trash)


def test_a_link_reached_through_a_linux_path_stops_the_run(launch, work_dir, outside, trash,
                                                            tmp_path):
    make_scene(work_dir, {"top/link": "../../outside"})
    (tmp_path / "list.txt").write_bytes(str(work_dir / "top" / "link").encode() + b"\n")
    before = snapshot(work_dir)
    for args in (["-d", f"{work_dir}/top/link"], ["-d", f"@{tmp_path}/list.txt"],
                 ["-d", windows_path(work_dir / "top" / "link")]):
        done = launch(args, cwd=tmp_path / "outside")
        assert_refused(done, str(work_dir / "top" / "link"), before, work_dir, outside, trash)


def test_links_out_of_reach_do_not_stop_the_run(launch, work_dir, outside, trash):
    # A link of the same name beyond the -s:1 depth, links that the names do
    # not match, and a link inside a folder that no name matches.
    make_scene(work_dir, {"a/b/x.tmp": "../../../victim.txt", "a/x.tmp": b"x",
                          "keep/link": "../../outside", "old.log": b"o", "other": "../outside"})
    done = launch(["-s:1", "x.tmp"])
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == out("Deleted   a\\x.tmp", "1 file deleted.")
    done = launch(["-d", "old.log"])
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == out("Deleted   old.log", "1 file/folder deleted.")
    # A wildcard takes only the names it may match (short names included).
    done = launch(["-s:1", "*.tmp"])
    assert (done.returncode, done.stdout, done.stderr) == (0, out("0 files deleted."), b"")
    assert (outside / "victim.txt").read_bytes() == b"kept behind a link to a file"
    assert (outside / "outside" / "kept.txt").read_bytes() == b"kept behind a link to a folder"
    assert trash.original_paths() == [str(work_dir / "a" / "x.tmp"), str(work_dir / "old.log")]


def test_a_run_without_links_works(launch, work_dir, trash):
    make_scene(work_dir, {"cache/index.dat": b"i", "cache/pages/1.htm": b"1", "build.log": b"b",
                          "src/a.obj": b"a", "src/deep/b.obj": b"b", "notes.txt": b"n"})
    done = launch(["-d", "cache"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   cache", "1 file/folder deleted."), b"")
    done = launch(["-s", "*.obj"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   src\\a.obj", "Deleted   src\\deep\\b.obj", "2 files deleted."), b"")
    assert snapshot(work_dir) == {"build.log": b"b", "notes.txt": b"n", "src": DIR,
                                  "src/deep": DIR}
    by_name = {entry.name: entry for entry in trash.entries()}
    assert by_name["cache"].content == {"index.dat": b"i", "pages": DIR, "pages/1.htm": b"1"}
    assert by_name["b.obj"].original_path == str(work_dir / "src" / "deep" / "b.obj")


# --- arguments: Linux paths and options written with / ----------------------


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
    assert done.stdout.startswith(b" VARNEK.EXE   version 3.01  ")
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
        assert done.stderr.startswith(REFUSED + b"the files this run may move to the trash")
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


# --- the launcher's name test against Windows' own matching ------------------


def load_checker():
    spec = importlib.util.spec_from_file_location("launcher_check",
                                                  REPO_ROOT / "tools" / "launcher_check.py")
    module = importlib.util.module_from_spec(spec)
    sys.modules.setdefault("launcher_check", module)
    spec.loader.exec_module(module)
    return module


MATCH_NAMES = [
    "a.b.c.txt", "..x", "my file.html", "my_file.html", "abcdefghij", "x.y.z", ".bashrc",
    "a+b.txt", "long.name.", "README.markdown", "x.t", "report2024.docx", "page.html",
    "notes.txt.bak", "archive.tar.gz", "a", "b.c", "ab", "abc.de", "1234567890.12", "x.txtx",
    "data.json", "config.yaml", "Makefile", "main.c", "main.cpp", "test_1.py", "zz~1.txt",
    "sp ace.txt", "trail. ", "x.TXT", "UPPER.HTM", "semi;colon.txt", "eq=sign.htm", "[br].c",
    "a..b", "dots...", "mixed.Case.Ext", "verylongextension.abcdefg", "s.htmlx",
]
MATCH_PATTERNS = [
    "*.txt", "*.htm", "*.html", "*.c", "*.cp*", "*.?", "?.*", "a*", "*a*", "*1*", "???", "??",
    "*.t?t", "*.tx*", "m*.c", "*.gz", "*.tar", "*.doc", "*.jso", "*.ya*", "read*", "*.mar",
    "a.*", "p?ge.*", "x.t*", "*e.", "ab?", "*.j", "*.", "?*.?*", "trail*", "*.abc", "ver*",
    "*.a?c", "s*.htm", "[br]*", "*;*", "eq*", "a..*", "*...", "MIXED*", "*.CASE.*",
    # names without wildcards, in other cases and with trailing dots
    "README.MARKDOWN", "main.C", "x.t.", "trail", "ab.", "abc.de  ", "Makefile.",
]


def test_the_name_test_holds_for_every_entry_windows_matches(run_tool, work_dir):
    # Wine matches a pattern against the long name and a generated 8.3 short
    # name; the launcher's test may take more entries, never fewer.
    folder = work_dir / "names"
    folder.mkdir()
    for name in MATCH_NAMES:
        (folder / name).write_bytes(b"")
    result = run_tool("list_matches", [windows_path(folder), *MATCH_PATTERNS])
    found = {}
    for line in result.stdout.decode("ascii").replace("\r\n", "\n").splitlines():
        pattern, name = line.split("\t")
        found.setdefault(pattern, set()).add(name)
    assert found["*.txt"] >= {"a+b.txt", "x.txtx"}  # the short name reaches x.txtx
    checker = load_checker()
    missed = {}
    taken = 0
    for pattern in MATCH_PATTERNS:
        test = checker.name_matcher(pattern)
        mine = {name for name in MATCH_NAMES if test(name)}
        taken += len(mine)
        if found.get(pattern, set()) - mine:
            missed[pattern] = found[pattern] - mine
    assert missed == {}
    # Loose, but far from every entry for every pattern.
    assert taken < len(MATCH_NAMES) * len(MATCH_PATTERNS) // 2
