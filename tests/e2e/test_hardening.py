"""Hardening of the executable, read from the binaries with the MinGW-w64
binutils: ASLR (with high entropy) and DEP in the PE header, the stack
protector in the program's own functions, fortified C runtime calls in the
release build, and the undefined-behaviour checks in trap mode in the test
(default) build.

The release build is build/release, made with

    cmake --preset release && cmake --build --preset release

These tests only read it; they skip with the reason when it has not been
built. The default build is the one the other end-to-end tests run
(build/default, or $VARNEK_EXE).
"""

from __future__ import annotations

import json
import re
import shlex
import subprocess
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Set

import pytest

import helpers

OBJDUMP = "x86_64-w64-mingw32-objdump"
NM = "x86_64-w64-mingw32-nm"

IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA = 0x0020
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020

# Functions that keep fixed-size text buffers in their own frame (the
# resolved specification and the one-name deletion list of a file
# specification, the line buffer of a list file), so the stack protector
# must guard them.
GUARDED_FUNCTIONS = ("remove_matches", "remove_list_file")
FORTIFY_CALL = re.compile(r"call\s+[0-9a-f]+ <(__\w+_chk)>")
FUNCTION_HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")


@dataclass
class Build:
    """One build folder: its program and what its compile commands and
    objects say about the program's own code."""

    name: str
    folder: Path
    exe: Path
    commands: List[dict] = field(default_factory=list)

    def product_commands(self) -> List[dict]:
        source_root = str(helpers.REPO_ROOT / "src") + "/"
        return [entry for entry in self.commands if entry["file"].startswith(source_root)
                and entry["file"].endswith((".cpp", ".c"))]

    def product_objects(self) -> List[Path]:
        objects = []
        for entry in self.product_commands():
            words = shlex.split(entry["command"])
            output = words[words.index("-o") + 1]
            objects.append(Path(entry["directory"]) / output)
        return objects


def tool_output(*command: str) -> str:
    done = subprocess.run(command, capture_output=True, timeout=300)
    if done.returncode != 0:
        pytest.fail(f"{' '.join(command)} failed: {done.stderr.decode(errors='replace')}",
                    pytrace=False)
    return done.stdout.decode(errors="replace")


def load_build(name: str) -> Build:
    if name == "release":
        folder = helpers.REPO_ROOT / "build" / "release"
        exe = folder / "varnek.exe"
        if not exe.is_file():
            pytest.skip(f"the release build is not there ({exe}); make it with "
                        "cmake --preset release && cmake --build --preset release")
    else:
        exe = helpers.varnek_exe()
        folder = exe.parent
        if not exe.is_file():
            pytest.fail(f"varnek.exe not found at {exe}", pytrace=False)
    build = Build(name, folder, exe)
    commands = folder / "compile_commands.json"
    if commands.is_file():
        build.commands = json.loads(commands.read_text())
    return build


@pytest.fixture(scope="module", params=["release", "default"])
def build(request) -> Build:
    return load_build(request.param)


@pytest.fixture(scope="module")
def release() -> Build:
    return load_build("release")


@pytest.fixture(scope="module")
def default_build() -> Build:
    return load_build("default")


def header_fields(exe: Path) -> Dict[str, str]:
    fields = {}
    for line in tool_output(OBJDUMP, "-p", str(exe)).splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] in ("Characteristics", "DllCharacteristics"):
            fields.setdefault(parts[0], parts[1])
        if line.startswith("Entry 5 "):
            fields["BaseRelocationSize"] = parts[3]
    return fields


def product_symbols(build: Build) -> Set[str]:
    """The function symbols that the program's own objects define."""
    objects = [str(path) for path in build.product_objects() if path.is_file()]
    if not objects:
        pytest.skip(f"no objects of the program's own sources found in {build.folder}")
    names = set()
    for line in tool_output(NM, "--defined-only", *objects).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "Tt":
            names.add(parts[2])
    return names


@dataclass
class FunctionCode:
    stack_check: bool = False
    traps: int = 0
    fortified: Set[str] = field(default_factory=set)


def disassembly(exe: Path) -> Dict[str, FunctionCode]:
    """Per function of the executable (by its symbol): whether it calls
    __stack_chk_fail, how many ud2 traps it holds, and which fortified
    routines it calls."""
    functions: Dict[str, FunctionCode] = {}
    current: Optional[FunctionCode] = None
    for line in tool_output(OBJDUMP, "-d", "--no-show-raw-insn", str(exe)).splitlines():
        header = FUNCTION_HEADER.match(line)
        if header:
            current = functions.setdefault(header.group(1), FunctionCode())
            continue
        if current is None:
            continue
        if "<__stack_chk_fail>" in line and "call" in line:
            current.stack_check = True
        if re.search(r"\bud2\b", line):
            current.traps += 1
        fortified = FORTIFY_CALL.search(line)
        if fortified:
            current.fortified.add(fortified.group(1))
    return functions


