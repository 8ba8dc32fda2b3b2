#pragma once
// The effect object over what the reader made of a text.
#include <string>

#include "fxmodel.h"

namespace d3dx_impl
{
// Makes the device's program and the passes' shaders, then the effect. A
// failure leaves *effect null and says why in errors (empty when there is
// nothing to say).
HRESULT CreateEffectObject(IDirect3DDevice9* device, FxEffect read, ID3DXEffect** effect,
                           std::string* errors);
} // namespace d3dx_impl
