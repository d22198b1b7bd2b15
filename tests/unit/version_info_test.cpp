// Tests of the version resource reader: the banner number, the block walker on
// hand-built blocks, and the program's own resource.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "res/version_info.h"

namespace {

// A block to be laid out in the VS_VERSIONINFO way. A text value is given
// with its terminating NUL; wValueLength then counts code units.
struct BlockSpec {
    // Without its NUL, which append_block adds.
    std::wstring key;
    int type;                    // 1 text, 0 bytes
    std::wstring text;           // value when type is 1 (empty: no value)
    std::vector<uint8_t> bytes;  // value when type is 0 (empty: no value)
    // Laid out behind the value and counted in this block's length.
    std::vector<BlockSpec> children;
};

BlockSpec text_entry(const std::wstring& key, const std::wstring& value) {
    BlockSpec spec{key, 1, std::wstring(), {}, {}};
    // An empty value leaves text empty, without even a NUL, so the entry gets a value length of 0.
    // "x" on the other hand is stored as two units.
    if (!value.empty()) {
        spec.text = value;
        spec.text.push_back(L'\0');
    }
    return spec;
}

// A block that only groups others: its type says text, but the value length is 0.
BlockSpec node(const std::wstring& key, std::vector<BlockSpec> children) {
    return BlockSpec{key, 1, std::wstring(), {}, std::move(children)};
}

void put_u16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    // The two bytes must already exist in out. Copying them avoids an assumption about alignment
    // and gives the machine's own byte order, low byte first on Windows.
    memcpy(out.data() + at, &value, sizeof value);
}

void pad_to_4(std::vector<uint8_t>& out, size_t block_start) {
    // Counted from the block's start. As append_block starts blocks at multiples of 4, this is the
    // same as alignment in the whole buffer.
    while ((out.size() - block_start) % 4 != 0) {
        out.push_back(0);
    }
}

// Appends the block at a multiple of 4 and returns its offset in out.
size_t append_block(std::vector<uint8_t>& out, const BlockSpec& spec) {
    // Padding before a child falls inside the parent, whose length is taken after its children
    // have been added.
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
    size_t start = out.size();
    // Room for the three header fields. They are filled in last, because the length is known only
    // when the children are in place. start is an offset and not a pointer, since the vector may
    // move as it grows.
    out.resize(start + 6, 0);
    for (wchar_t unit : spec.key) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    // The value starts at a multiple of 4: with the key "B", header, key and NUL take 6 + 2 + 2 =
    // 10 bytes, and two more bring the value to 12.
    pad_to_4(out, start);
    uint16_t value_length = 0;
    if (spec.type != 0) {
        for (wchar_t unit : spec.text) {
            out.push_back(static_cast<uint8_t>(unit & 0xFF));
            out.push_back(static_cast<uint8_t>(unit >> 8));
        }
        // Text is counted in code units and bytes are counted in bytes, so the reader has to look
        // at the type before it knows how far a value reaches.
        value_length = static_cast<uint16_t>(spec.text.size());
    } else {
        out.insert(out.end(), spec.bytes.begin(), spec.bytes.end());
        value_length = static_cast<uint16_t>(spec.bytes.size());
    }
    // This padding counts in the block's length even if no child follows. "CC" with the value "yy"
    // ends at 18 and is given the length 20.
    pad_to_4(out, start);
    for (const BlockSpec& child : spec.children) {
        append_block(out, child);
    }
    // The field has 16 bits, so a tree built here must stay below 65536 bytes.
    put_u16(out, start, static_cast<uint16_t>(out.size() - start));
    put_u16(out, start + 2, value_length);
    put_u16(out, start + 4, static_cast<uint16_t>(spec.type));
    return start;
}

std::vector<uint8_t> build(const BlockSpec& root) {
    std::vector<uint8_t> out;
    append_block(out, root);
    return out;
}

uint16_t get_u16(const std::vector<uint8_t>& data, size_t at) {
    uint16_t value;
    // The caller has to make sure that two bytes are there; the offset is not checked.
    memcpy(&value, data.data() + at, sizeof value);
    return value;
}

