"""tools/wine_cpus.sh, sourced by bash: the command it gives for the program,
the wineserver it starts on that processor when none runs for the prefix,
the choice kept while that server lives, VARNEK_CPUS, and a server that it
did not start, which it leaves where it runs. Each test has a prefix of its
own (a folder is enough for a wineserver) and ends every server it made."""

from __future__ import annotations

import os
import subprocess
import time
from pathlib import Path

import pytest

from helpers import REPO_ROOT

SCRIPT = REPO_ROOT / "tools" / "wine_cpus.sh"


def server_of(prefix: Path):
    """The pid of the prefix's wineserver, or None."""
    info = prefix.stat()
    wanted = "server-%x-%x" % (info.st_dev, info.st_ino)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            name = Path(f"/proc/{entry}/comm").read_text().strip()
            folder = os.readlink(f"/proc/{entry}/cwd")
        except OSError:
            continue
        if name.startswith("wineserver") and os.path.basename(folder) == wanted:
            return int(entry)
    return None


def affinity(pid: int) -> set:
    return os.sched_getaffinity(pid)


@pytest.fixture
def prefix(tmp_path):
    folder = tmp_path / "prefix"
    folder.mkdir()
    yield folder
    env = dict(os.environ, WINEPREFIX=str(folder))
    subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    deadline = time.monotonic() + 10
    while server_of(folder) is not None and time.monotonic() < deadline:
        time.sleep(0.05)


def wine_cpus(prefix: Path, cpus=None, call="wine_cpus"):
    """Runs the function in bash; gives (its command words, standard error)."""
    env = dict(os.environ, WINEPREFIX=str(prefix))
    env.pop("VARNEK_CPUS", None)
    if cpus is not None:
        env["VARNEK_CPUS"] = cpus
    script = f'source "{SCRIPT}"; {call}; printf "%s\\n" "${{wine_cpus_command[@]}}"'
    if call != "wine_cpus":
        script = f'source "{SCRIPT}"; {call}'
    done = subprocess.run(["bash", "-c", script], env=env, capture_output=True, text=True,
                          timeout=60, check=True)
    return done.stdout.split(), done.stderr


def test_the_first_call_starts_a_server_on_one_processor_and_later_calls_keep_it(prefix):
    words, error = wine_cpus(prefix)
    assert error == ""
    assert words[:2] == ["taskset", "-c"] and len(words) == 3
    cpu = int(words[2])
    pid = server_of(prefix)
    assert pid is not None
    assert affinity(pid) == {cpu}
    noted = (prefix / ".varnek-cpus").read_text().split()
    assert noted[:2] == [str(pid), str(cpu)]
    # The server's own folder, by which a later start knows it without a fork.
    assert os.path.samefile(noted[2], f"/proc/{pid}/cwd")
    # The same server: the same processor, whatever processor the caller is on.
    for _ in range(3):
        assert wine_cpus(prefix)[0] == words
    assert server_of(prefix) == pid


def test_varnek_cpus_chooses_the_processors_and_moves_a_server_of_ours(prefix):
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < 2:
        pytest.skip("one processor only")
    first, second = str(allowed[0]), str(allowed[1])
    assert wine_cpus(prefix, first)[0] == ["taskset", "-c", first]
    pid = server_of(prefix)
    assert affinity(pid) == {allowed[0]}
    assert wine_cpus(prefix, second)[0] == ["taskset", "-c", second]
    assert server_of(prefix) == pid
    assert all(affinity(int(task)) == {allowed[1]}
               for task in os.listdir(f"/proc/{pid}/task"))
    # The choice stays with the server.
    assert wine_cpus(prefix)[0] == ["taskset", "-c", second]


@pytest.mark.parametrize("value, message", [("off", ""), ("", ""),
                                            ("3;rm", "is no processor list")])
def test_pinning_off_or_a_wrong_list_pins_nothing_and_starts_nothing(prefix, value, message):
    words, error = wine_cpus(prefix, value)
    assert words == []
    assert (message in error) if message else error == ""
    assert server_of(prefix) is None
    assert not (prefix / ".varnek-cpus").exists()


def test_a_server_that_it_did_not_start_is_left_alone(prefix):
    env = dict(os.environ, WINEPREFIX=str(prefix))
    subprocess.run(["wineserver", "-p"], env=env, check=True)
    pid = server_of(prefix)
    assert pid is not None
    before = affinity(pid)
    assert wine_cpus(prefix)[0] == []
    assert wine_cpus(prefix, "0")[0] == []
    assert affinity(pid) == before
    # A note of an earlier server of the prefix does not make this one ours.
    (prefix / ".varnek-cpus").write_text("1 0\n")
    assert wine_cpus(prefix)[0] == []
    assert affinity(pid) == before


def test_choose_gives_the_processors_without_starting_a_server(prefix):
    words, _ = wine_cpus(prefix, "2-3", call="wine_cpus_choose")
    assert words == ["2-3"]
    assert wine_cpus(prefix, "off", call="wine_cpus_choose")[0] == []
    auto, _ = wine_cpus(prefix, call="wine_cpus_choose")
    assert len(auto) == 1 and int(auto[0]) in os.sched_getaffinity(0)
    assert server_of(prefix) is None
