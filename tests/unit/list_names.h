// Reads a whole name list into a vector, for the tests that look at what a
// list or a walk holds. It allocates, so an allocation-failure test calls it
// only while its heap seam is disarmed.
#pragma once

#include <string>
#include <vector>

#include "fs/name_list.h"

typedef std::vector<std::wstring> Names;

// Every name from the first on; none for no list or a failed one.
inline Names read_names(NameListHandle* handle) {
    Names names;
    for (const wchar_t* name = name_list_first(handle); name != nullptr;
         name = name_list_next(handle)) {
        names.push_back(name);
    }
    return names;
}