// Offset of the block whose key is the given text; the key follows the
// six-byte header, so the match is on the key's bytes and its NUL.
size_t offset_of_key(const std::vector<uint8_t>& data, const std::wstring& key) {
    std::vector<uint8_t> pattern;
    for (wchar_t unit : key) {
        pattern.push_back(static_cast<uint8_t>(unit & 0xFF));
        pattern.push_back(static_cast<uint8_t>(unit >> 8));
    }
    pattern.push_back(0);
    pattern.push_back(0);
    // The first place a key can be is behind the first header, at offset 6. Units lie at even
    // offsets, so steps of two are enough, and the loop bound keeps the comparison inside the
    // data.
    for (size_t at = 6; at + pattern.size() <= data.size(); at += 2) {
        if (memcmp(data.data() + at, pattern.data(), pattern.size()) == 0) {
            return at - 6;
        }
    }
    // This records a failure but does not end the test; 0, the root's offset, is returned so that
    // the caller has an offset inside the data.
    ADD_FAILURE() << "key not in the built data";
    return 0;
}

struct Visit {
    // One call of the visitor. The strings are copies, so they stay valid after the walked data is
    // gone.
    int depth;
    std::wstring key;
    std::wstring text;  // without the NUL, when there is a text value
    bool has_text;
    bool has_bytes;
    // Units with the NUL for a text value, whole 32-bit units for a byte value, 0 without a value.
    unsigned count;
};

struct Recorder {
    std::vector<Visit> visits;
    std::wstring skip_key;  // the visitor returns 1 for this key
};

int record_visit(int depth, const wchar_t* key, const wchar_t* text_value,
                 const uint8_t* byte_value, unsigned count, void* context) {
    Recorder* recorder = static_cast<Recorder*>(context);
    Visit visit{depth, key, std::wstring(), text_value != nullptr, byte_value != nullptr, count};
    // The pointer is null for a block without text, and a string must not be assigned from null.
    if (text_value != nullptr) {
        visit.text = text_value;
    }
    recorder->visits.push_back(visit);
    // Returning nonzero keeps the walker from going into this block's children. The block itself
    // has been recorded before that.
    return recorder->skip_key == key ? 1 : 0;
}

std::vector<std::wstring> visited_keys(const Recorder& recorder) {
    std::vector<std::wstring> keys;
    for (const Visit& visit : recorder.visits) {
        keys.push_back(visit.key);
    }
    return keys;
}

BlockSpec fixed_root(std::vector<BlockSpec> children) {
    // 52 bytes is the size of VS_FIXEDFILEINFO. Filled with AB they are not a valid structure, and
    // the walk still goes on to the children, so it does not depend on what the root's value says.
    BlockSpec root{L"VS_VERSION_INFO", 0, std::wstring(), std::vector<uint8_t>(52, 0xAB),
                   std::move(children)};
    return root;
}

BlockSpec translation() {
    return BlockSpec{L"Translation", 0, std::wstring(), {0x09, 0x04, 0xB0, 0x04}, {}};
}

// The well-formed tree that several tests start from: seven blocks, with the string entries at
// depth 3 and Translation at depth 2.
BlockSpec usual_tree() {
    return fixed_root({
        node(L"StringFileInfo",
             {node(L"040904B0", {text_entry(L"FileVersion", L"3, 1, 0, 51"),
                                 text_entry(L"LegalCopyright", L"(C) first")})}),
        node(L"VarFileInfo", {translation()}),
    });
}

}  // namespace

TEST(VersionNumber, MinorIsCappedAtTwoDigits) {
    struct Case {
        uint16_t major;
        uint16_t minor;
        int expected;
    };
    // The number is major * 100 plus the minor number, held at 99: 2.15 gives 215, while 1.99,
    // 1.100 and 1.150 all give 199. Without the limit 1.150 would give 250 and look like a 2.50.
    const Case cases[] = {
        {3, 1, 301}, {2, 15, 215}, {1, 150, 199}, {1, 99, 199}, {1, 100, 199}, {0, 0, 0},
        {10, 7, 1007},
    };
    for (const Case& c : cases) {
        // Release and build are nonzero here to show that they do not enter the number.
        FileVersionParts parts{c.major, c.minor, 4, 5};
        EXPECT_EQ(version_number(&parts), c.expected) << c.major << "." << c.minor;
    }
}

