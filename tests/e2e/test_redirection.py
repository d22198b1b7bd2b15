"""Redirected output, whoever opened the target: a file opened the way each
shell opens it (append mode as a POSIX shell's '>>' or Python's "ab" give,
read-write at the end as cmd's '>>' gives, write-only at the end as many
programs pass a child's output, or new), both streams into one file or one
pipe, with and without -w, on earlier content of even and odd length. Each
result is compared byte for byte and decoded whole.

Also: every line reaches its target when it is written (standard error's
lines stay where they happened, a run that is killed has written the line of
every item it finished), and a write that fails (a full file system, a pipe
whose reader has gone) leaves every deletion done and makes the exit status
1; and the file that the program finds again for a POSIX shell's '>>' is its
own, never a file of another process with the same inode number and size on
another file system."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from helpers import merge_env

BOM = b"\xff\xfe"


def utf16(text: str) -> bytes:
    """TEXT as UTF-16 output: CR LF line ends, no BOM."""
    return text.replace("\n", "\r\n").encode("utf-16-le")


def code_page(text: str) -> bytes:
    """TEXT as code-page output (1252 under LC_ALL=C.UTF-8): CR LF line ends."""
    return text.replace("\n", "\r\n").encode("cp1252")


def open_target(path: Path, how: str) -> int:
    """A descriptor for PATH opened as a shell opens a redirection target."""
    if how == "append":
        # Python's open(path, "ab"): an O_APPEND descriptor, write-only,
        # positioned at the end.
        with open(path, "ab") as handle:
            return os.dup(handle.fileno())
    if how == "shell-append":
        # A POSIX shell's '>>': O_WRONLY | O_APPEND, its position still 0.
        return os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT)
    if how == "read-write-end":
        fd = os.open(path, os.O_RDWR | os.O_CREAT)
        os.lseek(fd, 0, os.SEEK_END)
        return fd
    if how == "write-only-end":
        fd = os.open(path, os.O_WRONLY | os.O_CREAT)
        os.lseek(fd, 0, os.SEEK_END)
        return fd
    if how == "new":
        return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    raise ValueError(how)


def start(varnek_exe, test_env, work_dir, args, **streams):
    return subprocess.Popen(["wine", str(varnek_exe), *args], cwd=work_dir,
                            env=merge_env(test_env, None), stdin=subprocess.DEVNULL,
                            start_new_session=True, **streams)


def finish(process, timeout=60):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        pytest.fail("the program did not end", pytrace=False)
    assert process.returncode in (0, 1), (process.returncode, out, err)
    return process.returncode, out or b"", err or b""


# The run of every case: two items deleted for good, with a list-file error
# on standard error between their lines.
ARGS = ["-u", "a.txt", "@missing.lst", "b.txt"]
OUT_LINES = ["Deleted   a.txt\n", "Deleted   b.txt\n", "2 files deleted.\n"]
ERR_LINE = 'List File error. - "missing.lst"\n'
BOTH_TEXT = OUT_LINES[0] + ERR_LINE + OUT_LINES[1] + OUT_LINES[2]
OUT_TEXT = "".join(OUT_LINES)

# Earlier content of the target: (bytes, what it is: "utf16", "code-page" or
# "empty"). The odd UTF-16 file ends in half a unit; the odd code-page one is
# a single letter.
BEFORE = {
    "utf16-even": (BOM + utf16("old\n"), "utf16"),
    "utf16-odd": (BOM + b"o\x00l", "utf16"),
    "bare-bom": (BOM, "utf16"),
    "code-page-even": (b"old\r\n", "code-page"),
    "code-page-odd": (b"o", "code-page"),
    "empty": (b"", "empty"),
}


def expected_file(before: bytes, kind: str, wide: bool, text: str) -> bytes:
    if kind == "utf16":
        # The dangling last byte of an odd file is replaced by U+FFFD.
        head = before[:-1] + b"\xfd\xff" if len(before) % 2 else before
        return head + utf16(text)
    if kind == "code-page":
        return before + code_page(text)
    return BOM + utf16(text) if wide else code_page(text)


def decoded(data: bytes, kind: str, wide: bool) -> str:
    if kind == "utf16" or (kind == "empty" and wide):
        assert data[:2] == BOM and len(data) % 2 == 0
        return data.decode("utf-16")
    return data.decode("cp1252")


@pytest.mark.parametrize("how", ["append", "shell-append", "read-write-end", "write-only-end"])
@pytest.mark.parametrize("before_name", list(BEFORE))
@pytest.mark.parametrize("wide", [False, True], ids=["code-page", "w"])
@pytest.mark.parametrize("both", [True, False], ids=["both-streams", "stdout-only"])
def test_appended_output_follows_the_content(varnek_exe, test_env, work_dir, tree, how,
                                             before_name, wide, both):
    before, kind = BEFORE[before_name]
    tree.make({"a.txt": b"a", "b.txt": b"b", "keep.txt": b"k"})
    target = work_dir.parent / "log.txt"
    target.write_bytes(before)
    fd = open_target(target, how)
    try:
        process = start(varnek_exe, test_env, work_dir, (["-w"] if wide else []) + ARGS,
                        stdout=fd, stderr=fd if both else subprocess.PIPE)
    finally:
        os.close(fd)
    status, _, err = finish(process)
    text = BOTH_TEXT if both else OUT_TEXT
    data = target.read_bytes()
    assert data == expected_file(before, kind, wide, text)
    assert decoded(data, kind, wide).endswith(text.replace("\n", "\r\n"))
    if not both:
        assert err == (BOM + utf16(ERR_LINE) if wide else code_page(ERR_LINE))
    assert status == 0
    assert tree.snapshot() == {"keep.txt": b"k"}


@pytest.mark.parametrize("wide", [False, True], ids=["code-page", "w"])
def test_both_streams_into_a_new_file(varnek_exe, test_env, work_dir, tree, wide):
    # cmd's "> f 2>&1": one handle for both streams, one byte-order mark.
    tree.make({"a.txt": b"a", "b.txt": b"b"})
    target = work_dir.parent / "out.txt"
    fd = open_target(target, "new")
    try:
        process = start(varnek_exe, test_env, work_dir, (["-w"] if wide else []) + ARGS,
                        stdout=fd, stderr=fd)
    finally:
        os.close(fd)
    status, _, _ = finish(process)
    data = target.read_bytes()
    assert data == (BOM + utf16(BOTH_TEXT) if wide else code_page(BOTH_TEXT))
    assert data.decode("utf-16" if wide else "cp1252") == BOTH_TEXT.replace("\n", "\r\n")
    assert status == 0


def test_both_streams_into_one_file_opened_twice(varnek_exe, test_env, work_dir, tree):
    # A POSIX shell's "> f 2> f" style: two descriptors of their own on one
    # file; the second stream to write finds text there and writes no mark.
    tree.make({"a.txt": b"a", "b.txt": b"b"})
    target = work_dir.parent / "out.txt"
    out_fd = open_target(target, "append")
    err_fd = open_target(target, "append")
    try:
        process = start(varnek_exe, test_env, work_dir, ["-w"] + ARGS, stdout=out_fd,
                        stderr=err_fd)
    finally:
        os.close(out_fd)
        os.close(err_fd)
    status, _, _ = finish(process)
    assert target.read_bytes() == BOM + utf16(BOTH_TEXT)
    assert status == 0


@pytest.mark.parametrize("wide", [False, True], ids=["code-page", "w"])
@pytest.mark.parametrize("names", [["a.txt"], ["a.txt", "bb.txt"]], ids=["odd", "even"])
def test_both_streams_into_one_pipe(varnek_exe, test_env, work_dir, tree, wide, names):
    # "2>&1 |": the lines in the order written, each UTF-16 unit whole, one
    # byte-order mark at the start. One name or two give texts of odd and
    # even byte length in code-page mode.
    tree.make({name: b"x" for name in names})
    args = (["-w"] if wide else []) + ["-u", "@missing.lst"] + names
    process = start(varnek_exe, test_env, work_dir, args, stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT)
    status, out, _ = finish(process)
    count = len(names)
    text = ERR_LINE + "".join("Deleted   %s\n" % name for name in names) + (
        "%d %s deleted.\n" % (count, "file" if count == 1 else "files"))
    assert out == (BOM + utf16(text) if wide else code_page(text))
    assert out.decode("utf-16" if wide else "cp1252") == text.replace("\n", "\r\n")
    assert status == 0
    assert tree.snapshot() == {}


def test_item_lines_reach_the_file_while_the_run_goes_on(varnek_exe, test_env, work_dir, tree,
                                                         trash):
    # The run is killed part way; every item that is gone from the folder
    # has its line in the file already, except at most the one it was busy
    # with (deleted, its line not yet written). A buffered output would hold
    # back the lines of hundreds of items.
    names = ["f%04d.txt" % i for i in range(1500)]
    tree.make({name: b"x" for name in names})
    target = work_dir.parent / "out.txt"
    fd = open_target(target, "new")
    try:
        process = start(varnek_exe, test_env, work_dir, ["*.txt"], stdout=fd,
                        stderr=subprocess.DEVNULL)
    finally:
        os.close(fd)
    deadline = time.monotonic() + 60
    while target.read_bytes().count(b"\n") < 50 and process.poll() is None:
        assert time.monotonic() < deadline, "no lines came"
        time.sleep(0.02)
    os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    left = set(tree.snapshot())
    gone = set(names) - left
    written = {line[len("Deleted   "):] for line in
               target.read_bytes().decode("cp1252").split("\r\n") if line.startswith("Deleted")}
    assert left, "the run ended before it was stopped; nothing was checked"
    assert len(gone - written) <= 1, sorted(gone - written)[:10]
    assert written <= gone


# --- failing writes ---------------------------------------------------------


@pytest.fixture
def full_file_system():
    """A small tmpfs of our own, filled up; unmounted afterwards."""
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root")
    folder = Path(tempfile.mkdtemp(prefix="varnek-full-"))
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(folder)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        folder.rmdir()
        pytest.skip("cannot mount a tmpfs: " + done.stdout.decode(errors="replace"))
    try:
        filler = os.open(folder / "filler", os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(filler, b"\0" * 512) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(filler)
        yield folder
    finally:
        subprocess.run(["umount", str(folder)], check=True)
        folder.rmdir()


@pytest.mark.parametrize("extra", [[], ["-w"]], ids=["code-page", "w"])
def test_full_file_system_keeps_deleting_and_fails(varnek_exe, test_env, work_dir, tree,
                                                   full_file_system, extra):
    victim = work_dir.parent / "victim.txt"
    victim.write_bytes(b"victim")
    tree.make({"f%03d.txt" % i: b"x" for i in range(40)})
    target = full_file_system / "out.txt"
    fd = open_target(target, "new")
    try:
        process = start(varnek_exe, test_env, work_dir, extra + ["-u", "*.txt"], stdout=fd,
                        stderr=subprocess.PIPE)
    finally:
        os.close(fd)
    status, _, _ = finish(process)
    assert status == 1
    assert tree.snapshot() == {}
    assert victim.read_bytes() == b"victim"


@pytest.mark.parametrize("stream", ["stdout", "stderr"])
def test_pipe_closed_early_keeps_deleting_and_fails(varnek_exe, test_env, work_dir, tree,
                                                    trash, stream):
    # The reader is gone before the program writes anything, as when "| head"
    # has ended.
    victim = work_dir.parent / "victim.txt"
    victim.write_bytes(b"victim")
    names = ["f%03d.txt" % i for i in range(40)]
    tree.make({name: b"x" for name in names})
    reader, writer = os.pipe()
    os.close(reader)
    streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    streams[stream] = writer
    args = ["*.txt"] if stream == "stdout" else ["@missing.lst", "*.txt"]
    try:
        process = start(varnek_exe, test_env, work_dir, args, **streams)
    finally:
        os.close(writer)
    status, _, _ = finish(process)
    assert status == 1
    assert tree.snapshot() == {}
    assert sorted(Path(p).name for p in trash.original_paths()) == names
    assert victim.read_bytes() == b"victim"


# --- the program's own file, not a twin of another process ------------------


def mount_tmpfs(folder: Path):
    """Mounts a small fresh tmpfs on FOLDER; skips the test when it cannot."""
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(folder)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        pytest.skip("cannot mount a tmpfs: " + done.stdout.decode(errors="replace"))


@pytest.fixture
def twin_of_another_process():
    """A factory of two files of equal inode number and size on two fresh
    tmpfs: twins(own, victim) writes OWN into the first file (on a tmpfs
    mounted here, for the program's output) and VICTIM into the second, on a
    tmpfs in a private mount namespace of its own, where another process
    keeps it open on its descriptor 1 (and 2), as the program keeps its
    output. It gives (own path, a function that reads the victim back
    through that process). Everything is ended and unmounted afterwards."""
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root")
    if shutil.which("unshare") is None:
        pytest.skip("unshare (util-linux) is not installed")
    own_dir = Path(tempfile.mkdtemp(prefix="varnek-own-"))
    victim_dir = Path(tempfile.mkdtemp(prefix="varnek-victim-"))
    holders = []
    mounted = []

    def twins(own: bytes, victim: bytes):
        assert len(own) == len(victim)
        mount_tmpfs(own_dir)
        mounted.append(own_dir)
        # The namespace is private (unshare -m), so the victim's tmpfs is
        # seen by its holder alone and goes away with it.
        script = ('mount -t tmpfs -o size=64k tmpfs "$1" && cat > "$1/victim.txt" && '
                  'exec sleep 600 >> "$1/victim.txt" 2>&1')
        holder = subprocess.Popen(["unshare", "-m", "sh", "-c", script, "sh", str(victim_dir)],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        holders.append(holder)
        holder.stdin.write(victim)
        holder.stdin.close()
        link = "/proc/%d/fd/1" % holder.pid
        deadline = time.monotonic() + 10
        while True:
            if holder.poll() is not None:
                pytest.skip("cannot mount a tmpfs in a private mount namespace (unshare -m)")
            try:
                if os.readlink(link).endswith("/victim.txt") and os.stat(link).st_size == len(victim):
                    break
            except OSError:
                pass
            assert time.monotonic() < deadline, "the victim's holder did not start"
            time.sleep(0.02)
        own_path = own_dir / "log.txt"
        own_path.write_bytes(own)
        own_stat, victim_stat = os.stat(own_path), os.stat(link)
        if own_stat.st_ino != victim_stat.st_ino:
            pytest.skip("two fresh tmpfs gave no equal inode numbers here (%d, %d)"
                        % (own_stat.st_ino, victim_stat.st_ino))
        assert own_stat.st_dev != victim_stat.st_dev

        def read_victim() -> bytes:
            assert holder.poll() is None
            with open(link, "rb") as handle:
                return handle.read()

        return own_path, read_victim

    try:
        yield twins
    finally:
        for holder in holders:
            holder.kill()
            holder.wait()
        for folder in mounted:
            subprocess.run(["umount", str(folder)], check=True)
        own_dir.rmdir()
        victim_dir.rmdir()


# (the program's file before the run, the victim's, the arguments' extra
# options, the program's file afterwards for OUT_TEXT). The victim has the
# same inode number and size on another file system; what the program's own
# file holds decides, and the victim keeps every byte.
TWIN_CASES = {
    # The victim would make it code page; the program's file holds UTF-16,
    # whose dangling byte is replaced in place.
    "own-utf16": (BOM + b"o\x00l", b"abcde", [], BOM + b"o\x00\xfd\xff" + utf16(OUT_TEXT)),
    "own-utf16-with-w": (BOM + b"o\x00l", b"abcde", ["-w"],
                         BOM + b"o\x00\xfd\xff" + utf16(OUT_TEXT)),
    # The victim holds odd UTF-16: taken for the program's file, it would get
    # FD FF over its last byte.
    "own-code-page": (b"old\r\n", BOM + b"o\x00l", [], b"old\r\n" + code_page(OUT_TEXT)),
    "own-code-page-with-w": (b"old\r\n", BOM + b"o\x00l", ["-w"],
                             b"old\r\n" + code_page(OUT_TEXT)),
}


@pytest.mark.parametrize("own, victim, extra, after", list(TWIN_CASES.values()),
                         ids=list(TWIN_CASES))
def test_appended_output_is_the_programs_own_file(varnek_exe, test_env, work_dir, tree,
                                                  twin_of_another_process, own, victim, extra,
                                                  after):
    own_path, read_victim = twin_of_another_process(own, victim)
    tree.make({"a.txt": b"a", "b.txt": b"b", "keep.txt": b"k"})
    fd = open_target(own_path, "shell-append")
    try:
        process = start(varnek_exe, test_env, work_dir, extra + ["-u", "a.txt", "b.txt"],
                        stdout=fd, stderr=subprocess.PIPE)
    finally:
        os.close(fd)
    status, _, err = finish(process)
    assert read_victim() == victim
    assert own_path.read_bytes() == after
    assert (status, err) == (0, b"")
    assert tree.snapshot() == {"keep.txt": b"k"}
