// The program's version resource: file version and LegalCopyright.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileVersionParts {
    uint16_t major;
    uint16_t minor;
    uint16_t release;
    uint16_t build;
};

struct CopyrightSearch {
    int in_string_file_info;
    const wchar_t* value;
};

// Called for every block; nonzero means: do not descend into its children.
typedef int (*version_block_visitor)(int depth, const wchar_t* key, const wchar_t* text_value,
                                     const uint8_t* byte_value, unsigned count, void* context);

// Root block of the locked version resource, or null; *size (optional)
// receives the resource's size in bytes.
const void* version_resource(size_t* size);
int read_file_version(FileVersionParts* parts);
int version_number(const FileVersionParts* parts);
int walk_version_resource(version_block_visitor visitor, void* context);
// Walks block and its descendants within the available bytes; a block whose
// length is too small or runs past what is available ends the walk there.
void walk_version_blocks(int depth, const void* block, size_t available,
                         version_block_visitor visitor, void* context);
int find_legal_copyright(int depth, const wchar_t* key, const wchar_t* text_value,
                         const uint8_t* byte_value, unsigned count, void* context);
// The LegalCopyright value inside the resource, or "".
const wchar_t* legal_copyright_text();
