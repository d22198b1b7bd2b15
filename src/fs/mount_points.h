// Mount points under Wine. A mounted folder (a bind mount of a container or
// of /etc/fstab, or another file system) is a plain folder to every Win32
// call under Wine: no reparse point, the same volume. What lies below it was
// not named where the folder was, so the walk does not enter it and a folder
// that holds one is not deleted whole. Only the Unix mount table tells. On
// Windows a mounted folder is a reparse point, which the walker and the link
// checks already leave alone, and none of this is used.
#pragma once

#include <cstddef>

// What mount_scope_test asks.
enum : int {
    MOUNT_TEST_AT = 0,          // the path is a mount point itself
    MOUNT_TEST_AT_OR_BELOW = 1, // the path is one or holds one at any depth
};

// The states of a scope.
enum : int {
    MOUNT_SCOPE_UNKNOWN = -1, // the mount table or the root could not be read
    MOUNT_SCOPE_CLOSED = 0,   // not made yet
    MOUNT_SCOPE_EMPTY = 1,    // no mount point lies below the root
    MOUNT_SCOPE_MOUNTS = 2,   // some do: paths below the root are tested
};

// What the tests of one walk share: the root's Unix path as Wine makes it
// of the root's Windows path, and the same folder with every link resolved,
// so that a path below the root is tested without opening it.
struct MountScope {
    int state;
    char* root;             // null until made; released with the scope
    size_t root_length;
    char* canonical;        // likewise
    size_t canonical_length;
};

void mount_scope_init(MountScope* scope);

// Makes the scope of a root folder, a full Windows path, and gives its
// state. Under Wine the mount table is read once per run, at the first
// scope. A root that does not exist has no mount point below it. On Windows
// the state is MOUNT_SCOPE_EMPTY.
int mount_scope_open(MountScope* scope, const wchar_t* root);

// 1 when the path, a full Windows path below the scope's root, is a mount
// point (with MOUNT_TEST_AT_OR_BELOW also: holds one), 0 when it is not, -1
// when that cannot be told (also for a scope that is not made or unknown).
int mount_scope_test(const MountScope* scope, const wchar_t* path, int test);

// Releases what the scope holds and closes it.
void mount_scope_release(MountScope* scope);

// Releases the mount table that the first scope of the run read; the next
// scope reads it again.
void mount_table_release();

// Under Wine: which mount of the run's table holds the path (a full Windows
// path of an existing item; its links are resolved): the same number for two
// paths means one mount of one file system, where a rename moves an item
// whole and a rename between two different ones fails. -1 when it cannot be
// told (also on Windows). The table is read once per run, as for the scopes.
int mount_holding(const wchar_t* path);

// Reads the mount points of a mount table in the form of Linux's
// /proc/PID/mountinfo (the fifth field of each line, with its octal escapes
// undone) and hands each to take with its length. Gives 0, or 1 when a line
// has no such field; take stops the reading by giving nonzero, which is
// then the result.
int read_mount_points(const char* text, size_t length,
                      int (*take)(const char* point, size_t length, void* data), void* data);
