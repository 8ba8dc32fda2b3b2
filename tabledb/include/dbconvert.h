#pragma once
// Conversions between a field's stored value and text, chosen by the
// field's ADO data-type code (dbfieldtype.h). Each serves a fixed set of
// codes and reports any other through DbErrorBox as an internal error.
#include <cstdint>

// Writes the value's display text into buf (at most len bytes with the NUL;
// a longer text is cut at the buffer's end). An unsupported code leaves buf
// as it was.
void GetStrByDataType(char* buf, int len, int type, const void* value);

// Reads text as a value of the type into value and answers the bytes
// written; 0, with nothing written, for an unsupported code and for a date
// whose parts are out of range (year before 1900, month outside 1-12, day
// outside 1-31, hour above 23, minute or second above 59). A date past its
// month's end rolls into the next month on the local calendar.
int GetDataByStr(const char* text, int type, void* value);

// Whether two values of the type are equal; lengthA is a's byte count (for
// texts: with the NUL). Texts compare byte by byte.
bool DataEqual(int type, const void* a, const void* b, uint16_t lengthA);

// Writes the condition that selects a row by name = value ("%s=%d", a text
// in single quotes with its quotes doubled). False, with buf as it was, for
// an unsupported code or a condition that does not fit buf: a cut condition
// would select another record.
bool GetSelect(char* buf, int len, const char* name, const void* value, int type);
