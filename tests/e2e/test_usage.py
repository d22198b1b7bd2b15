"""The usage screen: -? (with whatever else is on the line) or no argument at
all prints the version banner, the usage line, the option list and the
list-file paragraph on standard output and ends with status 1. When standard
output and standard error are both the console, the screen stops before the
list-file paragraph with "Press any key to continue..." on standard error;
the key that answers wipes the prompt line, and Ctrl+C there ends the screen
without the paragraph.

Most console tests start the program through the feed_keys helper on a
tmux pane's console. The helper waits until the program's key wait has begun
(the console input mode is 0 then), meets the test at checkpoint files, and
writes keys that a terminal cannot send on their own straight into the
console input. After the program has ended it prints "events left: N", the
number of input events nobody read, at the program's last cursor position:
a key that the program wrongly took as its answer leaves the later key
unread."""

import re
import time

import pytest

from catalogue import CATALOGUE

from helpers import (REPO_ROOT, banner, console_command, console_status, console_wait_text,
                     windows_path)


BANNER = banner() + "\n\n"

ENGLISH = {
    "usage": "Usage: VARNEK.EXE  [-options]  filename  (filename2...)\n",
    "options": CATALOGUE[2035][0],
    "prompt": CATALOGUE[2032][0],
    "list_file": CATALOGUE[2036][0],
}

JAPANESE = {
    "usage": "書式: VARNEK.EXE  [-options]  filename  (filename2...)\n",
    "options": CATALOGUE[2035][1],
    "prompt": CATALOGUE[2032][1],
    "list_file": CATALOGUE[2036][1],
}

JAPANESE_ENV = {"LC_ALL": "ja_JP.UTF-8"}


def first_half(texts) -> str:
    """What comes before the pause: banner, usage line and option list."""
    return BANNER + texts["usage"] + texts["options"]


def whole_screen(texts) -> str:
    return first_half(texts) + texts["list_file"]


def redirected(text: str, encoding: str = "cp1252") -> bytes:
    """TEXT as a file or pipe receives it: code-page text with CR LF."""
    return text.replace("\n", "\r\n").encode(encoding)


def screen_lines_of(text: str) -> list:
    """The pane lines that TEXT leaves, as TmuxConsole.screen_lines reads
    them (its final line feed opens no line of its own)."""
    return text[:-1].split("\n") if text.endswith("\n") else text.split("\n")


ENGLISH_WAITING = screen_lines_of(first_half(ENGLISH)) + [ENGLISH["prompt"]]
ENGLISH_DONE = screen_lines_of(whole_screen(ENGLISH))
ENGLISH_STOPPED = screen_lines_of(first_half(ENGLISH))

# How long a checkpoint of feed_keys may take to appear. It only bounds a
# broken run; nothing is measured.
CHECKPOINT_LIMIT = 30.0


class FedPane:
    """The program started by feed_keys on a tmux pane's console, with two
    checkpoint files in the test's folder: "ready" (written by the helper)
    and "go" (written by the test)."""

    def __init__(self, pane, folder):
        self.pane = pane
        self.ready = folder / "ready"
        self.go = folder / "go"

    def wait_ready(self) -> None:
        deadline = time.monotonic() + CHECKPOINT_LIMIT
        while not self.ready.exists():
            if self.pane.has_ended() or time.monotonic() > deadline:
                pytest.fail("feed_keys never reached its checkpoint; screen:\n"
                            + self.pane.screen(), pytrace=False)
            time.sleep(0.05)

    def release(self) -> None:
        self.go.write_bytes(b"")

    def final_lines(self) -> list:
        """The screen after the program and the helper have ended; the
        helper's line is the last output, so once it shows, all of the
        program's output shows too."""
        console_wait_text(self.pane, "events left: ")
        return self.pane.screen_lines()


def start_fed(console, tool, varnek_exe, work_dir, tmp_path, steps, args, env=None,
              **redirections) -> FedPane:
    """Starts varnek.exe ARGS under feed_keys with the comma-separated STEPS,
    where {ready} and {go} stand for the checkpoint files."""
    pane = console(width=100, height=40, env=env)
    fed = FedPane(pane, tmp_path)
    script = steps.format(ready=windows_path(fed.ready), go=windows_path(fed.go))
    pane.start(["wine", str(tool("feed_keys")), script, str(varnek_exe), *args], cwd=work_dir,
               **redirections)
    return fed


# ---------------------------------------------------------------------------
# Standard output redirected: the whole screen, no prompt, no pause


