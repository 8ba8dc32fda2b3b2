#pragma once
// The typed handle through which a caller of the map group's
// "GetSceneOffset" hands it the vector to fill: a D3DXVECTOR3 registered in
// the process's native-object table (qfxnativeobjects.h) for the length of
// the call. The group looks the number up under this type and refuses one
// that does not resolve.
#include <cstdint>

#include "vobject.h"

inline constexpr uint64_t kSceneOffsetHandleType = qfxMakeId(0x53434f46, 0x46534554);
