// The effect reader and its preprocessor on arbitrary text, with and without
// the engine's macros: it must answer with an effect or an error line, never
// crash or hang. Bytes after a first NUL are the text every #include finds,
// so that includes (and their nesting limit) are reached too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fxreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const D3DXMACRO macros[] = {{"VS_VERSION", "vs_3_0"},    {"PS_VERSION", "ps_3_0"},
                                       {"BOOL_TWEEN", "true"},      {"LIGHT_METHOD", "2"},
                                       {"CURRENT_BONE_COUNT", "5"}, {nullptr, nullptr}};
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    const std::string_view text = all.substr(0, nul);
    const std::string included(nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1));
    const d3dx_impl::FxIncludeResolver include =
        [&](const std::string&, const std::string& name, std::string* path, std::string* body)
    {
        *path = name;
        *body = included;
        return nul != std::string_view::npos;
    };
    d3dx_impl::FxSource source;
    source.include = &include;
    d3dx_impl::FxEffect effect;
    std::string errors;
    const bool ok = d3dx_impl::ReadEffect(text, source, (size & 1) ? macros : nullptr, &effect, &errors);
    if (ok == errors.empty())
        return 0;
    __builtin_trap(); // success without an error text, failure with one
}