@pytest.mark.parametrize("args", [
    [],
    ["-?"],
    ["/?"],
    ["-?x"],
    ["-x", "keep.txt", "-s:x", "-max:5K", "-?", "*.txt"],
    ["-d", "-min:1", "-?", "keep.txt"],
    ["-n", "-?"],
    ["-after:2000-1-1", "-u", "keep.txt", "-?"],
    ["@list.txt", "-?"],
], ids=["no-arguments", "dash", "slash", "with-tail", "invalid-options-and-names",
        "conflicting-options", "no-name", "valid-filter-and-name", "list-file"])
def test_whole_screen_in_the_file(run, tree, work_dir, args):
    tree.make({"keep.txt": b"k", "other.txt": b"o", "list.txt": b"other.txt\n"})
    before = tree.snapshot()
    out = work_dir.parent / "out.txt"
    result = run(args, stdout_path=out)
    assert result.stdout == redirected(whole_screen(ENGLISH))
    assert (result.stderr, result.status) == (b"", 1)
    # The usage screen ends the run before any name is looked at.
    assert tree.snapshot() == before


def test_whole_screen_through_a_pipe(run):
    result = run([])
    assert (result.stdout, result.stderr, result.status) == (
        redirected(whole_screen(ENGLISH)), b"", 1)


def test_wide_request_writes_the_screen_as_utf16(run, work_dir):
    out = work_dir.parent / "out.txt"
    result = run(["-w", "-?"], stdout_path=out)
    assert result.stdout == b"\xff\xfe" + redirected(whole_screen(ENGLISH), "utf-16-le")
    assert (result.stderr, result.status) == (b"", 1)


def test_japanese_system_without_a_console_gets_english(run):
    # Without a console the output code page is 0, never the OEM code page.
    result = run(["-?"], env=JAPANESE_ENV)
    assert result.stdout == redirected(whole_screen(ENGLISH), "cp932")
    assert (result.stderr, result.status) == (b"", 1)


# ---------------------------------------------------------------------------
# Both output streams on the console: the pause before the list-file paragraph


@pytest.mark.parametrize("args, key", [
    ([], "Enter"),
    (["-?"], "x"),
    (["-?"], "Space"),
    (["-?"], "Escape"),
    (["-?"], "F1"),
    (["-?"], "Up"),
    (["-x", "keep.txt", "-?"], "q"),
], ids=["no-arguments-enter", "letter", "space", "escape", "f1", "up", "invalid-and-name"])
def test_typed_key_erases_the_prompt_and_the_paragraph_follows(console, tool, varnek_exe,
                                                               tree, work_dir, tmp_path,
                                                               args, key):
    tree.make({"keep.txt": b"k"})
    fed = start_fed(console, tool, varnek_exe, work_dir, tmp_path, "run,waiting,note={ready}",
                    args)
    fed.wait_ready()
    console_wait_text(fed.pane, ENGLISH["prompt"])
    # The prompt stands on its own line right below the option list.
    assert fed.pane.screen_lines() == ENGLISH_WAITING
    assert not fed.pane.has_ended()
    fed.pane.send_keys(key)
    assert console_status(fed.pane, allowed=(1,)) == 1
    lines = fed.final_lines()
    # The prompt line is blank again, and the paragraph's leading line feed
    # starts from it: the screen reads exactly as the redirected text does.
    assert lines[:-1] == ENGLISH_DONE
    assert lines[-1].startswith("events left: ")
    assert tree.snapshot() == {"keep.txt": b"k"}


@pytest.mark.parametrize("modifier", ["shift", "ctrl", "alt", "caps", "numlock", "scroll"])
def test_lone_modifier_or_lock_key_does_not_answer(console, tool, varnek_exe, work_dir,
                                                   tmp_path, modifier):
    # "read" waits until the program has taken the modifier's events; a
    # program that ended its wait on them would leave the later x unread.
    fed = start_fed(console, tool, varnek_exe, work_dir, tmp_path,
                    f"run,waiting,{modifier},read,note={{ready}},until={{go}},char=x", ["-?"])
    fed.wait_ready()
    console_wait_text(fed.pane, ENGLISH["prompt"])
    assert fed.pane.screen_lines() == ENGLISH_WAITING
    assert not fed.pane.has_ended()
    fed.release()
    assert console_status(fed.pane, allowed=(1,)) == 1
    assert fed.final_lines() == ENGLISH_DONE + ["events left: 0"]


@pytest.mark.parametrize("key", ["f1", "up", "esc", "char=x"])
def test_written_key_answers_the_prompt(console, tool, varnek_exe, work_dir, tmp_path, key):
    # F1 and Up carry no character, yet they are not modifiers: they answer.
    fed = start_fed(console, tool, varnek_exe, work_dir, tmp_path, f"run,waiting,{key}", ["-?"])
    assert console_status(fed.pane, allowed=(1,)) == 1
    assert fed.final_lines() == ENGLISH_DONE + ["events left: 0"]


