"""The release package as a Windows user gets it.

The package is build/release/varnek-VERSION-win64.zip with its SHA-256 sum
file beside it, made by

    cmake --preset release
    cmake --build --preset release --target package

(run from the repository). When the zip is missing, or older than the
release build's varnek.exe or the documents it is made from, these tests
make it first. They unpack it into a
temporary folder, check its files and the sum, look at the shipped program
(a stripped, statically linked 64-bit console program that needs only
Windows' own DLLs) and run it from the unpacked folder under Wine.
"""

from __future__ import annotations

import hashlib
import os
import re
import shutil
import subprocess
import zipfile
from pathlib import Path

import pytest

from helpers import REPO_ROOT, banner, crash_report, program_version, run_windows_program
from test_manual import EXAMPLES

VERSION = program_version()
PACKAGE = f"varnek-{VERSION}-win64.zip"
RELEASE_DIR = REPO_ROOT / "build" / "release"
ZIP_PATH = RELEASE_DIR / PACKAGE
SUM_PATH = RELEASE_DIR / f"{PACKAGE}.sha256"
PACKAGE_FILES = {"varnek.exe", "README.txt", "LICENSE.txt", "varnek.txt"}
BANNER = banner()

# The DLLs that every 64-bit Windows has; the MinGW runtime DLLs
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1, libssp-0) must not be needed.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "advapi32.dll", "user32.dll",
               "shlwapi.dll", "ole32.dll", "oleaut32.dll", "ntdll.dll"}

OBJDUMP = "x86_64-w64-mingw32-objdump"
STRIP = "x86_64-w64-mingw32-strip"


def _build_package() -> None:
    """Configures the release preset if needed and builds its package."""
    steps = []
    if not (RELEASE_DIR / "build.ninja").is_file():
        steps.append(["cmake", "--preset", "release"])
    steps.append(["cmake", "--build", "--preset", "release", "--target", "package"])
    for step in steps:
        done = subprocess.run(step, cwd=REPO_ROOT, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1800)
        if done.returncode != 0:
            pytest.fail(f"{' '.join(step)} failed:\n" + done.stdout.decode(errors="replace"),
                        pytrace=False)


@pytest.fixture(scope="module")
def package() -> Path:
    """The release zip, made first when it is missing or older than what it
    is made from: the release build's program, the manual, the licence and
    the generator of the text files."""
    inputs = [RELEASE_DIR / "varnek.exe", REPO_ROOT / "doc" / "varnek.md",
              REPO_ROOT / "doc" / "make_text_manual.py", REPO_ROOT / "LICENSE",
              REPO_ROOT / "cmake" / "packaging.cmake"]
    stale = not ZIP_PATH.is_file() or not SUM_PATH.is_file()
    if not stale:
        made = ZIP_PATH.stat().st_mtime
        stale = any(path.is_file() and path.stat().st_mtime > made for path in inputs)
    if stale:
        _build_package()
    if not ZIP_PATH.is_file():
        pytest.fail(f"the package build left no {ZIP_PATH}", pytrace=False)
    return ZIP_PATH


@pytest.fixture(scope="module")
def unpacked(package, tmp_path_factory) -> Path:
    """The zip unpacked into a folder of its own, as Explorer's Extract All does."""
    folder = tmp_path_factory.mktemp("unpacked")
    with zipfile.ZipFile(package) as archive:
        archive.extractall(folder)
    return folder


