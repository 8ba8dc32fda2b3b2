#pragma once
// The reader of our effect format (versions 1 and 2). The whole format is
// described at the top of fxreader.cpp.
#include <string>
#include <string_view>

#include "d3d9effect.h"
#include "d3dx9effect.h"
#include "fxmodel.h"
#include "fxpreprocess.h"

namespace d3dx_impl
{
struct FxSource
{
    std::string name = "effect";                // in error texts; the including name for #include
    const FxIncludeResolver* include = nullptr; // null: #include is refused
};

// Reads an effect text with the caller's macros defined first. False on the
// first fault, with one "NAME(LINE,COLUMN): error: ..." line in errors;
// effect is untouched then.
bool ReadEffect(std::string_view text, const FxSource& source, const D3DXMACRO* macros, FxEffect* effect,
                std::string* errors);

// The same, for what the device sees only.
bool ReadEffect(std::string_view text, const D3DXMACRO* macros, D3D9EffectDesc* desc, std::string* errors);
} // namespace d3dx_impl