def test_key_typed_before_the_prompt_does_not_answer(console, tool, varnek_exe, work_dir,
                                                     tmp_path):
    fed = start_fed(console, tool, varnek_exe, work_dir, tmp_path,
                    "char=x,run,waiting,note={ready},until={go},char=y", ["-?"])
    fed.wait_ready()
    console_wait_text(fed.pane, ENGLISH["prompt"])
    assert fed.pane.screen_lines() == ENGLISH_WAITING
    assert not fed.pane.has_ended()
    fed.release()
    assert console_status(fed.pane, allowed=(1,)) == 1
    assert fed.final_lines() == ENGLISH_DONE + ["events left: 0"]


def test_ctrl_c_at_the_prompt_leaves_out_the_paragraph(console, tool, varnek_exe, work_dir,
                                                       tmp_path):
    fed = start_fed(console, tool, varnek_exe, work_dir, tmp_path, "run,waiting,ctrl-c", ["-?"])
    assert console_status(fed.pane, allowed=(1,)) == 1
    # Ctrl+C is an answer here, not an interrupt: no "- Aborted." line. The
    # helper's line, shorter than the prompt, lands where the program left
    # the cursor: at column 0 of the prompt's line, which is blank behind it.
    assert fed.final_lines() == ENGLISH_STOPPED + ["events left: 0"]


def test_no_pause_when_standard_error_is_redirected(console, varnek_exe, work_dir):
    err = work_dir.parent / "err.txt"
    pane = console(width=100, height=40)
    pane.start(console_command(varnek_exe, ["-?"]), cwd=work_dir, stderr_path=err)
    assert console_status(pane, allowed=(1,), timeout=30) == 1
    console_wait_text(pane, ENGLISH_DONE[-1])
    assert pane.screen_lines() == ENGLISH_DONE
    assert err.read_bytes() == b""


def test_no_pause_when_standard_output_is_redirected(console, varnek_exe, work_dir):
    out = work_dir.parent / "out.txt"
    pane = console(width=100, height=40)
    pane.start(console_command(varnek_exe, ["-?"]), cwd=work_dir, stdout_path=out)
    assert console_status(pane, allowed=(1,), timeout=30) == 1
    assert out.read_bytes() == redirected(whole_screen(ENGLISH))
    assert pane.screen_lines() == []


def test_standard_input_from_a_file_answers_at_once(console, varnek_exe, work_dir):
    # The prompt is still written, but with no console to read from the wait
    # ends at once and the prompt is wiped again.
    keys = work_dir.parent / "keys.txt"
    keys.write_bytes(b"x\r\n")
    pane = console(width=100, height=40)
    pane.start(console_command(varnek_exe, ["-?"]), cwd=work_dir, stdin_path=keys)
    assert console_status(pane, allowed=(1,), timeout=30) == 1
    console_wait_text(pane, ENGLISH_DONE[-1])
    assert pane.screen_lines() == ENGLISH_DONE


# ---------------------------------------------------------------------------
# A Japanese console: the Japanese texts, with their extra lines


def test_japanese_screen_on_the_console(console, tool, varnek_exe, work_dir, tmp_path):
    fed = start_fed(console, tool, varnek_exe, work_dir, tmp_path,
                    "run,waiting,note={ready},until={go},enter", [], env=JAPANESE_ENV)
    fed.wait_ready()
    console_wait_text(fed.pane, JAPANESE["prompt"])
    assert fed.pane.screen_lines() == (screen_lines_of(first_half(JAPANESE))
                                       + [JAPANESE["prompt"]])
    fed.release()
    assert console_status(fed.pane, allowed=(1,)) == 1
    assert fed.final_lines() == screen_lines_of(whole_screen(JAPANESE)) + ["events left: 0"]


def test_japanese_screen_redirected_from_a_japanese_console(console, varnek_exe, work_dir):
    # The console's code pages choose the language; the file gets the text
    # in the ANSI code page, 932.
    out = work_dir.parent / "out.txt"
    pane = console(width=100, height=40, env=JAPANESE_ENV)
    pane.start(console_command(varnek_exe, ["-?"]), cwd=work_dir, stdout_path=out)
    assert console_status(pane, allowed=(1,), timeout=30) == 1
    assert out.read_bytes() == redirected(whole_screen(JAPANESE), "cp932")
    assert pane.screen_lines() == []
