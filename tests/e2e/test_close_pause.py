"""The pause before the program closes its window: started with a
show-window request (as from the desktop) with both output streams on the
console, it writes "Press any key to close..." on standard error after all
other output and ends at the next key press.

Each test runs the program in a tmux pane, which gives it a real console;
the spawn_shown helper starts it with the show-window request."""

import time

import pytest

from helpers import console_command, console_status, console_wait_text

PROMPT = "Press any key to close..."
# How long a waiting program is watched for ending on its own. It only
# guards against a pause that does not wait; nothing is measured.
STILL_WAITING_CHECK = 0.5


def start(console, varnek_exe, tool, work_dir, args, *, shown=True, spawner_options=(),
          **redirections):
    pane = console()
    spawner = tool("spawn_shown") if shown else None
    pane.start(console_command(varnek_exe, args, spawner=spawner,
                               spawner_options=spawner_options),
               cwd=work_dir, **redirections)
    return pane


def expect_waiting_prompt(pane):
    """Waits for the close prompt, checks that it is the last thing on the
    screen and that the program waits there, and returns the screen lines
    above it."""
    console_wait_text(pane, PROMPT)
    time.sleep(STILL_WAITING_CHECK)
    assert not pane.has_ended(), "the program ended without a key press:\n" + pane.screen()
    lines = pane.screen_lines()
    assert lines[-1] == PROMPT
    assert PROMPT not in "\n".join(lines[:-1])
    return lines[:-1]


@pytest.mark.parametrize("args, above, status", [
    (["absent.txt"], "0 files deleted.", 0),
    (["-x", "absent.txt"], "Invalid parameter.: -x", 1),
    (["-n"], "File not specified.", 1),
], ids=["summary-status-0", "invalid-status-1", "not-specified-status-1"])
def test_pause_after_all_output(console, varnek_exe, tool, work_dir, args, above, status):
    pane = start(console, varnek_exe, tool, work_dir, args)
    earlier = expect_waiting_prompt(pane)
    assert [line for line in earlier if line] == [above]
    pane.send_keys("x")
    assert console_status(pane) == status


def test_pause_after_usage_screen(console, varnek_exe, tool, work_dir):
    pane = start(console, varnek_exe, tool, work_dir, ["-?"])
    # The usage screen has a pause of its own before its last paragraph.
    console_wait_text(pane, "Press any key to continue...")
    assert PROMPT not in pane.screen()
    pane.send_keys("Enter")
    earlier = expect_waiting_prompt(pane)
    assert "          @FILENAME   List file" in earlier
    pane.send_keys("Space")
    assert console_status(pane) == 1


def test_deleting_run_pauses_after_its_lines(console, varnek_exe, tool, tree, work_dir, trash):
    tree.make({"a.txt": b"a"})
    pane = start(console, varnek_exe, tool, work_dir, ["a.txt"])
    earlier = expect_waiting_prompt(pane)
    assert [line for line in earlier if line] == ["Deleted   a.txt", "1 file deleted."]
    pane.send_keys("q")
    assert console_status(pane) == 0
    assert tree.snapshot() == {}
    assert trash.original_paths() == [str(work_dir / "a.txt")]


@pytest.mark.parametrize("shown, spawner_options", [
    (False, ()),
    (True, ("-noshow",)),
    (True, ("-show:0",)),
], ids=["started-from-shell", "no-show-request", "show-hide"])
def test_no_pause_without_show_request(console, varnek_exe, tool, work_dir, shown,
                                       spawner_options):
    pane = start(console, varnek_exe, tool, work_dir, ["absent.txt"], shown=shown,
                 spawner_options=spawner_options)
    assert console_status(pane) == 0
    assert [line for line in pane.screen_lines() if line] == ["0 files deleted."]


def test_no_pause_when_stdout_is_redirected(console, varnek_exe, tool, work_dir):
    out = work_dir.parent / "out.txt"
    pane = start(console, varnek_exe, tool, work_dir, ["absent.txt"], stdout_path=out)
    assert console_status(pane) == 0
    assert out.read_bytes() == b"0 files deleted.\r\n"
    assert PROMPT not in pane.screen()


def test_no_pause_when_stderr_is_redirected(console, varnek_exe, tool, work_dir):
    err = work_dir.parent / "err.txt"
    pane = start(console, varnek_exe, tool, work_dir, ["-x", "absent.txt"], stderr_path=err)
    assert console_status(pane) == 1
    assert err.read_bytes() == b"Invalid parameter.: -x\r\n"
    assert PROMPT not in pane.screen()


def test_no_wait_when_stdin_is_not_a_console(console, varnek_exe, tool, work_dir):
    keys = work_dir.parent / "keys.txt"
    keys.write_bytes(b"x\n")
    pane = start(console, varnek_exe, tool, work_dir, ["absent.txt"], stdin_path=keys)
    # The prompt is still written, but nothing is waited for.
    assert console_status(pane) == 0
    lines = [line for line in pane.screen_lines() if line]
    assert lines == ["0 files deleted.", PROMPT]


@pytest.mark.parametrize("redirections", [
    {"stdout_path": "/dev/null", "stderr_path": "/dev/null"},
    {"stdout_path": "/dev/null"},
    {"stderr_path": "/dev/null"},
], ids=["both-null", "stdout-null", "stderr-null"])
def test_no_pause_when_an_output_is_the_null_device(console, varnek_exe, tool, work_dir,
                                                   redirections):
    # The null device is a character device but no console: nothing on the
    # screen would stay to be read, so the program ends without a key.
    pane = start(console, varnek_exe, tool, work_dir, ["-x", "absent.txt"], **redirections)
    assert console_status(pane) == 1
    screen = pane.screen()
    assert PROMPT not in screen
    if "stderr_path" not in redirections:
        assert [line for line in pane.screen_lines() if line] == ["Invalid parameter.: -x"]
