#pragma once
// Names and descriptions of the status codes that Direct3D 9, D3DX 9 and
// COM return through our layer, for error reports: the name is the
// constant's ("D3DERR_INVALIDCALL"), the description one sentence. A code
// not in the table is named "Unknown" and described "Unknown error.".
// Both texts are static.
#include "comtypes.h"

const char* DXGetErrorStringA(HRESULT hr);
const char* DXGetErrorDescriptionA(HRESULT hr);

inline const char* DXGetErrorString(HRESULT hr)
{
    return DXGetErrorStringA(hr);
}
inline const char* DXGetErrorDescription(HRESULT hr)
{
    return DXGetErrorDescriptionA(hr);
}
