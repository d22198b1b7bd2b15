// The console-cell estimate of a code unit.
#include "base/text_units.h"

// Masks the unit to 16 bits and tests low surrogates before the wide range, so the pair D83D DE00
// counts 2 + 0 cells.
int console_cells(wchar_t unit) {
    unsigned value = static_cast<unsigned>(unit) & 0xFFFF;
    if (is_low_surrogate(value)) {
        return 0;
    }
    if (value >= 0x80) {
        return 2;
    }
    switch (value) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
        return -1;
    case 0x09:
        return 8;
    case 0x0D:
    case 0x08:
    case 0x07:
        return 0;
    default:
        return 1;
    }
}
