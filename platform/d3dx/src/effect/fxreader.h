#pragma once
// The reader of our effect format, version 1. The whole format is described
// at the top of fxreader.cpp; later versions extend it there.
#include <string>
#include <string_view>

#include "d3d9effect.h"
#include "d3dx9effect.h"

namespace d3dx_impl
{
// Reads an effect text with the caller's macros defined first. False on the
// first fault, with one "effect(line): error: ..." line in errors.
bool ReadEffect(std::string_view text, const D3DXMACRO* macros, D3D9EffectDesc* desc, std::string* errors);
} // namespace d3dx_impl
