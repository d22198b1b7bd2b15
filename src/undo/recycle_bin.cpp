// The Recycle Bin through the shell's folder of it: IShellFolder2 lists the
// items and their columns, the item's context menu restores it.
//
// What the two platforms give (Wine 8 measured on these machines; Windows as
// its shell documents the bin):
//
// - The original place: the bin's column of FMTID_Displaced /
//   PID_DISPLACED_FROM holds the item's original folder; the item's name in
//   the folder is its original name. Windows answers GetDetailsEx for the
//   column; Wine does not (E_NOTIMPL) and gives it as text through
//   GetDetailsOf, column 1 ("Z:\tmp\work" for an item deleted from there),
//   and the same name for every display-name flag.
// - The deletion time: the column of PID_DISPLACED_DATE. Windows answers
//   GetDetailsEx with a date; Wine only gives the text of GetDetailsOf,
//   column 2, which is the local date and time without seconds as the
//   user's locale writes them ("12/26/2026 1:34 AM"), although its trash
//   keeps seconds. So under Wine a deletion time is known to the minute.
// - Restoring: on Windows the item's menu answers the verb "undelete". Wine's
//   menu answers no verb strings (GetCommandString fails, and InvokeCommand
//   with a verb string does nothing and reports success); it holds two
//   commands, Restore and Erase, at the offsets 301 and 302 of its own menu
//   resource, whatever the language of their text. Wine's Restore moves the
//   item back with MoveFileW, which never replaces an existing item, and
//   reports success also when the move failed; before it moves, it asks in a
//   message box whether to replace an item that is there, so the caller
//   makes sure that the original path is free first.
// - The item's size and last-write time: Windows answers GetDetailsEx for
//   the storage columns PKEY_Size and PKEY_DateModified. Wine does not
//   (E_NOTIMPL), and its columns show them as "1 KB" and to the minute; but
//   its item ID holds them whole: one zero byte, a WIN32_FIND_DATAW of the
//   item in its trash (cFileName: the original full path), and the name in
//   the trash, NUL-terminated UTF-16, which is the rest of the ID. That
//   layout is taken only when every part of it is there and cFileName is the
//   original path the columns gave; otherwise the bin does not tell them.
#include "undo/recycle_bin.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/path_limits.h"
#include "base/text_copies.h"
#include "base/wine_host.h"
#include "fs/folder_search.h"
#include "parse/calendar.h"

void drop_direction_marks(wchar_t* text) {
    wchar_t* out = text;
    for (const wchar_t* in = text; *in != L'\0'; ++in) {
        if (*in != 0x200E && *in != 0x200F) {
            *out++ = *in;
        }
    }
    *out = L'\0';
}


// FMTID_Displaced: the bin's own columns, the original folder and the
// deletion date.
static const GUID BIN_COLUMNS = {0x9B174B33, 0x40FF, 0x11D2,
                                 {0xA2, 0x7E, 0x00, 0xC0, 0x4F, 0xC3, 0x08, 0x71}};
