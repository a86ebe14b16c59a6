// A word of the use mode (UseModeTerm.h) as a widget's text.
#pragma once
#include <QString>

#include <string>

#include "UseModeTerm.h"

inline QString TermText(int row) { return QString::fromStdU16String(GetUseModeTerm(row)); }