TEST(VersionBlocks, WalksDepthFirstWithDepthsAndValues) {
    std::vector<uint8_t> data = build(usual_tree());
    Recorder recorder;
    // The first argument is the depth reported for the root; its children get one more.
    walk_version_blocks(0, data.data(), data.size(), record_visit, &recorder);

    // The checks below index into visits, so the test has to stop here if the count is wrong.
    ASSERT_EQ(recorder.visits.size(), 7u);
    const Visit& root = recorder.visits[0];
    EXPECT_EQ(root.depth, 0);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    EXPECT_TRUE(root.has_bytes);
    EXPECT_FALSE(root.has_text);
    EXPECT_EQ(root.count, 13u);  // 52 bytes as whole 32-bit units

    // Depth-first order shows in the step from 3 back to 1: the string table is finished before
    // VarFileInfo begins.
    const int depths[] = {0, 1, 2, 3, 3, 1, 2};
    const wchar_t* keys[] = {L"VS_VERSION_INFO", L"StringFileInfo", L"040904B0", L"FileVersion",
                             L"LegalCopyright",  L"VarFileInfo",    L"Translation"};
    for (size_t i = 0; i < recorder.visits.size(); ++i) {
        EXPECT_EQ(recorder.visits[i].depth, depths[i]) << i;
        EXPECT_EQ(recorder.visits[i].key, keys[i]) << i;
    }

    const Visit& file_version = recorder.visits[3];
    EXPECT_TRUE(file_version.has_text);
    EXPECT_EQ(file_version.text, L"3, 1, 0, 51");
    EXPECT_EQ(file_version.count, 12u);  // code units, the NUL included

    // A grouping block passes null for both values, although its type field says text.
    const Visit& table = recorder.visits[2];
    EXPECT_FALSE(table.has_text);
    EXPECT_FALSE(table.has_bytes);
    EXPECT_EQ(table.count, 0u);

    const Visit& var = recorder.visits[6];
    EXPECT_TRUE(var.has_bytes);
    EXPECT_EQ(var.count, 1u);
}

TEST(VersionBlocks, NonzeroFromVisitorSkipsOnlyThatBlocksChildren) {
    std::vector<uint8_t> data = build(usual_tree());
    Recorder recorder;
    recorder.skip_key = L"StringFileInfo";
    walk_version_blocks(0, data.data(), data.size(), record_visit, &recorder);
    // The table and its two strings are gone, but the sibling VarFileInfo and its child are still
    // visited.
    EXPECT_EQ(visited_keys(recorder),
              (std::vector<std::wstring>{L"VS_VERSION_INFO", L"StringFileInfo", L"VarFileInfo",
                                         L"Translation"}));
}

TEST(VersionBlocks, OddValueSizesKeepChildrenAligned) {
    // Keys and values of every length modulo 4 move the next block start.
    BlockSpec root = fixed_root({node(
        L"StringFileInfo",
        {node(L"A", {text_entry(L"B", L"x"), text_entry(L"CC", L"yy"),
                     BlockSpec{L"DDD", 0, std::wstring(), {1, 2, 3, 4, 5}, {}},
                     text_entry(L"EEEE", L"zzz"), text_entry(L"F", L"")})})});
    std::vector<uint8_t> data = build(root);
    Recorder recorder;
    walk_version_blocks(0, data.data(), data.size(), record_visit, &recorder);
    // A slip in the rounding would read the next header from the wrong place. "DDD", for instance,
    // has its value at 16 and ends it at 21, and the next block starts at 24 from its beginning.
    ASSERT_EQ(visited_keys(recorder),
              (std::vector<std::wstring>{L"VS_VERSION_INFO", L"StringFileInfo", L"A", L"B", L"CC",
                                         L"DDD", L"EEEE", L"F"}));
    EXPECT_EQ(recorder.visits[3].text, L"x");
    EXPECT_EQ(recorder.visits[4].text, L"yy");
    EXPECT_EQ(recorder.visits[5].count, 1u);  // 5 bytes: one whole 32-bit unit
    EXPECT_EQ(recorder.visits[6].text, L"zzz");
    // An entry without a value gives a null pointer and not an empty string.
    EXPECT_FALSE(recorder.visits[7].has_text);
}

