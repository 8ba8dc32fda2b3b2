#pragma once
// The matrix texts of PartsBreak: the broken piece's offset to its bone
// (numbers one after another with one separator character each) and the
// ";"-separated form the spawning side reads. Both start from the identity:
// elements a short text does not give keep the identity's values, numbers
// beyond 16 are not read. Plain code over D3DX math.
#include "d3dx9math.h"

namespace partsmatrix
{
// strtod after strtod, one character skipped after each number, into out
// until n are read or the text ends (a place where no number can be read
// ends it too); true when exactly n were read.
bool ParseFloats(const char* text, float* out, int n);
D3DXMATRIX ReadOffsetText(const char* text);
// atof of each ";"-separated piece (empty pieces skipped), at most 16.
D3DXMATRIX ReadMatrixText(const char* text);
} // namespace partsmatrix
