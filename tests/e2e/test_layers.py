"""The layers of src/ stand the right way up: tools/check_layers.py passes on
the tree, and fails on an include that runs up the layers, a folder in no
layer or two units that use each other, planted into a copy of the tree."""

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
    ("fs/path_names.h", '#include "record/run_record.h"',
     'fs/ includes "record/run_record.h" from record/, a layer above it'),
    ("record/record_fields.cpp", '#include "delete/run_plan.h"',
     'record/ includes "delete/run_plan.h" from delete/, a layer above it'),
    ("delete/remove_item.cpp", '#include "undo/recycle_bin.h"',
     'delete/ includes "undo/recycle_bin.h" from undo/, a layer above it'),
    ("undo/undo_run.cpp", '#include "app/run_loop.h"',
     'undo/ includes "app/run_loop.h" from app/, a layer above it'),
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


@pytest.mark.parametrize("file, line, ring", [
    ("undo/recycle_bin.cpp", '#include "undo/bin_times.h"', "undo/bin_times, undo/recycle_bin"),
    ("record/record_reader.cpp", '#include "record/run_record.h"',
     "record/record_reader, record/run_record"),
    # A longer ring: undo_run uses bin_times, which uses recycle_bin.
    ("undo/recycle_bin.cpp", '#include "undo/undo_run.h"',
     "undo/bin_times, undo/recycle_bin, undo/undo_run"),
])
def test_units_that_use_each_other_fail_the_check(tmp_path, file, line, ring):
    src = tmp_path / "src"
    shutil.copytree(REPO_ROOT / "src", src)
    target = src / file
    target.write_text(line + "\n" + target.read_text(encoding="utf-8"), encoding="utf-8")
    done = check(src)
    assert done.returncode == 1
    assert f"units that use each other: {ring}\n" in done.stdout, done.stdout


def test_a_layer_without_its_readme_fails_the_check(tmp_path):
    src = tmp_path / "src"
    shutil.copytree(REPO_ROOT / "src", src)
    (src / "record" / "README.md").unlink()
    done = check(src)
    assert done.returncode == 1 and "src/record/ has no README.md" in done.stdout, done.stdout
