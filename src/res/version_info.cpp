// The program's version resource: the file version for the banner and the
// LegalCopyright text of the first string table that has one.
#include "res/version_info.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

// Every block opens with wLength, wValueLength and wType, 16 bits each; the
// key follows at once.
static const size_t VERSION_BLOCK_HEADER = 6;
static const size_t VERSION_KEY_OFFSET = 6;
static const int VERSION_ROOT_DEPTH = 0;
static const int VERSION_FILE_INFO_DEPTH = 1;
static const int VERSION_TABLE_DEPTH = 2;
static const int VERSION_ENTRY_DEPTH = 3;

// Status of the internal walk: a malformed block ends the whole walk, since
// nothing after it can be located with confidence.
static const int WALK_GO_ON = 0;
static const int WALK_BROKEN = 1;

struct VersionBlockLayout {
    uint16_t length;
    uint16_t value_length;
    uint16_t type;
    size_t value_offset;  // from the block start
    size_t value_bytes;   // 0 when the block has no value
    size_t children_offset;
};

static size_t align_to_4(size_t offset) {
    return (offset + 3) & ~static_cast<size_t>(3);
}

// The fields are read byte-wise so that a hand-made or packed resource needs
// no particular alignment.
static uint16_t read_u16(const uint8_t* at) {
    uint16_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

static uint32_t read_u32(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

// Reads a block's header and works out where its value and its children
// start. Returns 1 when the block is too short for its header, claims more
// bytes than are available, has a key without its terminating NUL inside the
// block, or has a value that runs past the block's end.
static int read_block_layout(const uint8_t* block, size_t available, VersionBlockLayout* layout) {
    if (available < VERSION_BLOCK_HEADER + sizeof(wchar_t)) {
        return 1;
    }
    uint16_t length = read_u16(block);
    if (length < VERSION_BLOCK_HEADER + sizeof(wchar_t) || length > available) {
        return 1;
    }
    size_t key_end = VERSION_KEY_OFFSET;
    for (;;) {
        if (key_end + sizeof(wchar_t) > length) {
            return 1;
        }
        uint16_t unit = read_u16(block + key_end);
        key_end += sizeof(wchar_t);
        if (unit == 0) {
            break;
        }
    }

    uint16_t value_length = read_u16(block + 2);
    uint16_t type = read_u16(block + 4);
    size_t value_offset = align_to_4(key_end);
    size_t value_bytes = 0;
    if (value_length != 0) {
        value_bytes = type != 0 ? static_cast<size_t>(value_length) * sizeof(wchar_t)
                                : static_cast<size_t>(value_length);
        if (value_offset + value_bytes > length) {
            return 1;
        }
    }

    layout->length = length;
    layout->value_length = value_length;
    layout->type = type;
    layout->value_offset = value_offset;
    layout->value_bytes = value_bytes;
    layout->children_offset = value_offset + align_to_4(value_bytes);
    return 0;
}

static int walk_block(int depth, const uint8_t* block, size_t available,
                      version_block_visitor visitor, void* context) {
    VersionBlockLayout layout;
    if (read_block_layout(block, available, &layout) != 0) {
        return WALK_BROKEN;
    }

    const wchar_t* key = reinterpret_cast<const wchar_t*>(block + VERSION_KEY_OFFSET);
    const wchar_t* text_value = nullptr;
    const uint8_t* byte_value = nullptr;
    unsigned count = 0;
    if (layout.value_length != 0) {
        if (layout.type != 0) {
            text_value = reinterpret_cast<const wchar_t*>(block + layout.value_offset);
            count = layout.value_length;
        } else {
            byte_value = block + layout.value_offset;
            count = layout.value_length / 4u;
        }
    }

    if (visitor(depth, key, text_value, byte_value, count, context) != 0) {
        return WALK_GO_ON;
    }

    // Children sit at multiples of 4 from this block's start and must end
    // within it; the step to the next one is the child's length rounded up.
    size_t child = layout.children_offset;
    while (child < layout.length) {
        size_t room = layout.length - child;
        if (walk_block(depth + 1, block + child, room, visitor, context) != WALK_GO_ON) {
            return WALK_BROKEN;
        }
        child += align_to_4(read_u16(block + child));
    }
    return WALK_GO_ON;
}

const void* version_resource(size_t* size) {
    HRSRC found = FindResourceExW(nullptr, RT_VERSION, MAKEINTRESOURCEW(1), 0);
    if (found == nullptr) {
        return nullptr;
    }
    HGLOBAL loaded = LoadResource(nullptr, found);
    if (loaded == nullptr) {
        return nullptr;
    }
    const void* data = LockResource(loaded);
    if (data == nullptr) {
        return nullptr;
    }
    if (size != nullptr) {
        *size = SizeofResource(nullptr, found);
    }
    return data;
}

int read_file_version(FileVersionParts* parts) {
    size_t size = 0;
    const uint8_t* root = static_cast<const uint8_t*>(version_resource(&size));
    if (root == nullptr) {
        return 1;
    }
    VersionBlockLayout layout;
    if (read_block_layout(root, size, &layout) != 0 || layout.value_length == 0) {
        return 1;
    }
    // Only the two file-version words are needed; the signature and structure
    // version in front of them are not checked.
    const size_t file_version_ms = offsetof(VS_FIXEDFILEINFO, dwFileVersionMS);
    const size_t file_version_ls = offsetof(VS_FIXEDFILEINFO, dwFileVersionLS);
    if (layout.value_bytes < file_version_ls + sizeof(uint32_t)) {
        return 1;
    }
    uint32_t most = read_u32(root + layout.value_offset + file_version_ms);
    uint32_t least = read_u32(root + layout.value_offset + file_version_ls);
    parts->major = HIWORD(most);
    parts->minor = LOWORD(most);
    parts->release = HIWORD(least);
    parts->build = LOWORD(least);
    return 0;
}

int version_number(const FileVersionParts* parts) {
    if (parts == nullptr) {
        return 0;
    }
    // The banner has room for two digits of minor version.
    int minor = parts->minor > 99 ? 99 : parts->minor;
    return parts->major * 100 + minor;
}

int walk_version_resource(version_block_visitor visitor, void* context) {
    size_t size = 0;
    const void* root = version_resource(&size);
    if (root == nullptr) {
        return 1;
    }
    walk_version_blocks(VERSION_ROOT_DEPTH, root, size, visitor, context);
    return 0;
}

void walk_version_blocks(int depth, const void* block, size_t available,
                         version_block_visitor visitor, void* context) {
    if (block == nullptr || visitor == nullptr) {
        return;
    }
    walk_block(depth, static_cast<const uint8_t*>(block), available, visitor, context);
}

int find_legal_copyright(int depth, const wchar_t* key, const wchar_t* text_value,
                         const uint8_t* byte_value, unsigned count, void* context) {
    (void)byte_value;
    (void)count;
    CopyrightSearch* search = static_cast<CopyrightSearch*>(context);
    if (depth == VERSION_FILE_INFO_DEPTH) {
        // VarFileInfo and any other sibling switch the search off again.
        search->in_string_file_info = wcscmp(key, L"StringFileInfo") == 0 ? 1 : 0;
        return 0;
    }
    if (depth == VERSION_TABLE_DEPTH) {
        // Once one table has given the text, later tables are not entered.
        return search->value != nullptr ? 1 : 0;
    }
    if (depth == VERSION_ENTRY_DEPTH) {
        if (search->in_string_file_info != 0 && wcscmp(key, L"LegalCopyright") == 0) {
            search->value = text_value;
            return 1;
        }
        return 0;
    }
    return 0;
}

const wchar_t* legal_copyright_text() {
    CopyrightSearch search;
    search.in_string_file_info = 0;
    search.value = nullptr;
    walk_version_resource(find_legal_copyright, &search);
    return search.value != nullptr ? search.value : L"";
}
