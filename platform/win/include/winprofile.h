#pragma once
// Profile (INI) files, read and written the system's way: sections and keys
// compared ignoring ASCII case; blanks around names and values trimmed and a
// pair of matching quotes around a value removed; bytes are GBK and left as
// they are. A relative file name is taken from the current directory.
//
// Writing keeps every other line, comments and order included, writes CRLF
// line ends, and replaces the file only once the new one is complete (a
// temporary file beside it, then a rename), so a failure leaves the old file.
#include "platformwin_api.h"
#include "wintypes.h"

// Copies the value, or the default when the file, section or key is missing,
// into the buffer, cut to size - 1 bytes, and answers the bytes copied.
// A null key lists the section's keys, a null section the section names, each
// ended by a zero and the list by a second zero.
PLATFORMWIN_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                               DWORD size, LPCSTR fileName);
// The value as a decimal number (leading digits, optional sign); the default
// when the key is missing.
PLATFORMWIN_API UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName);
// Sets the key (creating the file and section as needed); a null value
// removes the key, a null key the whole section. Names holding a line break,
// a key holding '=' or a section holding ']' are refused, as is a value with
// a line break: they would change the file's other entries.
PLATFORMWIN_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
