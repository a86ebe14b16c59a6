// The word table by use mode: every user-visible term in three wordings,
// column 0 for the dispensary, 1 for the infusion room and 2 for the
// blood-collection room ([SystemConfig] UseMode). Texts are GBK.
#pragma once
#include <string>

constexpr int kUseModeTermRows = 29;

// The row's text in the column of `mode` (1 and 2 pick their columns, any
// other value column 0), or the column-0 text when that one is empty. Null
// for a row outside 0..28.
const char* GetUseModeTermFor(int row, int mode);

// The same for the current UseMode, read at each call.
const char* GetUseModeTermA(int row);
// As UTF-16; an empty text for a row outside the table.
std::u16string GetUseModeTerm(int row);
