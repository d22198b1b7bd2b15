"""The ./varnek runner on Linux: it builds when needed, runs the program
under Wine from any directory and passes arguments, standard streams and the
exit status through; on a first run it says in one line what it sets up, and
with a missing tool it names the package instead of showing a raw error."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from helpers import REPO_ROOT, banner_version, varnek_exe

RUNNER = REPO_ROOT / "varnek"

pytestmark = pytest.mark.skipif(varnek_exe() != REPO_ROOT / "build/default/varnek.exe",
                                reason="the runner builds and runs build/default only")


def runner(args, cwd, env, stdin=None, timeout=120):
    return subprocess.run([str(RUNNER), *args], cwd=cwd, env=env, input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def test_runs_from_any_directory_and_passes_everything_through(test_env, work_dir, wine_prefix):
    (work_dir / "a.txt").write_bytes(b"a")
    (work_dir / "b.txt").write_bytes(b"b")
    env = dict(test_env)
    done = runner(["a.txt", "-z"], cwd=work_dir, env=env)
    # Pipes in a UTF-8 locale get UTF-8 with LF line ends.
    assert (done.returncode, done.stdout, done.stderr) == (0, b"Deleted   a.txt\n", b"")
    assert sorted(os.listdir(work_dir)) == ["b.txt"]

    done = runner(["-x", "b.txt"], cwd=work_dir, env=env)
    assert (done.returncode, done.stdout, done.stderr) == (1, b"", b"Invalid parameter.: -x\n")

    # In another locale, and with -w, the program's own output as ever.
    done = runner(["-x", "b.txt"], cwd=work_dir, env=dict(env, LC_ALL="C"))
    assert (done.returncode, done.stdout, done.stderr) == (1, b"", b"Invalid parameter.: -x\r\n")
    done = runner(["-w", "-x", "b.txt"], cwd=work_dir, env=env)
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr == "\ufeffInvalid parameter.: -x\r\n".encode("utf-16-le")


def test_first_run_says_what_it_sets_up(test_env, work_dir, tmp_path):
    env = dict(test_env)
    env["WINEPREFIX"] = str(tmp_path / "fresh-prefix")
    try:
        done = runner(["-?"], cwd=work_dir, env=env, timeout=300)
        messages = done.stderr.decode().splitlines()
        assert messages == [f"varnek: creating the Wine prefix in {env['WINEPREFIX']} "
                            "(first run, about 15 seconds)"]
        assert done.returncode == 1
        assert done.stdout.startswith(f" VARNEK.EXE   version {banner_version()}  ".encode())
        # The second run is silent.
        done = runner(["-?"], cwd=work_dir, env=env)
        assert (done.returncode, done.stderr) == (1, b"")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to run as another user")
def test_missing_toolchain_names_the_package(test_env):
    # A PATH that has everything the runner needs but the cross compiler, for
    # a user who may not install packages. The folder must be reachable for
    # that user, so it is not under pytest's private temporary folder.
    home = Path(tempfile.mkdtemp(prefix="varnek-runner-"))
    os.chmod(home, 0o755)
    try:
        check_missing_toolchain(home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def check_missing_toolchain(home):
    tools = home / "bin"
    tools.mkdir()
    for name in ["bash", "env", "id", "dirname", "readlink", "mktemp", "rm", "cat", "cmake",
                 "ninja", "python3", "wine", "x86_64-w64-mingw32-windres"]:
        found = shutil.which(name, path="/usr/bin:/bin")
        if found:
            (tools / name).symlink_to(found)
    # The checkout itself may lie under a folder that the other user cannot
    # enter, so that user runs a copy of the runner and of the set-up it
    # shares with the other scripts; it stops at the package check, before
    # it looks for anything else beside itself.
    runner = home / "varnek"
    shutil.copy2(RUNNER, runner)
    (home / "tools").mkdir()
    shutil.copy2(REPO_ROOT / "tools" / "setup.sh", home / "tools" / "setup.sh")
    env = {"PATH": str(tools), "HOME": str(home)}
    done = subprocess.run([shutil.which("runuser"), "-u", "nobody", "--", str(runner), "-?"],
                          env=env,
                          cwd=str(home), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    assert done.returncode == 127
    assert done.stdout == b""
    assert done.stderr.decode().splitlines() == [
        "varnek: missing packages: g++-mingw-w64-x86-64",
        "varnek: install them with: sudo apt-get install g++-mingw-w64-x86-64",
    ]