static const DWORD BIN_COLUMN_FROM = 2; // PID_DISPLACED_FROM
static const DWORD BIN_COLUMN_DATE = 3; // PID_DISPLACED_DATE
// FMTID_Storage: PKEY_Size and PKEY_DateModified.
static const GUID STORAGE_COLUMNS = {0xB725F130, 0x47EF, 0x101A,
                                     {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
static const DWORD STORAGE_COLUMN_SIZE = 12;
static const DWORD STORAGE_COLUMN_WRITTEN = 14;

// The range of command identifiers given to the item's menu.
static const UINT MENU_FIRST_COMMAND = 1;
static const UINT MENU_LAST_COMMAND = 0x7FFF;
// Wine's bin menu: the offsets of its Restore and Erase commands.
static const UINT WINE_RESTORE_OFFSET = 301;
static const UINT WINE_ERASE_OFFSET = 302;


static IShellFolder2* bin_folder(const RecycleBin* bin) {
    return static_cast<IShellFolder2*>(bin->folder);
}

// The text of a STRRET, which the shell may give in three forms; the wide
// one is freed here. Null when it has none.
static wchar_t* strret_text(STRRET* value, PCUITEMID_CHILD id) {
    if (value->uType == STRRET_WSTR) {
        wchar_t* text = value->pOleStr != nullptr ? dup_string(value->pOleStr) : nullptr;
        CoTaskMemFree(value->pOleStr);
        value->pOleStr = nullptr;
        return text;
    }
    const char* narrow = nullptr;
    if (value->uType == STRRET_CSTR) {
        narrow = value->cStr;
    } else if (value->uType == STRRET_OFFSET) {
        narrow = reinterpret_cast<const char*>(id) + value->uOffset;
    } else {
        return nullptr;
    }
    int units = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    if (units <= 0) {
        return nullptr;
    }
    wchar_t* text = static_cast<wchar_t*>(malloc(static_cast<size_t>(units) * sizeof(wchar_t)));
    if (text != nullptr && MultiByteToWideChar(CP_ACP, 0, narrow, -1, text, units) != units) {
        free(text);
        text = nullptr;
    }
    return text;
}

// The columns of the bin that hold the original folder and the deletion
// date, by their identifiers; -1 when the bin has none.
struct BinColumns {
    int from;
    int date;
};

static BinColumns find_columns(IShellFolder2* folder) {
    BinColumns columns = {-1, -1};
    for (UINT column = 0; column < 64; ++column) {
        SHCOLUMNID id;
        if (FAILED(folder->MapColumnToSCID(column, &id))) {
            break;
        }
        if (IsEqualGUID(id.fmtid, BIN_COLUMNS) && id.pid == BIN_COLUMN_FROM) {
            columns.from = static_cast<int>(column);
        } else if (IsEqualGUID(id.fmtid, BIN_COLUMNS) && id.pid == BIN_COLUMN_DATE) {
            columns.date = static_cast<int>(column);
        }
    }
    return columns;
}

// A column of an item as text (GetDetailsOf); null when it has none.
static wchar_t* column_text(IShellFolder2* folder, PCUITEMID_CHILD id, int column) {
    if (column < 0) {
        return nullptr;
    }
    SHELLDETAILS details;
    memset(&details, 0, sizeof details);
    if (FAILED(folder->GetDetailsOf(id, static_cast<UINT>(column), &details))) {
        return nullptr;
    }
    return strret_text(&details.str, id);
}

// The original folder of an item: GetDetailsEx where the bin answers it
// (Windows), else the column's text (Wine).
static wchar_t* original_folder(IShellFolder2* folder, PCUITEMID_CHILD id, int column) {
    SHCOLUMNID key = {BIN_COLUMNS, BIN_COLUMN_FROM};
    VARIANT value;
    VariantInit(&value);
    wchar_t* text = nullptr;
    if (SUCCEEDED(folder->GetDetailsEx(id, &key, &value)) && value.vt == VT_BSTR &&
        value.bstrVal != nullptr) {
        text = dup_string(value.bstrVal);
        (void)VariantClear(&value);
        return text;
    }
    (void)VariantClear(&value);
    return column_text(folder, id, column);
}

// A column of the item that the bin answers as a date of the local time
// zone, as a UTC FILETIME value: 0 when it does, 1 when it does not.
static int column_time(IShellFolder2* folder, PCUITEMID_CHILD id, const SHCOLUMNID* key,
                       uint64_t* ticks) {
    VARIANT value;
    VariantInit(&value);
    SYSTEMTIME local;
    SYSTEMTIME utc;
    FILETIME moment;
    int failed = 1;
    if (SUCCEEDED(folder->GetDetailsEx(id, key, &value)) && value.vt == VT_DATE &&
        VariantTimeToSystemTime(value.date, &local) &&
        TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
        SystemTimeToFileTime(&utc, &moment)) {
        *ticks = filetime_value(&moment);
        failed = 0;
    }
    (void)VariantClear(&value);
    return failed;
}

// The deletion time of an item as a UTC FILETIME where the bin gives it as a
// date (Windows, to the second: a variant date keeps no more); 0 otherwise.
static uint64_t exact_deletion_time(IShellFolder2* folder, PCUITEMID_CHILD id) {
    SHCOLUMNID key = {BIN_COLUMNS, BIN_COLUMN_DATE};
    uint64_t ticks = 0;
    return column_time(folder, id, &key, &ticks) == 0 ? ticks : 0;
}

// The item's name in its original folder. SHGDN_FOREDITING asks for the name
// itself, as an edit would show it; Wine gives the same name for every flag.
static wchar_t* original_name(IShellFolder2* folder, PCUITEMID_CHILD id) {
    STRRET name;
    memset(&name, 0, sizeof name);
    if (FAILED(folder->GetDisplayNameOf(id, SHGDN_INFOLDER | SHGDN_FOREDITING, &name))) {
        return nullptr;
    }
    return strret_text(&name, id);
}

// The full original path: folder, a backslash unless it ends in one, name.
// An empty folder (the bin could not tell it) leaves the name alone, which is
// no full path and matches no recorded item.
static wchar_t* join_original(const wchar_t* folder, const wchar_t* name) {
    size_t folder_length = wcslen(folder);
    size_t name_length = wcslen(name);
    if (folder_length + name_length + 2 > PATH_TEXT_LIMIT) {
        return nullptr;
    }
    wchar_t* path = static_cast<wchar_t*>(malloc((folder_length + name_length + 2) *
                                                 sizeof(wchar_t)));
    if (path == nullptr) {
        return nullptr;
    }
    wmemcpy(path, folder, folder_length + 1);
    size_t used = folder_length;
    if (used > 0 && path[used - 1] != L'\\') {
        path[used++] = L'\\';
    }
    wmemcpy(path + used, name, name_length + 1);
    return path;
}

// The last-write time and the size of an item where the bin answers them
// as values (Windows); 0 when it answers the time. A folder may show no
// size; size_known tells.
static int storage_facts(IShellFolder2* folder, PCUITEMID_CHILD id, BinItem* item) {
    SHCOLUMNID size_key = {STORAGE_COLUMNS, STORAGE_COLUMN_SIZE};
    SHCOLUMNID written_key = {STORAGE_COLUMNS, STORAGE_COLUMN_WRITTEN};
    uint64_t written = 0;
    if (column_time(folder, id, &written_key, &written) != 0) {
        return 1;
    }
    item->written = written;
    item->written_exact = 0;
    VARIANT size;
    VariantInit(&size);
    if (SUCCEEDED(folder->GetDetailsEx(id, &size_key, &size))) {
        if (size.vt == VT_UI8) {
            item->size = size.ullVal;
            item->size_known = 1;
        } else if (size.vt == VT_UI4) {
            item->size = size.ulVal;
            item->size_known = 1;
        }
    }
    (void)VariantClear(&size);
    return 0;
}

// The size and last-write time that Wine's item ID holds (its layout: at the
// top of this file); 0 when the ID is of that layout and names the item's
// original path.
static int wine_id_facts(PCUITEMID_CHILD id, BinItem* item) {
    const size_t head = sizeof(USHORT) + 1;
    size_t bytes = id->mkid.cb;
    if (bytes < head + sizeof(WIN32_FIND_DATAW) + 2 * sizeof(wchar_t)) {
        return 1;
    }
    const BYTE* raw = reinterpret_cast<const BYTE*>(id);
    if (raw[sizeof(USHORT)] != 0) {
        return 1;
    }
    // The trash name: the rest of the ID, UTF-16 with its NUL at the end.
    size_t rest = bytes - head - sizeof(WIN32_FIND_DATAW);
    if (rest % sizeof(wchar_t) != 0) {
        return 1;
    }
    size_t units = rest / sizeof(wchar_t);
    const BYTE* name = raw + head + sizeof(WIN32_FIND_DATAW);
    for (size_t i = 0; i < units; ++i) {
        wchar_t unit;
        memcpy(&unit, name + i * sizeof(wchar_t), sizeof unit);
        if ((unit == L'\0') != (i + 1 == units)) {
            return 1;
        }
    }
    WIN32_FIND_DATAW data;
    memcpy(&data, raw + head, sizeof data);
    data.cFileName[MAX_PATH - 1] = L'\0';
    if (wcscmp(data.cFileName, item->original) != 0) {
        return 1;
    }
    item->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    item->size_known = 1;
    item->written = filetime_value(&data.ftLastWriteTime);
    item->written_exact = 1;
    return 0;
}

static void release_item(BinItem* item) {
    free(item->original);
    wine_free(item->unix_path);
    free(item->deleted_text);
    CoTaskMemFree(item->id);
}

// Reads one item's original path and deletion time into item; 0 on success.
// The item's ID list is the item's from then on.
static int read_item(IShellFolder2* folder, const BinColumns& columns, PITEMID_CHILD id,
                     BinItem* item) {
    memset(item, 0, sizeof *item);
    item->id = id;
    wchar_t* place = original_folder(folder, id, columns.from);
    wchar_t* name = original_name(folder, id);
    if (place != nullptr && name != nullptr) {
        item->original = join_original(place, name);
    }
    free(place);
    free(name);
    if (item->original == nullptr) {
        return 1;
    }
    item->deleted = exact_deletion_time(folder, id);
    if (item->deleted == 0) {
        item->deleted_text = column_text(folder, id, columns.date);
        if (item->deleted_text == nullptr) {
            return 1;
        }
        drop_direction_marks(item->deleted_text);
    }
    item->known = storage_facts(folder, id, item) == 0 ||
                  (runs_under_wine() && wine_id_facts(id, item) == 0);
    item->unix_path = wine_unix_path(item->original);
    return 0;
}

// What the visit of the bin's items shares with list_items.
struct BinListing {
    RecycleBin* bin;
    IShellFolder2* folder;
    BinColumns columns;
    size_t capacity;
    int failed; // an item could not be kept or read
};

// Keeps one item of the bin with its facts; stops the listing when that
// fails. The item's ID list is the listing's from here on.
static int take_bin_item(void* entry, void* caller_data) {
    PITEMID_CHILD id = *static_cast<PITEMID_CHILD*>(entry);
    BinListing* listing = static_cast<BinListing*>(caller_data);
    RecycleBin* bin = listing->bin;
    if (bin->count == listing->capacity) {
        size_t grown = listing->capacity == 0 ? 64 : listing->capacity * 2;
        BinItem* items = static_cast<BinItem*>(realloc(bin->items, grown * sizeof(BinItem)));
        if (items == nullptr) {
            CoTaskMemFree(id);
            listing->failed = 1;
            return 1;
        }
        bin->items = items;
        listing->capacity = grown;
    }
    BinItem* item = &bin->items[bin->count];
    if (read_item(listing->folder, listing->columns, id, item) != 0) {
        release_item(item);
        listing->failed = 1;
        return 1;
    }
    ++bin->count;
    return 0;
}

// Lists every item of the bin; 1 when the bin cannot be read whole (its
// enumeration broke off, or an item could not be read): an item that the
// listing missed may be the one that a run sent there.
static int list_items(RecycleBin* bin) {
    IShellFolder2* folder = bin_folder(bin);
    BinColumns columns = find_columns(folder);
    IEnumIDList* list = nullptr;
    HRESULT result = folder->EnumObjects(
        nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, &list);
    if (FAILED(result)) {
        return 1;
    }
    if (list == nullptr) {
        // S_FALSE without a list: the bin holds nothing.
        return 0;
    }
    BinListing listing = {};
    listing.bin = bin;
    listing.folder = folder;
    listing.columns = columns;
    int ended = shell_item_search(list, take_bin_item, &listing);
    list->Release();
    return listing.failed || ended != FOLDER_SEARCH_WHOLE ? 1 : 0;
}

int recycle_bin_open(RecycleBin* bin) {
    bin->folder = nullptr;
    bin->items = nullptr;
    bin->count = 0;
    bin->com = 0;
    // On Windows the shell's folders live in a single-threaded apartment.
    // Under Wine such an apartment makes a hidden window, and the first
    // window of a session starts explorer.exe as the desktop; without a
    // display that start waits for the RPC service for ten seconds on these
    // machines, and the program with it. Wine's bin folder and its menu need
    // no apartment of their own (they make no window and keep no thread), so
    // under Wine the thread joins the multithreaded one.
    DWORD model = runs_under_wine() ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
    HRESULT started = CoInitializeEx(nullptr, model | COINIT_DISABLE_OLE1DDE);
    if (FAILED(started) && started != RPC_E_CHANGED_MODE) {
        return 1;
    }
    bin->com = SUCCEEDED(started);
    IShellFolder* desktop = nullptr;
    PIDLIST_ABSOLUTE place = nullptr;
    IShellFolder2* folder = nullptr;
    if (SUCCEEDED(SHGetDesktopFolder(&desktop)) &&
        SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &place))) {
        if (FAILED(desktop->BindToObject(place, nullptr, IID_IShellFolder2,
                                         reinterpret_cast<void**>(&folder)))) {
            folder = nullptr;
        }
    }
    CoTaskMemFree(place);
    if (desktop != nullptr) {
        desktop->Release();
    }
    bin->folder = folder;
    if (folder == nullptr || list_items(bin) != 0) {
        recycle_bin_close(bin);
        return 1;
    }
    return 0;
}