TEST(LegalCopyright, TakenOnlyFromAStringTableUnderStringFileInfo) {
    struct Case {
        const char* name;
        BlockSpec root;
        const wchar_t* expected;  // null: not found
    };
    // The entry has to be at depth 3, below a table whose parent is StringFileInfo: the shallow
    // case puts it at depth 2 and the deep one at depth 4. Keys are compared with case. The first
    // entry found wins, and a table without one does not end the search. VarFileInfo may come
    // before StringFileInfo, but entries below it do not count wherever it stands.
    const Case cases[] = {
        {"usual place", usual_tree(), L"(C) first"},
        {"under VarFileInfo",
         fixed_root({node(L"VarFileInfo", {node(L"040904B0", {text_entry(L"LegalCopyright",
                                                                          L"(C) var")})})}),
         nullptr},
        {"under StringFileInfo after VarFileInfo",
         fixed_root({node(L"VarFileInfo", {translation()}),
                     node(L"StringFileInfo",
                          {node(L"040904B0", {text_entry(L"LegalCopyright", L"(C) late")})})}),
         L"(C) late"},
        {"VarFileInfo after StringFileInfo turns the search off",
         fixed_root({node(L"StringFileInfo", {node(L"040904B0", {})}),
                     node(L"VarFileInfo", {node(L"0000", {text_entry(L"LegalCopyright",
                                                                     L"(C) var")})})}),
         nullptr},
        {"at the depth of a table",
         fixed_root({node(L"StringFileInfo", {text_entry(L"LegalCopyright", L"(C) shallow")})}),
         nullptr},
        {"one level too deep",
         fixed_root({node(L"StringFileInfo",
                          {node(L"040904B0",
                                {node(L"Nested", {text_entry(L"LegalCopyright",
                                                             L"(C) deep")})})})}),
         nullptr},
        {"key in lower case",
         fixed_root({node(L"StringFileInfo",
                          {node(L"040904B0", {text_entry(L"legalcopyright", L"(C) lower")})})}),
         nullptr},
        {"parent key in lower case",
         fixed_root({node(L"stringfileinfo",
                          {node(L"040904B0", {text_entry(L"LegalCopyright", L"(C) lower")})})}),
         nullptr},
        {"first table wins",
         fixed_root({node(L"StringFileInfo",
                          {node(L"040904B0", {text_entry(L"LegalCopyright", L"(C) one")}),
                           node(L"041104B0", {text_entry(L"LegalCopyright", L"(C) two")})})}),
         L"(C) one"},
        {"first table without the entry",
         fixed_root({node(L"StringFileInfo",
                          {node(L"040904B0", {text_entry(L"FileVersion", L"1")}),
                           node(L"041104B0", {text_entry(L"LegalCopyright", L"(C) two")})})}),
         L"(C) two"},
        {"entry without a value",
         fixed_root({node(L"StringFileInfo",
                          {node(L"040904B0", {text_entry(L"LegalCopyright", L"")})})}),
         nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = build(c.root);
        // Each case needs a new search, because the visitor keeps its state and its result there
        // between blocks.
        CopyrightSearch search{0, nullptr};
        walk_version_blocks(0, data.data(), data.size(), find_legal_copyright, &search);
        if (c.expected == nullptr) {
            // "Not found" and "found without a value" look the same to the caller: both leave the
            // pointer null.
            EXPECT_EQ(search.value, nullptr) << c.name;
        } else {
            // Stops before the text is compared and its address is checked, which need a pointer.
            ASSERT_NE(search.value, nullptr) << c.name;
            EXPECT_STREQ(search.value, c.expected) << c.name;
            // The text is not copied: it lies inside the walked data.
            EXPECT_GE(reinterpret_cast<const uint8_t*>(search.value), data.data()) << c.name;
            EXPECT_LT(reinterpret_cast<const uint8_t*>(search.value), data.data() + data.size())
                << c.name;
        }
    }
}

TEST(VersionBlocks, MalformedLengthsStopTheWalk) {
    // The tree below has a small table whose second entry is damaged in each
    // case; the entries before it are visited, nothing from it on.
    BlockSpec root = fixed_root({
        node(L"StringFileInfo", {node(L"T", {text_entry(L"First", L"1"),
                                             text_entry(L"Second", L"2"),
                                             text_entry(L"Third", L"3")})}),
        node(L"VarFileInfo", {translation()}),
    });
    // The walk ends as a whole at the damage: VarFileInfo is intact and lies outside the damaged
    // table, but it is not visited either.
    const std::vector<std::wstring> before_damage = {L"VS_VERSION_INFO", L"StringFileInfo", L"T",
                                                     L"First"};
    struct Case {
        const char* name;
        // A function, because one of the lengths depends on where the block lies in its table.
        // Lambdas without captures convert to this pointer type.
        uint16_t (*length)(uint16_t table_rest);  // new wLength of Second
    };
    // A length of 0 would never move the walk forward. 4 does not cover the six-byte header, and
    // 10 covers the header and only two units of the key. A length past the parent can still lie
    // inside the data, so checking against the end of the data alone would miss it.
    const Case cases[] = {
        {"zero length", [](uint16_t) -> uint16_t { return 0; }},
        {"shorter than its header", [](uint16_t) -> uint16_t { return 4; }},
        {"shorter than its key", [](uint16_t) -> uint16_t { return 10; }},
        {"past its parent", [](uint16_t rest) -> uint16_t { return rest + 4; }},
        {"far past the data", [](uint16_t) -> uint16_t { return 0xFFFC; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = build(root);
        size_t table = offset_of_key(data, L"T");
        size_t second = offset_of_key(data, L"Second");
        uint16_t rest = static_cast<uint16_t>(table + get_u16(data, table) - second);
        // Only the length is changed; the key and value of the damaged block stay readable, so it
        // is the length that must keep it from being visited.
        put_u16(data, second, c.length(rest));
        Recorder recorder;
        walk_version_blocks(0, data.data(), data.size(), record_visit, &recorder);
        EXPECT_EQ(visited_keys(recorder), before_damage) << c.name;
    }
}

TEST(VersionBlocks, RootLongerThanTheDataIsNotVisited) {
    std::vector<uint8_t> data = build(usual_tree());
    Recorder recorder;
    // The root's own length now exceeds the size given by four bytes, and that rules out the whole
    // tree, although most of it is there.
    walk_version_blocks(0, data.data(), data.size() - 4, record_visit, &recorder);
    EXPECT_TRUE(recorder.visits.empty());

    // Four bytes do not even hold a header. The recorder can be used again because the first walk
    // left it empty.
    walk_version_blocks(0, data.data(), 4, record_visit, &recorder);
    EXPECT_TRUE(recorder.visits.empty());
}

TEST(VersionBlocks, ValuePastTheBlockStopsTheWalk) {
    std::vector<uint8_t> data = build(usual_tree());
    size_t entry = offset_of_key(data, L"FileVersion");
    put_u16(data, entry + 2, 0x400);  // 2048 bytes of text in a small block
    Recorder recorder;
    walk_version_blocks(0, data.data(), data.size(), record_visit, &recorder);
    // The damaged entry itself is not reported, as its value could not be handed out, and the walk
    // does not resume with LegalCopyright or VarFileInfo.
    EXPECT_EQ(visited_keys(recorder),
              (std::vector<std::wstring>{L"VS_VERSION_INFO", L"StringFileInfo", L"040904B0"}));
}

TEST(VersionBlocks, UnterminatedKeyAtTheEndOfTheDataIsNotReadPast) {
    // The block ends exactly where readable memory ends: a key scan that ran
    // past the block's end would fault on the guard page.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // Two pages in one piece: the block goes to the end of the first, and the second becomes the
    // guard.
    uint8_t* pages = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old_protection = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old_protection));

    const size_t length = 16;
    // Placed so that its last byte is the last readable one; the first byte after it is in the
    // guard page.
    uint8_t* block = pages + page - length;
    memset(block, 0, length);
    // The low byte is enough for a length of 16. The other header fields stay 0, so the length
    // agrees with the data and the key alone is at fault.
    block[0] = static_cast<uint8_t>(length);
    // The ten bytes behind the header become five units of 'K', so the key runs up to the very end
    // of the block.
    for (size_t at = 6; at < length; at += 2) {
        block[at] = 'K';  // no NUL anywhere in the key
    }
    Recorder recorder;
    walk_version_blocks(0, block, length, record_visit, &recorder);
    EXPECT_TRUE(recorder.visits.empty());

    // MEM_RELEASE requires a size of 0 and frees both pages, the guard page included.
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(VersionResource, ProgramResourceGivesVersionAndCopyright) {
    size_t size = 0;
    const void* root = version_resource(&size);
    ASSERT_NE(root, nullptr);
    uint16_t root_length;
    // The first two bytes of a block are its length, copied out because root has no type.
    memcpy(&root_length, root, sizeof root_length);
    // The resource may be larger than its root block, but never smaller, or the walk would turn
    // the root away.
    EXPECT_GE(size, static_cast<size_t>(root_length));
    EXPECT_GT(root_length, 0u);
    // The size is optional: a caller that wants only the address may pass null.
    EXPECT_NE(version_resource(nullptr), nullptr);

    // Starting from 9 shows a field that was not filled in, which a start from 0 would hide for
    // the release number.
    FileVersionParts parts{9, 9, 9, 9};
    ASSERT_EQ(read_file_version(&parts), 0);
    EXPECT_EQ(parts.major, 3);
    EXPECT_EQ(parts.minor, 1);
    EXPECT_EQ(parts.release, 0);
    EXPECT_EQ(parts.build, 51);
    // 3 * 100 + 1; release 0 and build 51 have no part in it.
    EXPECT_EQ(version_number(&parts), 301);

    const wchar_t* copyright = legal_copyright_text();
    ASSERT_NE(copyright, nullptr);
    // The build gives the copyright of the resource script, where it is
    // written once.
    EXPECT_STREQ(copyright, VARNEK_COPYRIGHT);
    // The text points into the resource, not into a copy.
    EXPECT_GE(static_cast<const void*>(copyright), root);
    // With the check before it this places the start of the text inside the resource.
    EXPECT_LT(static_cast<const void*>(copyright), static_cast<const uint8_t*>(root) + size);
}

TEST(VersionResource, WalkOfTheProgramResourceSeesTheUsualBlocks) {
    Recorder recorder;
    // 0 means that the resource was found and walked; the visitor's own return values do not show
    // here.
    ASSERT_EQ(walk_version_resource(record_visit, &recorder), 0);
    ASSERT_FALSE(recorder.visits.empty());
    EXPECT_EQ(recorder.visits[0].depth, 0);
    EXPECT_EQ(recorder.visits[0].key, L"VS_VERSION_INFO");
    // 52 bytes in 32-bit units, as in the blocks built by hand above.
    EXPECT_EQ(recorder.visits[0].count, 13u);

    // The checks in the loop run only for keys that turn up. Without these two flags a resource
    // that lacked the blocks would pass.
    bool saw_file_version = false;
    bool saw_translation = false;
    for (const Visit& visit : recorder.visits) {
        if (visit.key == L"FileVersion") {
            saw_file_version = true;
            EXPECT_EQ(visit.depth, 3);
            // The version that CMakeLists.txt writes once.
            EXPECT_EQ(visit.text, VARNEK_VERSION_TEXT);
        }
        if (visit.key == L"Translation") {
            saw_translation = true;
            EXPECT_EQ(visit.depth, 2);
            EXPECT_TRUE(visit.has_bytes);
            EXPECT_EQ(visit.count, 1u);
        }
    }
    EXPECT_TRUE(saw_file_version);
    EXPECT_TRUE(saw_translation);
}
