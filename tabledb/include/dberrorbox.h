#pragma once
// The database's error box: bad data that a table, row or set cannot use is
// shown to the user with a local time stamp.
#include "dbfieldtype.h"

// Shows "Y-M-D h:m:s " + the formatted message (Windows C runtime printf
// forms) in a box titled "TableCache" with OK and Cancel; a null format shows
// nothing. The text is at most 10240 bytes with its NUL; a longer message is
// cut. Cancel stops in an attached debugger and otherwise returns like OK.
// Any thread may call it: the text is composed per call.
void DbErrorBox(const char* format, ...);

// The local time the box stamps its text with. Tests install their own; null
// restores the system's local time.
using DbLocalTimeSource = DbDateTime (*)();
void DbSetLocalTimeSource(DbLocalTimeSource source);

inline constexpr unsigned kDbErrorBoxBytes = 10240;
