// Facts about UTF-16 code units that more than one layer needs: surrogate
// halves, and how many console cells a unit is taken to fill.
#pragma once

inline int is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

inline int is_low_surrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

inline int is_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// The console cells that one unit of text is estimated to fill, as the
// output layer and the key prompt both count them: 2 for any character
// beyond ASCII (it may be a double-width one), counted at the first half of
// a surrogate pair and 0 at the second; 8 for a tab, 0 for CR, backspace and
// bell, 1 for any other ASCII unit, and -1 for a unit that ends the visible
// line (LF, VT, FF).
int console_cells(wchar_t unit);
