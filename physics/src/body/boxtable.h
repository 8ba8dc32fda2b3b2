#pragma once
// The body's box table: a table file whose rows define a physics box (kind
// 1) and a trigger box (kind 2) of the body. Columns: 1 the kind (0 skips the
// row), 3 the box id, 5 the full size x;y;z, 6 the bone, 7 the sixteen
// numbers of the local matrix, row by row; 0, 2 and 4 are not used. A row
// taller than 0.2 and wider than 0.001 in x and z makes the body answer the
// group's proximity question as a box of its size.
#include <cstdint>

#include "d3dx9math.h"

class CTestBody;

// The id of a body's physics-box record; trigger records carry the box id.
inline constexpr int32_t kPhysBoxProxyId = 999;

// false when the table has no data row. The first row of each kind makes
// its box; more physics-box rows alert, none is traced. The boxes of an
// earlier load are released first.
bool LoadBoxTable(const char* fileName, CTestBody* body);

// The eight corners of a box of that full size standing on its base (its
// origin the centre of the bottom face), and its twelve triangles wound to
// face outwards.
void BoxCorners(const D3DXVECTOR3& size, float out[24]);
extern const uint32_t kBoxTriangles[36];
