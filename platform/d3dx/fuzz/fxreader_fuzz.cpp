// The effect reader on arbitrary text, with and without the UI macros: it
// must answer with an effect or an error line, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fxreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const D3DXMACRO macros[] = {{"VS_VERSION", "vs_3_0"},
                                       {"PS_VERSION", "ps_3_0"},
                                       {"BOOL_TWEEN", "true"},
                                       {"BOOL_SLERP", "true"},
                                       {nullptr, nullptr}};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    D3D9EffectDesc desc;
    std::string errors;
    const bool ok = d3dx_impl::ReadEffect(text, (size & 1) ? macros : nullptr, &desc, &errors);
    if (ok == errors.empty())
        return 0;
    __builtin_trap(); // success without an error text, failure with one
}
