#pragma once
// Geometry between scripts and native code: _FromScriptObject reads a 2-, 3-
// or 4-component vector or a 4x4 matrix out of any script value,
// _ToScriptObject wraps a size, a point, a vector, a colour or a matrix into
// a new script value. Every library that hands geometry to scripts (the 3D
// classes, the game, physics, projectiles, cameras) goes through these.
//
// Reading: the value behind a variable (exuviate) is asked for the engine's
// vector value of that size ("Vector2Object", "Vector3Object",
// "Vector4Object") or for a "MatrixObject"; when it has none, its text is
// read as comma-separated numbers with sscanf ("%f,%f,%f", 16 numbers for a
// matrix, row by row). Components the value does not supply keep what the
// output held, so a caller that wants a default fills the output first.
// Blanks may stand before a number, not before a comma: "1, 2" reads both,
// "1 ,2" stops after the 1.
#include "d3dx9math.h"
#include "lumo3d_api.h"
#include "scriptobject.h"
#include "wintypes.h"

// False, with the output untouched, for a null value; true otherwise (also
// when nothing could be read).
LUMO3D_API bool _FromScriptObject(script::ScriptObject* value, D3DXVECTOR2& out);
LUMO3D_API bool _FromScriptObject(script::ScriptObject* value, D3DVECTOR& out);
LUMO3D_API bool _FromScriptObject(script::ScriptObject* value, D3DXVECTOR4& out);
LUMO3D_API bool _FromScriptObject(script::ScriptObject* value, D3DMATRIX& out);

// A new script value each call.
// Sizes and points: a 2-vector of (cx, cy) or (x, y).
LUMO3D_API VREF _ToScriptObject(const SIZE& size);
LUMO3D_API VREF _ToScriptObject(const POINT& point);
LUMO3D_API VREF _ToScriptObject(const D3DXVECTOR2& v);
LUMO3D_API VREF _ToScriptObject(const D3DVECTOR& v);
LUMO3D_API VREF _ToScriptObject(const D3DXVECTOR4& v);
// A LongObject of the colour packed as 0xAARRGGBB: each channel times 255,
// cut toward zero, its low 8 bits; nothing is clamped (1.5 gives 0x7E, -0.5
// gives 0x81).
LUMO3D_API VREF _ToScriptObject(const D3DCOLORVALUE& colour);
// A script::MatrixObject holding a copy.
LUMO3D_API VREF _ToScriptObject(const D3DMATRIX& matrix);