void recycle_bin_close(RecycleBin* bin) {
    for (size_t i = 0; i < bin->count; ++i) {
        release_item(&bin->items[i]);
    }
    free(bin->items);
    bin->items = nullptr;
    bin->count = 0;
    if (bin->folder != nullptr) {
        bin_folder(bin)->Release();
        bin->folder = nullptr;
    }
    if (bin->com) {
        CoUninitialize();
        bin->com = 0;
    }
}

// The offset of the command that restores, among the commands of the menu:
// the one whose verb is "undelete" (Windows), or, in a menu that answers no
// verb and holds exactly Wine's two commands, Wine's Restore. -1 otherwise,
// so that no other command (Wine's Erase, which removes the item from the
// bin for good) is ever taken for it.
static int restore_offset(IContextMenu* menu, HMENU popup) {
    int count = GetMenuItemCount(popup);
    int found = -1;
    int answered = 0;
    int commands = 0;
    int wine_restore = 0;
    int wine_erase = 0;
    for (int position = 0; position < count; ++position) {
        UINT command = GetMenuItemID(popup, position);
        if (command == static_cast<UINT>(-1) || command < MENU_FIRST_COMMAND ||
            command > MENU_LAST_COMMAND) {
            continue;
        }
        UINT offset = command - MENU_FIRST_COMMAND;
        ++commands;
        wine_restore += offset == WINE_RESTORE_OFFSET;
        wine_erase += offset == WINE_ERASE_OFFSET;
        wchar_t verb[64];
        verb[0] = L'\0';
        if (SUCCEEDED(menu->GetCommandString(offset, GCS_VERBW, nullptr,
                                             reinterpret_cast<char*>(verb), 64))) {
            answered = 1;
            verb[63] = L'\0';
            if (CompareStringOrdinal(verb, -1, L"undelete", -1, TRUE) == CSTR_EQUAL) {
                found = static_cast<int>(offset);
            }
        }
    }
    if (found < 0 && !answered && commands == 2 && wine_restore == 1 && wine_erase == 1) {
        found = static_cast<int>(WINE_RESTORE_OFFSET);
    }
    return found;
}

