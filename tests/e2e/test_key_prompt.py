"""The usage screen's key prompt on a real console (a tmux pane): one key
that the terminal sends once the prompt is on the screen answers it (no key
event is lost when the wait begins), and a prompt wider than the console is
wiped on every row it took."""

import pytest

from catalogue import CATALOGUE

from helpers import console_command, console_status, console_wait_text

PROMPT = CATALOGUE[2032][0]
LIST_FILE = CATALOGUE[2036][0]
LIST_FILE_LAST_LINE = LIST_FILE.rstrip("\n").split("\n")[-1]


@pytest.mark.parametrize("key", ["x", "Enter", "Space"])
def test_one_key_after_the_prompt_ends_the_usage_screen(console, varnek_exe, work_dir, key):
    pane = console(width=100, height=60)
    pane.start(console_command(varnek_exe, []), cwd=work_dir)
    console_wait_text(pane, PROMPT)
    pane.send_keys(key)
    assert console_status(pane) == 1
    lines = pane.screen_lines()
    assert lines[-1] == LIST_FILE_LAST_LINE
    assert PROMPT not in pane.screen()


def row_pieces(text: str, width: int) -> list:
    """TEXT cut into the console rows it fills from column 0."""
    return [text[i:i + width] for i in range(0, len(text), width)]


@pytest.mark.parametrize("height", [30, 300], ids=["scrolled", "not-scrolled"])
def test_prompt_wider_than_the_console_is_erased_on_every_row(console, varnek_exe, work_dir,
                                                              height):
    width = 12
    assert len(PROMPT) > 2 * width
    pane = console(width=width, height=height)
    pane.start(console_command(varnek_exe, []), cwd=work_dir)
    pieces = row_pieces(PROMPT, width)
    console_wait_text(pane, "\n".join(pieces))
    before = pane.screen_lines()
    assert before[-len(pieces):] == pieces
    pane.send_keys("x")
    assert console_status(pane) == 1
    after = pane.screen_lines()
    # The paragraph that follows starts where the prompt began, and no row
    # keeps a piece of the prompt.
    assert after[:len(before) - len(pieces)] == before[:-len(pieces)]
    for piece in pieces:
        assert piece not in after
    expected = []
    for line in LIST_FILE.split("\n")[:3]:
        expected += row_pieces(line, width) or [""]
    start = len(before) - len(pieces)
    assert after[start:start + len(expected)] == expected