def _objdump(*args) -> str:
    if shutil.which(OBJDUMP) is None:
        pytest.fail(f"{OBJDUMP} is not installed (binutils-mingw-w64-x86-64)", pytrace=False)
    done = subprocess.run([OBJDUMP, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=True, timeout=60)
    return done.stdout.decode(errors="replace")


# --- the zip and its sum ----------------------------------------------------


def test_zip_holds_the_four_files_at_its_root(package):
    with zipfile.ZipFile(package) as archive:
        assert archive.testzip() is None
        names = [info.filename for info in archive.infolist()]
    assert sorted(names) == sorted(PACKAGE_FILES)


def test_sum_file_matches_the_zip(package):
    text = SUM_PATH.read_text(encoding="ascii")
    match = re.fullmatch(r"([0-9a-f]{64})  (\S+)\n", text)
    assert match, f"not a sha256sum line: {text!r}"
    assert match.group(2) == PACKAGE
    assert match.group(1) == hashlib.sha256(package.read_bytes()).hexdigest()


def test_sum_file_is_accepted_by_sha256sum(package):
    if shutil.which("sha256sum") is None:
        pytest.skip("sha256sum is not installed")
    done = subprocess.run(["sha256sum", "-c", SUM_PATH.name], cwd=RELEASE_DIR,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    assert done.returncode == 0, done.stdout.decode(errors="replace")
    assert done.stdout.decode().strip() == f"{PACKAGE}: OK"


# --- the texts ----------------------------------------------------------------


@pytest.mark.parametrize("name", ["README.txt", "LICENSE.txt", "varnek.txt"])
def test_texts_have_windows_line_ends(unpacked, name):
    data = (unpacked / name).read_bytes()
    assert data.endswith(b"\r\n")
    assert b"\n" not in data.replace(b"\r\n", b""), "a line end other than CR LF"
    if data.startswith(b"\xef\xbb\xbf"):
        data[3:].decode("utf-8")
    else:
        data.decode("ascii")


def _text(path: Path) -> str:
    data = path.read_bytes()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    return data.decode("utf-8").replace("\r\n", "\n")


def test_licence_is_mit_for_the_varnek_developers(unpacked):
    text = _text(unpacked / "LICENSE.txt")
    assert text == (REPO_ROOT / "LICENSE").read_text(encoding="utf-8")
    assert text.startswith("MIT License\n")
    assert "Copyright (c) 2026 The VARNEK developers" in text


def test_text_manual_carries_every_example(unpacked):
    text = _text(unpacked / "varnek.txt")
    assert text.startswith(f"VARNEK.EXE manual, version {VERSION}\n")
    lines = set(text.split("\n"))
    missing = []
    for example in EXAMPLES:
        for command in example.commands:
            shown = "    C:\\work" + (("\\" + command.folder.replace("/", "\\"))
                                      if command.folder else "") + "> " + command.line
            if shown not in lines:
                missing.append(shown)
            for output in command.output:
                if ("    " + output).rstrip() not in lines:
                    missing.append(output)
    assert not missing, f"lines of the manual's examples missing from varnek.txt: {missing}"
    assert "<!--" not in text and "```" not in text


def test_readme_names_the_version_and_the_files(unpacked):
    text = _text(unpacked / "README.txt")
    assert text.startswith(f"VARNEK {VERSION}\n")
    for name in PACKAGE_FILES:
        assert name in text
    assert "Installing" in text


# --- the program in the zip ----------------------------------------------------


def test_program_is_a_static_64_bit_console_program(unpacked):
    exe = unpacked / "varnek.exe"
    headers = _objdump("-p", str(exe))
    assert "file format pei-x86-64" in headers
    assert re.search(r"^Subsystem\s+00000003\b", headers, re.M), "not a console program"
    dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
    assert "kernel32.dll" in dlls and "shell32.dll" in dlls
    assert dlls <= SYSTEM_DLLS, f"needs DLLs that Windows does not have: {dlls - SYSTEM_DLLS}"
    flags = int(re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", headers, re.M).group(1), 16)
    for bit, name in ((0x20, "HIGH_ENTROPY_VA"), (0x40, "DYNAMIC_BASE"), (0x100, "NX_COMPAT")):
        assert flags & bit, f"{name} is not set"
    sections = _objdump("-h", str(exe))
    assert ".debug" not in sections, "the shipped program carries debug sections"


def _without_timestamp(image: bytes) -> bytes:
    """The image with the two fields that depend on the moment of writing
    zeroed: the TimeDateStamp of the COFF header (8 bytes after the "PE"
    signature that e_lfanew points to) and the CheckSum of the optional
    header (64 bytes into it), which covers the stamp."""
    header = int.from_bytes(image[0x3C:0x40], "little")
    assert image[header:header + 4] == b"PE\0\0"
    data = bytearray(image)
    stamp = header + 8
    checksum = header + 24 + 64
    data[stamp:stamp + 4] = bytes(4)
    data[checksum:checksum + 4] = bytes(4)
    return bytes(data)


def test_program_is_the_stripped_release_build(unpacked, tmp_path):
    if shutil.which(STRIP) is None:
        pytest.fail(f"{STRIP} is not installed (binutils-mingw-w64-x86-64)", pytrace=False)
    built = RELEASE_DIR / "varnek.exe"
    cache = (RELEASE_DIR / "CMakeCache.txt").read_text(encoding="utf-8", errors="replace")
    assert re.search(r"^CMAKE_BUILD_TYPE:\w+=Release$", cache, re.M)
    stripped = tmp_path / "varnek.exe"
    subprocess.run([STRIP, "-o", str(stripped), str(built)], check=True, timeout=60)
    # strip stamps the PE header with the time of stripping; all else must agree.
    assert _without_timestamp(stripped.read_bytes()) == _without_timestamp(
        (unpacked / "varnek.exe").read_bytes())


def test_install_gives_the_program_of_the_zip(unpacked, tmp_path):
    prefix = tmp_path / "installed"
    done = subprocess.run(["cmake", "--install", str(RELEASE_DIR), "--prefix", str(prefix)],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    assert done.returncode == 0, done.stdout.decode(errors="replace") + \
        done.stderr.decode(errors="replace")
    assert sorted(path.name for path in prefix.iterdir()) == sorted(
        path.name for path in unpacked.iterdir())
    assert _without_timestamp((prefix / "varnek.exe").read_bytes()) == _without_timestamp(
        (unpacked / "varnek.exe").read_bytes())


def test_text_manual_names_the_version(unpacked):
    text = _text(unpacked / "varnek.txt")
    assert "{version}" not in text
    assert f"varnek-{VERSION}-win64.zip" in text


def _run_unpacked(unpacked, args, env, cwd):
    result = run_windows_program(unpacked / "varnek.exe", args, env=env, cwd=cwd)
    report = crash_report(result)
    if report is not None:
        pytest.fail(report, pytrace=False)
    return result


def test_unpacked_program_shows_its_banner(unpacked, test_env, work_dir):
    result = _run_unpacked(unpacked, ["-?"], test_env, work_dir)
    assert result.status == 1
    assert result.stderr == b""
    lines = result.stdout.decode("ascii").split("\r\n")
    assert lines[0] == BANNER
    assert lines[1] == ""
    assert lines[2] == "Usage: VARNEK.EXE  [-options]  filename  (filename2...)"


def test_unpacked_program_deletes_to_the_recycle_bin(unpacked, test_env, work_dir, trash):
    (work_dir / "old.log").write_bytes(b"old\r\n")
    (work_dir / "keep.txt").write_bytes(b"keep\r\n")
    result = _run_unpacked(unpacked, ["*.log"], test_env, work_dir)
    assert (result.status, result.stdout, result.stderr) == (
        0, b"Deleted   old.log\r\n1 file deleted.\r\n", b"")
    assert sorted(os.listdir(work_dir)) == ["keep.txt"]
    entries = trash.entries()
    assert [(os.path.realpath(entry.original_path), entry.content) for entry in entries] == [
        (os.path.realpath(work_dir / "old.log"), b"old\r\n")]


def test_unpacked_program_removes_for_good_with_u(unpacked, test_env, work_dir, trash):
    (work_dir / "core.dmp").write_bytes(b"dump")
    result = _run_unpacked(unpacked, ["-u", "core.dmp"], test_env, work_dir)
    assert (result.status, result.stdout) == (0, b"Deleted   core.dmp\r\n1 file deleted.\r\n")
    assert not (work_dir / "core.dmp").exists()
    assert trash.is_empty()



def test_text_manual_is_written_for_windows(unpacked):
    # The zip holds no launcher: its manual shows none, and points Linux
    # users to the project once.
    text = _text(unpacked / "varnek.txt")
    assert "./varnek" not in text
    assert "launcher" not in text.lower()
    assert " ".join(text.split()).count("README of the project's source tree") == 1
    assert "varnek -0 @- < names.bin" in text and "varnek --help" in text
