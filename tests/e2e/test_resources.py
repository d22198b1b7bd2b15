"""The resources of varnek.exe as the file stores them: the two string
tables read back entry by entry, and the imported DLLs and resource
directory that objdump shows."""

import re
import subprocess

import pytest

from catalogue import CATALOGUE

from helpers import lines_of, run_windows_program

ENGLISH = 1033
JAPANESE = 1041
# The numbers the dump reads: up to the end of the last block of the
# catalogue, and one more, which lies in a block that does not exist.
FIRST_NUMBER = 1999
LAST_NUMBER = (max(CATALOGUE) // 16 + 1) * 16
# The string blocks of the catalogue (message N lies in block N / 16 + 1),
# each in both languages.
STRING_BLOCKS = {number // 16 + 1: [ENGLISH, JAPANESE] for number in CATALOGUE}



def stored_units(text: str) -> list:
    """The UTF-16 code units of TEXT as a string table stores it: the text
    and its terminating NUL."""
    data = (text + "\0").encode("utf-16-le")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


@pytest.fixture(scope="module")
def string_dump(varnek_exe, tool, wine_prefix, tmp_path_factory):
    """dump_strings of varnek.exe: {(number, language): units or None for
    a missing block} and {block: [languages]}."""
    env = wine_prefix.env()
    env.update({"LC_ALL": "C.UTF-8", "TZ": "UTC"})
    result = run_windows_program(tool("dump_strings"),
                                 [str(varnek_exe), str(FIRST_NUMBER), str(LAST_NUMBER)], env=env,
                                 cwd=tmp_path_factory.mktemp("dump"))
    assert result.status == 0, result.describe()
    entries = {}
    blocks = {}
    for line in lines_of(result.stdout):
        words = line.split()
        if words[0] == "block":
            blocks[int(words[1])] = sorted(int(word) for word in words[2:])
            continue
        number, language = int(words[0]), int(words[1])
        if words[2] == "noblock":
            entries[(number, language)] = None
            continue
        length = int(words[2])
        units = [int(word, 16) for word in words[3:]]
        assert len(units) == length, line
        entries[(number, language)] = units
    return entries, blocks


@pytest.mark.parametrize("number", sorted(CATALOGUE))
@pytest.mark.parametrize("language", [ENGLISH, JAPANESE], ids=["en", "ja"])
def test_catalogue_entry_stored_exactly(string_dump, number, language):
    entries, _ = string_dump
    text = CATALOGUE[number][0 if language == ENGLISH else 1]
    stored = entries[(number, language)]
    assert stored is not None, f"block of {number} missing in language {language}"
    # The stored length counts the terminating NUL, which is stored too.
    assert len(stored) == len(text) + 1
    assert stored == stored_units(text)


def test_full_width_digit_in_japanese_list_file_text(string_dump):
    entries, _ = string_dump
    units = entries[(2036, JAPANESE)]
    assert 0xFF11 in units
    assert 0x0031 not in units


def test_line_breaks_are_single_line_feeds(string_dump):
    entries, _ = string_dump
    for key, units in entries.items():
        if units:
            assert 0x000D not in units, key


@pytest.mark.parametrize("language", [ENGLISH, JAPANESE], ids=["en", "ja"])
def test_numbers_outside_the_catalogue_are_absent(string_dump, language):
    entries, _ = string_dump
    # 1999 lies in block 125, which does not exist; 2007 lies in block 126
    # but its entry is empty.
    assert entries[(1999, language)] is None
    assert entries[(2007, language)] == []
    for number in range(FIRST_NUMBER, LAST_NUMBER + 1):
        if number not in CATALOGUE:
            assert not entries[(number, language)], number


def test_only_the_catalogues_string_blocks_in_two_languages(string_dump):
    _, blocks = string_dump
    # No language-neutral (0) copy, no other language, no other block.
    assert blocks == STRING_BLOCKS
    assert set(blocks) == {126, 128, 129, 131}


# --- objdump -------------------------------------------------------------------


@pytest.fixture(scope="module")
def objdump(varnek_exe):
    done = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(varnek_exe)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout.decode("utf-8", errors="replace")


# DLLs that every Windows system has; the program may import nothing else.
SYSTEM_DLLS = {
    "kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "advapi32.dll", "ntdll.dll",
    "ucrtbase.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll", "version.dll",
}


def imported_dlls(text: str) -> set:
    return {name.lower() for name in re.findall(r"^\s*DLL Name:\s*(\S+)", text, re.MULTILINE)}


def test_imports_only_system_dlls(objdump):
    dlls = imported_dlls(objdump)
    assert "kernel32.dll" in dlls
    assert "shell32.dll" in dlls
    for name in dlls:
        assert not name.startswith(("libstdc++", "libgcc", "libwinpthread")), name
        # The natural comparison routine is loaded at run time instead.
        assert name != "shlwapi.dll"
        assert name in SYSTEM_DLLS or name.startswith("api-ms-win-"), name


def resource_tree(text: str) -> dict:
    """The resource directory that objdump prints: {type: {id: [languages]}}
    for integer identifiers, read from the indentation of the entries
    (objdump writes a zero identifier without its 0x)."""
    section = text.split("The .rsrc Resource Directory section:", 1)
    assert len(section) == 2, "no resource directory"
    entries = re.findall(r"^[0-9a-f]+( +)Entry: ID: (?:0x)?([0-9a-f]+)", section[1], re.MULTILINE)
    indents = sorted({len(spaces) for spaces, _ in entries})
    assert len(indents) == 3, indents
    tree = {}
    current_type = current_name = None
    for spaces, value in entries:
        level = indents.index(len(spaces))
        number = int(value, 16)
        if level == 0:
            current_type = tree.setdefault(number, {})
        elif level == 1:
            current_name = current_type.setdefault(number, [])
        else:
            current_name.append(number)
    return tree


RT_STRING = 6
RT_VERSION = 16
RT_MANIFEST = 24


def test_resource_directory(objdump):
    tree = resource_tree(objdump)
    assert tree[RT_STRING] == STRING_BLOCKS
    # One version resource, identifier 1, language neutral.
    assert tree[RT_VERSION] == {1: [0]}
    # The application manifest for a program: identifier 1.
    assert list(tree[RT_MANIFEST]) == [1]
    assert set(tree) == {RT_STRING, RT_VERSION, RT_MANIFEST}
