"""The layers of src/ stand the right way up: tools/check_layers.py passes on
the tree, and fails on an include that runs up the layers or a folder in no
layer, planted into a copy of the tree."""

import shutil
import subprocess
import sys

import pytest

from helpers import REPO_ROOT

CHECK = REPO_ROOT / "tools" / "check_layers.py"


def check(src) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True,
                          text=True, timeout=60)


def test_the_tree_keeps_the_layer_order():
    done = check(REPO_ROOT / "src")
    assert done.returncode == 0, done.stdout


@pytest.mark.parametrize("file, line, found", [
    ("base/text_copies.cpp", '#include "delete/run_state.h"',
     'base/ includes "delete/run_state.h" from delete/, a layer above it'),
    ("fs/path_names.h", '#include "delete/remove_item.h"',
     'fs/ includes "delete/remove_item.h" from delete/, a layer above it'),
    ("io/stream_mode.h", '#include "fs/full_path.h"',
     'io/ includes "fs/full_path.h" from fs/, a layer above it'),
    ("delete/run_plan.cpp", '#  include "app/option_pass.h"',
     'delete/ includes "app/option_pass.h" from app/, a layer above it'),
    ("parse/calendar.cpp", '#include "tools/x.h"', "includes tools/, which is in no layer"),
])
def test_an_include_up_the_layers_fails_the_check(tmp_path, file, line, found):
    src = tmp_path / "src"
    shutil.copytree(REPO_ROOT / "src", src)
    target = src / file
    target.write_text(line + "\n" + target.read_text(encoding="utf-8"), encoding="utf-8")
    done = check(src)
    assert done.returncode == 1
    assert f"src/{file}:1: " in done.stdout and found in done.stdout, done.stdout


def test_a_folder_in_no_layer_fails_the_check(tmp_path):
    src = tmp_path / "src"
    shutil.copytree(REPO_ROOT / "src", src)
    (src / "extra").mkdir()
    (src / "extra" / "thing.cpp").write_text('#include "base/ascii_chars.h"\n')
    done = check(src)
    assert done.returncode == 1 and "src/extra/ is in no layer" in done.stdout