int recycle_bin_restore(RecycleBin* bin, size_t index) {
    if (bin->folder == nullptr || index >= bin->count) {
        return 1;
    }
    PCUITEMID_CHILD id = static_cast<PCUITEMID_CHILD>(bin->items[index].id);
    IContextMenu* menu = nullptr;
    if (FAILED(bin_folder(bin)->GetUIObjectOf(nullptr, 1, &id, IID_IContextMenu, nullptr,
                                              reinterpret_cast<void**>(&menu))) ||
        menu == nullptr) {
        return 1;
    }
    int failed = 1;
    HMENU popup = CreatePopupMenu();
    if (popup != nullptr &&
        SUCCEEDED(menu->QueryContextMenu(popup, 0, MENU_FIRST_COMMAND, MENU_LAST_COMMAND,
                                         CMF_NORMAL))) {
        int offset = restore_offset(menu, popup);
        if (offset >= 0) {
            CMINVOKECOMMANDINFO invoke;
            memset(&invoke, 0, sizeof invoke);
            invoke.cbSize = sizeof invoke;
            // No dialog: the program reports on its own lines.
            invoke.fMask = CMIC_MASK_FLAG_NO_UI;
            invoke.lpVerb = MAKEINTRESOURCEA(offset);
            invoke.nShow = SW_SHOWNORMAL;
            failed = FAILED(menu->InvokeCommand(&invoke)) ? 1 : 0;
        }
    }
    if (popup != nullptr) {
        DestroyMenu(popup);
    }
    menu->Release();
    return failed;
}
