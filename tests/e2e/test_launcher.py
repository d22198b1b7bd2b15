"""The one pass: the program guards every item itself, and ./varnek only starts it.

Under Wine, deleting a symbolic link deletes what it points to, a link to a
file looks like that file to every Win32 call, a bind mount looks like a
plain folder, the trash may be missing or on another file system (and then
Wine's shell removes the item for good and reports success), and the
command line reaches the program through the locale's character set. The
program checks each item right before its own shell call and refuses it
(the run goes on); ./varnek builds, makes the prefix and replaces itself
with one start of Wine, changing only absolute Linux paths into Wine's
drive form when that form names the same object.

Every case runs both ways, directly under Wine and through ./varnek, on a
copy of its scene each, and must say the same and delete nothing that was
not named: every link test has victims outside what was named and checks
that they are still there, whole and not in the trash."""

import os
import shlex
import shutil
import subprocess
import tempfile
import threading
from pathlib import Path

import pytest

from helpers import (DIR, REPO_ROOT, Trash, banner_version, make_writable, merge_env, snapshot,
                     varnek_exe, windows_path)

RUNNER = REPO_ROOT / "varnek"

pytestmark = pytest.mark.skipif(varnek_exe() != REPO_ROOT / "build/default/varnek.exe",
                                reason="the launcher builds and runs build/default only")


def out(*lines: str) -> bytes:
    """What a pipe gets from ./varnek in a UTF-8 locale (-utf8): UTF-8, LF line ends."""
    return "".join(line + "\n" for line in lines).encode("utf-8")


def utf8_locale(env) -> bool:
    name = env.get("LC_ALL") or env.get("LC_CTYPE") or env.get("LANG") or ""
    return name.lower().replace("-", "").split("@")[0].endswith(".utf8")


def as_the_launcher_passes(args, env):
    """The arguments as ./varnek hands them on when its streams are pipes: -utf8 at the end
    of the options in a UTF-8 locale."""
    if not utf8_locale(env):
        return list(args)
    args = list(args)
    at = args.index(b"--") if b"--" in args else len(args)
    return args[:at] + [b"-utf8"] + args[at:]


