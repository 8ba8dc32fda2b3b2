#pragma once
// GB2312 <-> Big5 by table, one look-up per double-byte code. The language
// files store new texts converted to Big5 when System::sm_bBig5Language is
// set. Both write exactly length bytes to dest (no terminator); dest may be
// src itself. A code without counterpart becomes two spaces; single bytes,
// codes outside the table's range and a lone first byte at the end are
// copied unchanged.
#include "lumo2_api.h"

// First byte 0xA1-0xF7 with second byte 0xA1-0xFE: the Big5 code of the
// character's traditional form.
LUMO2_API void gb2312ToBig5(const char* src, int length, char* dest);
// First byte 0xA1-0xF9 with second byte 0x40-0xFE: the GB2312 code of the
// character's simplified form ("??" for the second byte 0x7F).
LUMO2_API void big5ToGb2312(const char* src, int length, char* dest);