def has_symbols(exe: Path) -> bool:
    """Whether the executable still has its symbol table (not stripped)."""
    done = subprocess.run([NM, str(exe)], capture_output=True, timeout=300)
    return done.returncode == 0 and b"__stack_chk_fail" in done.stdout


def demangled_name(symbol: str) -> str:
    match = re.match(r"_Z(?:L)?(\d+)", symbol)
    if match:
        length = int(match.group(1))
        start = match.end()
        return symbol[start:start + length]
    return symbol


# ---------------------------------------------------------------------------
# The PE header


def test_header_asks_for_aslr_with_high_entropy_and_dep(build):
    fields = header_fields(build.exe)
    flags = int(fields["DllCharacteristics"], 16)
    assert flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, "no DYNAMIC_BASE (ASLR)"
    assert flags & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, "no HIGH_ENTROPY_VA"
    assert flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "no NX_COMPAT (DEP)"
    # High-entropy ASLR only takes effect for a large-address-aware image,
    # and relocating the image needs its base relocations.
    assert int(fields["Characteristics"], 16) & IMAGE_FILE_LARGE_ADDRESS_AWARE
    assert int(fields["BaseRelocationSize"], 16) > 0, "no base relocations to move the image"
    text = tool_output(OBJDUMP, "-p", str(build.exe))
    for name in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"):
        assert re.search(rf"^\s+{name}$", text, re.MULTILINE), f"objdump does not list {name}"


# ---------------------------------------------------------------------------
# Stack protector


def test_program_sources_are_compiled_with_the_stack_protector(build):
    commands = build.product_commands()
    if not commands:
        pytest.skip(f"no compile commands in {build.folder}")
    missing = [entry["file"] for entry in commands
               if "-fstack-protector-strong" not in shlex.split(entry["command"])]
    assert not missing, f"compiled without -fstack-protector-strong: {missing}"


def test_stack_protector_guards_the_programs_own_functions(build):
    strings = tool_output("strings", "-a", str(build.exe))
    assert "*** stack smashing detected ***" in strings, "the protector's report is not linked"
    if not has_symbols(build.exe):
        # A stripped program: the objects it was linked from must call the
        # check.
        for path in build.product_objects():
            if path.name.startswith(("remove_pattern", "list_file")):
                assert "__stack_chk_fail" in tool_output(NM, "-u", str(path)), path
        return
    own = product_symbols(build)
    functions = disassembly(build.exe)
    checked = {demangled_name(name) for name, code in functions.items()
               if code.stack_check and name in own}
    for name in GUARDED_FUNCTIONS:
        assert name in checked, f"{name} has no stack protector check"
    assert len(checked) >= 10, f"only {sorted(checked)} check their stack"


# ---------------------------------------------------------------------------
# Fortified runtime calls (release)


def test_release_sources_are_fortified(release):
    commands = release.product_commands()
    if not commands:
        pytest.skip(f"no compile commands in {release.folder}")
    for entry in commands:
        words = shlex.split(entry["command"])
        levels = [word for word in words if word.startswith("-D_FORTIFY_SOURCE=")]
        assert levels and int(levels[-1].split("=")[1]) >= 1, entry["file"]
        # Fortification works only in optimised code.
        assert any(re.fullmatch(r"-O[1-3sz]?", word) and word != "-O0" for word in words), \
            entry["file"]


def test_release_program_calls_fortified_routines(release):
    strings = tool_output("strings", "-a", str(release.exe))
    assert "*** buffer overflow detected ***" in strings, "the fortified runtime is not linked"
    referenced = set()
    for path in release.product_objects():
        if path.is_file():
            for line in tool_output(NM, "-u", str(path)).splitlines():
                name = line.split()[-1]
                if re.fullmatch(r"__\w+_chk", name) and name not in (
                        "__stack_chk_fail", "__stack_chk_guard"):
                    referenced.add(name)
    if not referenced:
        pytest.skip("no call in the program's own code has a size the compiler could not "
                    "prove, so no fortified routine is needed")
    if has_symbols(release.exe):
        own = product_symbols(release)
        called = set()
        for name, code in disassembly(release.exe).items():
            if name in own:
                called |= code.fortified
        assert referenced <= called | {"__chk_fail"}, (referenced, called)


# ---------------------------------------------------------------------------
# Undefined-behaviour traps (test build)


def test_test_build_traps_on_undefined_behaviour(default_build):
    commands = default_build.product_commands()
    if not commands:
        pytest.skip(f"no compile commands in {default_build.folder}")
    for entry in commands:
        words = shlex.split(entry["command"])
        assert "-fsanitize=undefined" in words, entry["file"]
        assert "-fsanitize-undefined-trap-on-error" in words, entry["file"]
    # Trap mode needs no run-time library: nothing calls the UBSan handlers,
    # the checks end in ud2 inside the program's own functions.
    assert "__ubsan_handle" not in tool_output(NM, str(default_build.exe))
    own = product_symbols(default_build)
    trapping = {demangled_name(name) for name, code in disassembly(default_build.exe).items()
                if name in own and code.traps}
    assert len(trapping) >= 10, f"only {sorted(trapping)} hold undefined-behaviour traps"