@pytest.fixture
def launch(test_env, work_dir):
    """launch(args, cwd=work_dir, env=None, stdin=DEVNULL) -> CompletedProcess of ./varnek.
    Arguments may be bytes."""

    def start(args, cwd=None, env=None, timeout=120, stdin=subprocess.DEVNULL, input=None):
        argv = [os.fsencode(str(RUNNER))] + [arg if isinstance(arg, bytes) else os.fsencode(str(arg))
                                             for arg in args]
        return subprocess.run(argv, cwd=cwd if cwd is not None else work_dir,
                              env=merge_env(test_env, env), input=input,
                              stdin=None if input is not None else stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    return start


@pytest.fixture
def direct(test_env, work_dir):
    """direct(args, cwd=work_dir, env=None) -> CompletedProcess of `wine varnek.exe ARGS`,
    the program started without the launcher, with the -utf8 that the launcher adds for
    pipes in a UTF-8 locale. Arguments may be bytes."""

    def start(args, cwd=None, env=None, timeout=120, input=None):
        merged = merge_env(test_env, env)
        argv = [b"wine", os.fsencode(str(varnek_exe()))] + as_the_launcher_passes(
            [arg if isinstance(arg, bytes) else os.fsencode(str(arg)) for arg in args], merged)
        done = subprocess.run(argv, cwd=cwd if cwd is not None else work_dir,
                              env=merged, input=input,
                              stdin=None if input is not None else subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        assert done.returncode in (0, 1, 2, 3), done
        assert done.returncode != 1 or done.stdout or done.stderr, "Wine did not start it"
        return done

    return start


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


def make_victims(root: Path) -> None:
    (root / "outside" / "deep").mkdir(parents=True)
    (root / "outside" / "kept.txt").write_bytes(b"kept behind a link to a folder")
    (root / "outside" / "deep" / "more.txt").write_bytes(b"more")
    (root / "victim.txt").write_bytes(b"kept behind a link to a file")


def victims_whole(root: Path, trash: Trash) -> None:
    assert snapshot(root / "outside") == {"deep": DIR, "deep/more.txt": b"more",
                                          "kept.txt": b"kept behind a link to a folder"}
    assert (root / "victim.txt").read_bytes() == b"kept behind a link to a file"
    trashed = trash.original_paths()
    assert not any(path.startswith(str(root / "outside")) or path == str(root / "victim.txt")
                   for path in trashed), trashed


def new_way(tmp_path: Path, way: str):
    """The root of one way of a test ("through" or "direct"), made anew with the victims,
    and its empty work folder."""
    root = tmp_path / way
    if root.exists():
        make_writable(root)
        shutil.rmtree(root)
    work = root / "work"
    work.mkdir(parents=True)
    make_victims(root)
    return root, work


@pytest.fixture
def both(tmp_path, launch, direct):
    """both(made, args, env=None) runs the command line on two copies of a scene, through
    ./varnek and directly, each with victims beside its work folder and a trash of its own;
    checks the victims of both and that both said the same; gives the launcher's result and
    its work folder and trash."""

    def run_both(made, args, env=None, input=None):
        results = []
        for way, start in (("through", launch), ("direct", direct)):
            root, work = new_way(tmp_path, way)
            make_scene(work, made)
            trash = Trash(root / "xdg")
            done = start(args, cwd=work, env={"XDG_DATA_HOME": str(root / "xdg"), **(env or {})},
                         input=input)
            victims_whole(root, trash)
            results.append((done, work, trash))
        (through, work, trash), (straight, _, _) = results
        assert (through.returncode, through.stdout, through.stderr) == (
            straight.returncode, straight.stdout, straight.stderr)
        return through, work, trash

    return run_both


# --- links: the program refuses each item that would reach one -----------------

# What is made in the work folder (name -> link target, or bytes for a file),
# the arguments, and the lines the run prints.
LINK_CASES = {
    "folder link named with -d -u": (
        {"top/link": "../../outside", "top/a.txt": b"a"}, ["-d", "-u", "top\\link"],
        ["top\\link - Access denied", "0 files/folders deleted."]),
    "folder link found by -d -s": (
        {"top/link": "../../outside"}, ["-d", "-s", "top\\*"],
        ["top\\link - Access denied", "0 files/folders deleted."]),
    "link to .. with -d -u": (
        {"top/up": "..", "top/a.txt": b"a", "sibling.txt": b"s"}, ["-d", "-u", "top\\up"],
        ["top\\up - Access denied", "0 files/folders deleted."]),
    "folder that holds a folder link": (
        {"build/obj/out.o": b"o", "build/ld": "../../outside"}, ["-d", "-u", "build"],
        ["build - Access denied", "0 files/folders deleted."]),
    "file link found by -s, the rest goes": (
        {"a/linkfile.tmp": "../../victim.txt", "a/x.tmp": b"x"}, ["-s", "*.tmp"],
        ["a\\linkfile.tmp - Access denied", "Deleted   a\\x.tmp", "1 file deleted."]),
    "file link deep below -s": (
        {"a/b/c/d/linkfile.tmp": "../../../../../victim.txt", "x.tmp": b"x"},
        ["-s", "-u", "*.tmp"],
        ["Deleted   x.tmp", "a\\b\\c\\d\\linkfile.tmp - Access denied", "1 file deleted."]),
    "file link inside a folder taken with -d": (
        {"build/obj/out.o": b"o", "build/inner/lf": "../../../victim.txt", "keep.o": b"k"},
        ["-d", "-u", "build", "keep.o"],
        ["build - Access denied", "Deleted   keep.o", "1 file/folder deleted."]),
    "file link named directly": (
        {"lf.txt": "../victim.txt", "plain.txt": b"p"}, ["lf.txt", "plain.txt"],
        ["lf.txt - Access denied", "Deleted   plain.txt", "1 file deleted."]),
    "file link matched by a wildcard": (
        {"lf.txt": "../victim.txt", "plain.txt": b"p"}, ["-u", "*.txt"],
        ["lf.txt - Access denied", "Deleted   plain.txt", "1 file deleted."]),
    "file link named in another case": (
        {"Top/LF.txt": "../../victim.txt"}, ["-u", "TOP\\lf.TXT"],
        ["Top\\LF.txt - Access denied", "0 files deleted."]),
    "option written with /": (
        {"top/lf": "../../victim.txt"}, ["/U", "top\\lf"],
        ["top\\lf - Access denied", "0 files deleted."]),
    "path through . and ..": (
        {"top/lf": "../../victim.txt", "other/x": b"x"}, ["-u", ".\\other\\..\\top\\lf"],
        [".\\other\\..\\top\\lf - Access denied", "0 files deleted."]),
    "mixed separators": (
        {"sub/lf.txt": "../../victim.txt"}, ["-u", "sub/lf.txt"],
        ["sub\\lf.txt - Access denied", "0 files deleted."]),
}


@pytest.mark.parametrize("made, args, printed", LINK_CASES.values(), ids=LINK_CASES.keys())
def test_a_reachable_link_is_refused_and_the_run_goes_on(both, made, args, printed):
    done, work, trash = both(made, args)
    assert (done.returncode, done.stdout.decode("utf-8").splitlines(), done.stderr) == (
        0, printed, b"")
    for name, value in made.items():
        if not isinstance(value, bytes):
            assert os.path.islink(work / name), name


def test_the_plan_names_the_reason_of_each_refusal(launch, work_dir, tmp_path):
    make_victims(tmp_path)
    make_scene(work_dir, {"lf.txt": "../victim.txt", "dl": "../outside",
                          "box/inner/lf": "../../../victim.txt", "a.txt": b"a"})
    done = launch(["-d", "-u", "-l:../plan.txt", "*"])
    assert done.returncode == 0, done
    records = sorted(line.split("\t")[:2] + [line.split("\t")[2].rsplit("\\", 1)[-1]]
                     for line in (tmp_path / "plan.txt").read_text().splitlines()
                     if line.startswith(("item\t", "refused\t")))
    assert records == [["item", "file", "a.txt"], ["refused", "holds-link", "box"],
                       ["refused", "link", "dl"], ["refused", "link", "lf.txt"]], records
    victims_whole(tmp_path, Trash(tmp_path / "no-trash"))


def unix_spelling(path: Path) -> str:
    return "\\\\?\\unix" + str(path).replace("/", "\\")


# Spellings of a path that only the program reads, each of a link to a file.
SPELLINGS = {
    "unix namespace": lambda work: unix_spelling(work / "lf.txt"),
    "device namespace unix": lambda work: "\\\\.\\unix" + str(work / "lf.txt").replace("/", "\\"),
    "long path with a slash": lambda work: "\\\\?/" + windows_path(work) + "\\lf.txt",
    "long drive path": lambda work: "\\\\?\\" + windows_path(work) + "\\lf.txt",
}


@pytest.mark.parametrize("case", SPELLINGS.keys())
def test_a_link_behind_an_odd_spelling_is_refused(launch, direct, tmp_path, case):
    for way, start in (("through", launch), ("direct", direct)):
        root, work = new_way(tmp_path, way)
        make_scene(work, {"lf.txt": "../victim.txt"})
        done = start(["-u", SPELLINGS[case](work)], cwd=work,
                     env={"XDG_DATA_HOME": str(root / "xdg")})
        assert done.returncode == 0 and b" - Access denied\n" in done.stdout, done
        assert os.path.islink(work / "lf.txt")
        victims_whole(root, Trash(root / "xdg"))


@pytest.mark.parametrize("encoding, line_end", [("ansi", b"\n"), ("utf-16", b"\r\n"),
                                                ("utf-8", b"\r\n")])
def test_a_link_in_a_list_file_line_is_refused(both, encoding, line_end):
    text = b"a.txt" + line_end + line_end + b'"sub\\lf.txt"' + line_end
    if encoding == "utf-16":
        text = b"\xff\xfe" + text.decode("ascii").encode("utf-16-le")
    elif encoding == "utf-8":
        text = b"\xef\xbb\xbf" + text
    made = {"sub/lf.txt": "../../victim.txt", "a.txt": b"a", "list.txt": text}
    done, work, trash = both(made, ["@list.txt"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   a.txt", "sub\\lf.txt - Access denied", "1 file deleted."), b"")
    assert os.path.islink(work / "sub" / "lf.txt")


def test_a_ctrl_z_in_a_list_line_never_names_a_link(both):
    # The line report<1A>.old is refused; it must never become "report",
    # which is a link here.
    made = {"report": "../victim.txt", "a.txt": b"a", "list.txt": b"report\x1a.old\r\na.txt\r\n"}
    done, work, trash = both(made, ["-u", "@list.txt"])
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr == b'List File error. - "list.txt" (1)\n'
    assert (work / "a.txt").read_bytes() == b"a"


def test_a_link_named_in_a_narrow_locale_is_refused(launch, direct, tmp_path):
    # Under LANG=C Wine strips the high bit of Unix names: \xe9t\xe9.txt
    # lists as iti.txt, and iti.txt would reach it. The program refuses it.
    for way, start in (("through", launch), ("direct", direct)):
        root, work = new_way(tmp_path, way)
        os.symlink("../victim.txt", os.path.join(os.fsencode(work), b"\xe9t\xe9.txt"))
        (work / "plain.txt").write_bytes(b"p")
        done = start(["-u", "*.txt"], cwd=work,
                     env={"LC_ALL": "C", "LANG": "C", "XDG_DATA_HOME": str(root / "xdg")})
        assert done.returncode == 0, done
        assert b"Deleted   plain.txt\r\n" in done.stdout and b" - Access denied\r\n" in done.stdout
        assert os.path.islink(os.path.join(os.fsencode(work), b"\xe9t\xe9.txt"))
        victims_whole(root, Trash(root / "xdg"))


def test_a_folder_that_gets_a_link_while_it_is_deleted_for_good_never_reaches_it(
        direct, launch, tmp_path):
    # Another process keeps adding links to the victims into the folder
    # while the program deletes it with -d -u. Whatever the moment, the
    # shell must never follow one: the victims stay whole in every round.
    make_victims(tmp_path)
    for round_number in range(6):
        start = direct if round_number % 2 == 0 else launch
        box = tmp_path / f"box{round_number}"
        (box / "d").mkdir(parents=True)
        for i in range(400):
            (box / "d" / f"f{i}").write_bytes(b"f")
        stop = threading.Event()
        made = []

        def add_links():
            n = 0
            while not stop.is_set() and n < 100000:
                for target, name in (("../../outside", "dl"), ("../../victim.txt", "lf")):
                    try:
                        os.symlink(target, box / "d" / f"{name}{n}")
                        made.append(n)
                    except OSError:
                        pass
                n += 1

        adder = threading.Thread(target=add_links)
        adder.start()
        try:
            done = start(["-d", "-u", "-n", box.name], cwd=tmp_path,
                         env={"XDG_DATA_HOME": str(tmp_path / "xdg")})
        finally:
            stop.set()
            adder.join()
        assert done.returncode == 0, done
        victims_whole(tmp_path, Trash(tmp_path / "xdg"))
        # The folder went, or was refused whole and kept its files.
        if box.exists():
            assert len([name for name in os.listdir(box / "d") if name.startswith("f")]) == 400
    assert not [name for name in os.listdir(tmp_path) if name.startswith(".varnek-")]


# --- names from standard input and pipes reach the program ---------------------


def test_a_list_on_standard_input_is_read_once(launch, work_dir, tmp_path):
    make_scene(work_dir, {"a.o": b"a", "sub/b.o": b"b", "keep.c": b"c"})
    names = subprocess.run(["find", ".", "-name", "*.o"], cwd=work_dir, check=True,
                           stdout=subprocess.PIPE).stdout
    done = launch(["-l", "@/dev/stdin"], input=names)
    assert done.returncode == 0 and done.stderr == b"", done
    assert sorted(done.stdout.decode().splitlines()[:-1]) == [
        "Selected  .\\a.o", "Selected  .\\sub\\b.o"]
    done = launch(["@/dev/stdin"], input=names)
    assert (done.returncode, done.stderr) == (0, b""), done
    assert sorted(os.listdir(work_dir)) == ["keep.c", "sub"]
    assert os.listdir(work_dir / "sub") == []


def test_a_list_from_a_fifo_is_read_once(launch, work_dir):
    make_scene(work_dir, {"a.txt": b"a", "keepdir/k.txt": b"k", "small.txt": b"s"})
    os.mkfifo(work_dir / "names")

    def feed():
        with open(work_dir / "names", "wb") as fifo:
            fifo.write(b"small.txt\n")

    writer = threading.Thread(target=feed)
    writer.start()
    done = launch(["-u", "@names"])
    writer.join()
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   small.txt", "1 file deleted."), b"")
    assert snapshot(work_dir / "keepdir") == {"k.txt": b"k"}
    assert (work_dir / "a.txt").read_bytes() == b"a"


# --- the command line, as Wine read it ----------------------------------------

# Bytes that Wine reads as other characters: under LANG=C the high bit goes
# (0xAA "*", 0xDC "\", 0xAF "/", 0xBF "?", 0xAD "-"), under UTF-8 a stray byte
# becomes U+FFFD. The run is refused before any item.
ARGUMENT_CASES = {
    "star": ({"LC_ALL": "C", "LANG": "C"}, [b"\xaa.txt"], 1),
    "backslash": ({"LC_ALL": "C", "LANG": "C"}, [b"..\xdcup.txt"], 1),
    "slash": ({"LC_ALL": "C", "LANG": "C"}, [b"sub\xafv.txt"], 1),
    "question mark": ({"LC_ALL": "C", "LANG": "C"}, [b"x\xbf.txt"], 1),
    "dash u": ({"LC_ALL": "C", "LANG": "C"}, [b"\xadu", b"keep.txt"], 1),
    "stray byte in UTF-8": ({}, [b"keep.txt", b"\xff.txt"], 2),
}


@pytest.mark.parametrize("env, args, position", ARGUMENT_CASES.values(),
                         ids=ARGUMENT_CASES.keys())
def test_an_argument_that_wine_read_as_other_text_refuses_the_run(both, env, args, position):
    made = {"keep.txt": b"keep", "a.txt": b"a", "up.txt": b"up", "sub/v.txt": b"v",
            "xy.txt": b"xy", "\ufffd.txt": b"replacement"}
    done, work, trash = both(made, args, env=env)
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr == (f"Argument {position} is not text in the character set of the locale, "
                           "and Wine reads it as other characters: nothing was deleted. Run under "
                           "a UTF-8 locale.\r\n").encode()
    assert snapshot(work) == {name: data for name, data in made.items() if "/" not in name} | {
        "sub": DIR, "sub/v.txt": b"v"}
    assert trash.is_empty()
    assert (work.parent / "up.txt").exists() is False


def test_text_in_the_locale_passes(both):
    done, work, trash = both({"café.txt": b"c", "cafe.txt": b"keep"}, ["café.txt"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   café.txt", "1 file deleted."), b"")
    assert snapshot(work) == {"cafe.txt": b"keep"}


# --- harmless runs, previews, undo, the user's plan ----------------------------


def test_harmless_runs_beside_links_work(both):
    made = {"é.txt": b"e", "elsewhere/lf.txt": "../../victim.txt", "deep/x.txt": b"x",
            "dl": "../outside"}
    done, work, trash = both(made, ["é.txt"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   é.txt", "1 file deleted."), b"")
    done, work, trash = both(made, ["-s:2147483647", "x.txt"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   deep\\x.txt", "1 file deleted."), b"")


def test_a_preview_lists_once_and_makes_no_trash(launch, work_dir, tmp_path):
    make_victims(tmp_path)
    make_scene(work_dir, {"a.txt": b"a", "lf.txt": "../victim.txt", "dl": "../outside"})
    data_home = tmp_path / "fresh" / "data"
    done = launch(["-l", "-d", "*"], env={"XDG_DATA_HOME": str(data_home)})
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == out("Selected  a.txt", "dl - Access denied", "lf.txt - Access denied",
                              "1 file/folder selected.")
    assert not (tmp_path / "fresh").exists()
    assert os.path.islink(work_dir / "lf.txt")
    victims_whole(tmp_path, Trash(data_home))


def test_an_undo_runs_through_the_launcher(launch, work_dir, tmp_path, trash, records):
    make_victims(tmp_path)
    make_scene(work_dir, {"a.txt": b"a", "lf.txt": "../victim.txt"})
    assert launch(["a.txt"]).returncode == 0
    assert not (work_dir / "a.txt").exists()
    done = launch(["-undo"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Restored  a.txt", "1 file restored."), b"")
    assert (work_dir / "a.txt").read_bytes() == b"a" and trash.is_empty()
    assert os.path.islink(work_dir / "lf.txt")


def test_a_users_own_plan_file_is_written(launch, work_dir):
    make_scene(work_dir, {"a.txt": b"a"})
    done = launch(["-l:mine.txt", "a.txt"])
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Selected  a.txt", "1 file selected."), b"")
    lines = (work_dir / "mine.txt").read_bytes().decode().splitlines()
    assert lines[1] == "preview\tno" and lines[-1] == "end\t1"
    assert (work_dir / "a.txt").exists()


# --- command lines both ways ----------------------------------------------------

# The scene: a link to a file, a link to a folder, a folder that holds a link
# to a file, and plain files.
SCENE = {"lf.txt": "../victim.txt", "dl": "../outside", "box/inner/lf2": "../../../victim.txt",
         "box/plain.o": b"o", "a.txt": b"a", "sub/b.txt": b"b"}

COMMAND_LINES = [
    ["-u", "*"], ["-d", "-u", "*"], ["-s", "-u", "*.txt"], ["/u", "*.txt"], ["-U", "LF.TXT"],
    ["\uff0du", "*"], ["\u2212d", "-u", "box"], ["-d", "-u", "box"], ["-d", "-u", "-s", "inner"],
    ["-u", "lf.txt\\."], ["-u", ".\\sub/..\\lf.txt"], ["-d", "-u", "dl\\."],
    ["-u", "LF~1.TXT"], ["-u", "lf.tx?"], ["-u", "-s:1", "lf*"], ["-u", "-h", "-r", "*.*"],
    ["-d", "-u", "-n", "*"], ["-u", "-z", "a.txt", "lf.txt"], ["-u", "-max:1000", "*.txt"],
    ["-u", "-before:2dayslater", "*"], ["-u", "-x", "*"], ["-l", "-u", "*"], ["-d", "*"],
    ["-s", "*.txt"], ["-before:0secondslater", "-s", "*"],
]


@pytest.mark.parametrize("args", COMMAND_LINES, ids=[" ".join(args) for args in COMMAND_LINES])
def test_no_command_line_reaches_a_link_either_way(both, args):
    done, work, trash = both(SCENE, args)
    assert os.path.islink(work / "lf.txt") and os.path.islink(work / "dl")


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


def test_a_missing_absolute_path_matches_nothing_beside_one_that_exists(launch, work_dir, trash):
    make_scene(work_dir, {"a.log": b"a"})
    done = launch(["-e", f"{work_dir}/a.log", f"{work_dir}/nonexist.log",
                   f"{work_dir}/no/such/folder.log"])
    assert (done.returncode, done.stderr) == (3, b""), done
    assert done.stdout == out(f"Deleted   {windows_path(work_dir / 'a.log')}", "1 file deleted.")


# Linux paths whose Windows reading would name another object, each with the
# scene that shows it; the run is refused before Wine starts, and nothing goes.
DRIVE_FORM_REFUSALS = {
    "backslash in a name": ("a\\b", "holds a character that Windows reads as a separator"),
    "dot-dot through a link": ("lnk/../x", "'..' in a Linux path"),
    "dot part": ("./x", "'.' in a Linux path"),
    "trailing dot": ("x.", "ends in a dot or a space"),
    "trailing space": ("x ", "ends in a dot or a space"),
    "star that is a name": ("a*", "Windows would read the name as a wildcard"),
    "question mark that is a name": ("x?", "Windows would read the name as a wildcard"),
    "colon": ("z:victim", "holds a character that Windows reads as a separator"),
    "missing name in another case": ("README", "differs only in case"),
    "missing short name": ("OTHERF~1", "short name of another entry"),
    "wildcard in a folder part": ("o*/x", "wildcards stand only in the last part"),
}


@pytest.mark.parametrize("name, why", DRIVE_FORM_REFUSALS.values(),
                         ids=DRIVE_FORM_REFUSALS.keys())
def test_a_linux_path_that_windows_reads_otherwise_is_refused(launch, work_dir, trash, name,
                                                             why):
    df = work_dir / "df"
    make_scene(df, {"a/b": b"a/b", "x": b"x", "other/x": b"other/x", "a*": b"star",
                    "x?": b"question", "readme": b"readme", "otherfile.txt": b"long",
                    "z:victim": b"z"})
    link(df / "lnk", "other")
    before = snapshot(df)
    done = launch(["-u", f"{df}/{name}"])
    assert (done.returncode, done.stdout) == (1, b""), done
    assert done.stderr.startswith(f"varnek: {df}/{name}: ".encode())
    assert why.encode() in done.stderr and done.stderr.endswith(b"; nothing was deleted\n")
    assert done.stderr.count(b"\n") == 1
    assert snapshot(df) == before
    assert trash.is_empty()


def test_a_mistyped_slash_option_is_never_taken_for_a_path(launch, work_dir, trash):
    make_scene(work_dir, {"a.log": b"a"})
    done = launch(["/before:2000-13-01", "*.log"])
    assert done.returncode == 1 and done.stdout == b""
    # A date that is no date stops the run before the output is set up.
    assert done.stderr.startswith(b"Invalid parameter.: /before:2000-13-01\r\n")
    done = launch(["/max:5K", "*.log"])
    assert (done.returncode, done.stdout, done.stderr) == (
        1, b"", b"Invalid parameter.: /max:5K\n")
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
    assert (done.returncode, done.stdout, done.stderr) == (1, b"", b"Invalid parameter.: /s:x\n")


@pytest.fixture
def shm_folder():
    """A folder of this test on /dev/shm, a file system of its own."""
    if not os.path.isdir("/dev/shm"):
        pytest.skip("no /dev/shm here")
    folder = Path(tempfile.mkdtemp(prefix="varnek-e2e-", dir="/dev/shm"))
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def test_a_slash_path_whose_second_letter_is_an_option_letter_is_a_path(launch, work_dir,
                                                                        shm_folder, trash):
    # /dev/... begins like /d, but only /d alone is the option.
    (shm_folder / "a.txt").write_bytes(b"a")
    (shm_folder / "b.txt").write_bytes(b"b")
    done = launch(["-u", f"{shm_folder}/a.txt", f"{shm_folder}/b.txt"])
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == out(f"Deleted   {windows_path(shm_folder / 'a.txt')}",
                              f"Deleted   {windows_path(shm_folder / 'b.txt')}",
                              "2 files deleted.")
    assert os.listdir(shm_folder) == []


# --- the trash -----------------------------------------------------------------


def test_a_missing_trash_is_made_first(launch, direct, tmp_path):
    # The data folder that XDG_DATA_HOME names does not exist: Wine would
    # remove the file for good. The program makes the trash first; a
    # preview and a run for good make none.
    for way, start in (("through", launch), ("direct", direct)):
        root, work = new_way(tmp_path, way)
        (work / "a.txt").write_bytes(b"a")
        (work / "b.txt").write_bytes(b"b")
        env = {"XDG_DATA_HOME": str(root / "missing" / "data")}
        done = start(["-l", "a.txt"], cwd=work, env=env)
        assert (done.returncode, done.stdout) == (0, out("Selected  a.txt", "1 file selected."))
        done = start(["-u", "b.txt"], cwd=work, env=env)
        assert (done.returncode, done.stdout) == (0, out("Deleted   b.txt", "1 file deleted."))
        assert not (root / "missing").exists()
        done = start(["a.txt"], cwd=work, env=env)
        assert (done.returncode, done.stdout, done.stderr) == (
            0, out("Deleted   a.txt", "1 file deleted."), b""), (way, done)
        trash = Trash(root / "missing" / "data")
        assert [(entry.original_path, entry.content) for entry in trash.entries()] == [
            (str(work / "a.txt"), b"a")]
        victims_whole(root, trash)


def test_a_relative_data_folder_counts_as_none(both, tmp_path):
    # Wine's shell takes XDG_DATA_HOME only when it is absolute, else
    # $HOME/.local/share; the trash is made there, never in ./xdgrel.
    made = {"j.txt": b"j"}
    home = tmp_path / "home"
    done, work, trash = both(made, ["j.txt"], env={"XDG_DATA_HOME": "xdgrel", "HOME": str(home)})
    assert (done.returncode, done.stdout, done.stderr) == (
        0, out("Deleted   j.txt", "1 file deleted."), b"")
    assert not (work / "xdgrel").exists()
    # Both runs used the one home: two items of their own paths.
    assert sorted(entry.content for entry in Trash(home / ".local" / "share").entries()) == [
        b"j", b"j"]


TRASH_STOP = ("The Recycle Bin cannot be made or written, and Wine would then delete for good: "
              "these items were not deleted (-u deletes for good).\n")


def test_a_trash_that_cannot_be_made_refuses_its_items(both, tmp_path):
    (tmp_path / "blocked").write_bytes(b"a file where the data folder should be")
    made = {"a.txt": b"a", "b.txt": b"b"}
    done, work, trash = both(made, ["a.txt", "b.txt"],
                             env={"XDG_DATA_HOME": str(tmp_path / "blocked")})
    assert (done.returncode, done.stdout) == (
        0, out("a.txt - Access denied", "b.txt - Access denied", "0 files deleted."))
    assert done.stderr == f"{tmp_path}/blocked/Trash: {TRASH_STOP}".encode()
    assert snapshot(work) == made
    done, work, trash = both(made, ["-e", "-l:plan.txt", "a.txt"],
                             env={"XDG_DATA_HOME": str(tmp_path / "blocked")})
    assert done.returncode == 2
    assert "refused\ttrash-missing\t" in (work / "plan.txt").read_text()


def test_items_are_not_recycled_across_file_systems(both, shm_folder):
    data_home = shm_folder / "data"
    made = {"cache/index.dat": b"i", "cache/pages/1.htm": b"1", "old.log": b"o"}
    for args, printed in (
            (["-d", "cache"], ["cache - Access denied", "0 files/folders deleted."]),
            (["old.log"], ["old.log - Access denied", "0 files deleted."]),
            (["-d", "-s", "pages"], ["cache\\pages - Access denied", "0 files/folders deleted."])):
        done, work, trash = both(made, args, env={"XDG_DATA_HOME": str(data_home)})
        assert (done.returncode, done.stdout.decode().splitlines()) == (0, printed), done
        assert done.stderr.startswith(f"{data_home}/Trash: The Recycle Bin is on another file "
                                      "system".encode()) and done.stderr.count(b"\n") == 1
        assert b"-u deletes for good" in done.stderr
        assert snapshot(work) == {"cache": DIR, "cache/index.dat": b"i", "cache/pages": DIR,
                                  "cache/pages/1.htm": b"1", "old.log": b"o"}
        assert Trash(data_home).is_empty()
    done, work, trash = both(made, ["-d", "-u", "cache"], env={"XDG_DATA_HOME": str(data_home)})
    assert (done.returncode, done.stdout) == (0, out("Deleted   cache", "1 file/folder deleted."))
    assert not (work / "cache").exists()


def _mount(*args) -> None:
    done = subprocess.run(["mount", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        pytest.skip("cannot mount here: " + done.stdout.decode(errors="replace"))


@pytest.fixture
def bind_mount(tmp_path):
    """A folder of the same file system as the work folder, mounted a
    second time (a bind mount): renaming across it fails as across file
    systems. Skips where mounting is not allowed."""
    source = tmp_path / "bind-source"
    target = tmp_path / "bind"
    source.mkdir()
    target.mkdir()
    _mount("--bind", str(source), str(target))
    yield target
    subprocess.run(["umount", str(target)], check=True)


def test_items_are_not_recycled_to_another_mount_of_the_same_file_system(
        both, bind_mount, tmp_path):
    data_home = bind_mount / "data"
    made = {"cache/index.dat": b"i", "old.log": b"o"}
    assert os.stat(bind_mount).st_dev == os.stat(tmp_path).st_dev
    done, work, trash = both(made, ["-d", "cache", "old.log"],
                             env={"XDG_DATA_HOME": str(data_home)})
    assert (done.returncode, done.stdout) == (
        0, out("cache - Access denied", "old.log - Access denied", "0 files/folders deleted."))
    assert snapshot(work) == {"cache": DIR, "cache/index.dat": b"i", "old.log": b"o"}
    assert Trash(data_home).is_empty()


@pytest.fixture
def small_file_system(tmp_path):
    """A tmpfs of 256 KiB of this test's own, unmounted afterwards."""
    target = tmp_path / "small"
    target.mkdir()
    _mount("-t", "tmpfs", "-o", "size=256k", "tmpfs", str(target))
    yield target
    subprocess.run(["umount", str(target)], check=True)


def test_a_full_trash_refuses_what_it_has_no_room_for(launch, direct, small_file_system):
    # The trash and the files on one small file system, filled up but for
    # a little room: each item needs a block for its record in info/, and
    # Wine removes for good an item whose record it cannot write.
    work = small_file_system / "work"
    work.mkdir()
    data_home = small_file_system / "data"
    (data_home / "Trash" / "files").mkdir(parents=True)
    (data_home / "Trash" / "info").mkdir()
    for i in range(6):
        (work / f"f{i}.txt").write_bytes(b"f")
    info = os.statvfs(small_file_system)
    filler = small_file_system / "filler"
    with open(filler, "wb") as handle:
        try:
            handle.write(b"\0" * (info.f_bavail * info.f_frsize - 3 * 4096))
        except OSError:
            pass
    free = os.statvfs(small_file_system).f_bavail * os.statvfs(small_file_system).f_frsize
    fits = free // 4096
    assert 0 < fits < 6
    done = direct(["-e", "-l:" + str(small_file_system / "plan.txt"), "*.txt"], cwd=work,
                  env={"XDG_DATA_HOME": str(data_home)})
    assert done.returncode == 2, done
    words = [line.split("\t")[:2] for line in
             (small_file_system / "plan.txt").read_text().splitlines()
             if line.startswith(("item", "refused"))]
    os.unlink(small_file_system / "plan.txt")
    # The preview counts the room as the real run does, a block an item.
    assert words == [["item", "file"]] * fits + [["refused", "trash-full"]] * (6 - fits), words
    done = launch(["-e", "*.txt"], cwd=work, env={"XDG_DATA_HOME": str(data_home)})
    assert done.returncode == 2, done
    lines = done.stdout.decode().splitlines()
    gone = [line for line in lines if line.startswith("Deleted   ")]
    refused = [line for line in lines if line.endswith(" - Access denied")]
    assert len(refused) >= 1 and len(gone) + len(refused) == 6
    assert b"The Recycle Bin has no room left" in done.stderr
    # What went is in the trash with its record; what was refused is in place.
    trash = Trash(data_home)
    assert sorted(entry.original_path for entry in trash.entries()) == sorted(
        str(work / line[len("Deleted   "):]) for line in gone)
    for line in refused:
        assert (work / line[:-len(" - Access denied")]).read_bytes() == b"f"


def test_a_folder_that_holds_a_mount_point_is_refused(launch, direct, tmp_path):
    source = tmp_path / "bind-source"
    source.mkdir()
    (source / "mounted.txt").write_bytes(b"mounted")
    for way, start in (("through", launch), ("direct", direct)):
        root, work = new_way(tmp_path, way)
        target = work / "box" / "mnt"
        target.mkdir(parents=True)
        _mount("--bind", str(source), str(target))
        try:
            done = start(["-d", "-u", "box"], cwd=work, env={"XDG_DATA_HOME": str(root / "xdg")})
        finally:
            subprocess.run(["umount", str(target)], check=True)
        assert (done.returncode, done.stdout, done.stderr) == (
            0, out("box - Access denied", "0 files/folders deleted."), b"")
        assert (source / "mounted.txt").read_bytes() == b"mounted"
        assert target.is_dir()
        victims_whole(root, Trash(root / "xdg"))


# --- exit statuses -----------------------------------------------------------


@pytest.mark.parametrize("args, status, stdout, stderr", [
    (["a.txt"], 0, out("Deleted   a.txt", "1 file deleted."), b""),
    (["nothing.here"], 0, out("0 files deleted."), b""),
    (["-x", "a.txt"], 1, b"", b"Invalid parameter.: -x\n"),
    (["-s"], 1, b"", b"File not specified.\n"),
    (["-d", "-min:1", "a.txt"], 1, b"", b"Conflicting Parameters.: -d\n"),
    (["@missing.txt", "-z"], 0, b"", b'List File error. - "missing.txt"\n'),
])
def test_exit_statuses_pass_through(both, args, status, stdout, stderr):
    done, work, trash = both({"a.txt": b"a"}, args)
    assert (done.returncode, done.stdout, done.stderr) == (status, stdout, stderr)


def test_a_command_line_too_long_for_windows_is_refused_with_a_pointer_to_standard_input(
        launch, work_dir):
    (work_dir / "a.txt").write_bytes(b"a")
    names = [f"name{i:05d}.txt" for i in range(2500)]
    done = launch(["a.txt", *names])
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr.startswith(b"varnek: the command line is ")
    assert b"@-" in done.stderr and b"nothing was deleted" in done.stderr
    assert (work_dir / "a.txt").read_bytes() == b"a"


def test_a_fresh_data_folder_holds_only_the_trash_afterwards(launch, work_dir, tmp_path):
    # Wine's menu builder runs when a prefix's server starts, and writes menu
    # entries and file types of the prefix into the data folder; ./varnek
    # turns it off. So this takes a prefix of its own, made by ./varnek, whose
    # server starts with the run.
    (work_dir / "a.txt").write_bytes(b"a")
    data_home = tmp_path / "fresh-data"
    # The tests' own Wine settings turn the menu builder off: not here.
    env = {"XDG_DATA_HOME": str(data_home), "WINEPREFIX": str(tmp_path / "prefix"),
           "WINEDLLOVERRIDES": None}
    try:
        done = launch(["a.txt"], env=env, timeout=300)
        subprocess.run(["wineserver", "-w"], env=merge_env(os.environ, env), timeout=120)
    finally:
        subprocess.run(["wineserver", "-k"], env=merge_env(os.environ, env), timeout=120)
    assert done.returncode == 0 and done.stdout == out("Deleted   a.txt", "1 file deleted."), done
    assert sorted(os.listdir(data_home)) == ["Trash"]
    assert [entry.content for entry in Trash(data_home).entries()] == [b"a"]


def test_a_command_line_that_windows_takes_goes_through_whole(launch, work_dir, tmp_path):
    # 2,400 names of a line just under the limit: nothing of it is spent on
    # the launcher's own arguments.
    names = [f"n{i:04d}.txt" for i in range(2400)]
    for name in names:
        (work_dir / name).write_bytes(b"n")
    (tmp_path / "victim.txt").write_bytes(b"victim")
    assert len(" ".join(names)) + len(str(varnek_exe())) < 32767
    done = launch(["-u", "-z", *names])
    assert (done.returncode, done.stderr) == (0, b""), done.stderr
    assert done.stdout.count(b"Deleted   ") == 2400
    assert os.listdir(work_dir) == []
    assert (tmp_path / "victim.txt").read_bytes() == b"victim"


def test_a_pipe_reads_the_names_line_by_line_in_a_utf8_locale(work_dir, test_env, tmp_path):
    # What a Linux user's loop sees: UTF-8 names, no CR, in a Japanese locale too.
    made = {"café.o": b"1", "Ωmega.o": b"2", "日記.o": b"3", "p1.o": b"4"}
    for name, data in made.items():
        (work_dir / name).write_bytes(data)
    (tmp_path / "victim.o").write_bytes(b"victim")
    for locale_name in ("C.UTF-8", "ja_JP.UTF-8"):
        script = f"{shlex.quote(str(RUNNER))} -l '*.o' | while IFS= read -r line; do " \
                 "printf '[%s]\\n' \"$line\"; done"
        done = subprocess.run(["bash", "-c", script], cwd=work_dir, capture_output=True,
                              env=merge_env(test_env, {"LC_ALL": locale_name}), timeout=120)
        assert done.returncode == 0 and done.stderr == b"", done
        assert sorted(done.stdout.decode("utf-8").splitlines()) == sorted(
            [f"[Selected  {name}]" for name in made] + ["[4 files selected.]"])
    assert snapshot(work_dir) == made
    assert (tmp_path / "victim.o").read_bytes() == b"victim"


def test_find_print0_reaches_the_program_through_the_launcher(launch, work_dir, tmp_path):
    # Names with spaces, a newline and letters beyond ASCII, from find -print0
    # through ./varnek -0 @-: each is the entry it names. The one with a
    # newline is no Windows name and is refused; read by lines it would have
    # named the victims "new" and "keep.c".
    made = {"with space.o": b"1", "café.o": b"2", "日記.o": b"3", "new\nkeep.c": b"4"}
    for name, data in made.items():
        (work_dir / name).write_bytes(data)
    (work_dir / "new").write_bytes(b"victim new")
    (work_dir / "keep.c").write_bytes(b"victim keep")
    (tmp_path / "outside.o").write_bytes(b"victim outside")
    names = subprocess.run(["find", ".", "-type", "f", "(", "-name", "*.o", "-o", "-name",
                            "new?keep.c", ")", "-print0"], cwd=work_dir, check=True,
                           stdout=subprocess.PIPE).stdout
    assert names.count(b"\0") == 4
    done = launch(["-u", "-0", "@-"], input=names)
    assert done.returncode == 0, done
    lines = done.stdout.decode("utf-8").splitlines()
    assert sorted(lines[:-1]) == sorted(["Deleted   .\\with space.o", "Deleted   .\\café.o",
                                         "Deleted   .\\日記.o", ".\\new?keep.c - Access denied"])
    assert lines[-1] == "3 files deleted."
    assert snapshot(work_dir) == {"new": b"victim new", "keep.c": b"victim keep",
                                  "new\nkeep.c": b"4"}
    assert (tmp_path / "outside.o").read_bytes() == b"victim outside"
