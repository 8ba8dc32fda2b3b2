// Feeds the input to the gml compiler (as object text and as handler code)
// and to the page scanner, compiling what a page holds as code the way the
// page reader does. Nothing is run: compiled code is only loaded, and Lua
// must accept all of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gmlfront.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
lua_State* state()
{
    static lua_State* L = luaL_newstate();
    return L;
}

void compileAndLoad(std::string_view text, gml::ChunkKind kind, int firstLine)
{
    gml::CompileOutput out = gml::compile(text, "fuzz.gml", kind, firstLine);
    if (!out.ok)
        return;
    lua_State* L = state();
    if (luaL_loadbuffer(L, out.lua.data(), out.lua.size(), "=fuzz.gml") != LUA_OK)
    {
        // Code the compiler accepted must load, whatever its size: a text
        // past one of Lua's limits is a compile error, never a load error.
        std::string message = lua_tostring(L, -1);
        std::fprintf(stderr, "generated Lua rejected: %s\n--- Lua ---\n%s\n", message.c_str(), out.lua.c_str());
        std::abort();
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
}

class Sink : public gml::MarkupSink
{
public:
    bool onOpen(const std::string&, const std::vector<gml::MarkupAttr>& attrs, int, bool canEnter) override
    {
        for (const gml::MarkupAttr& a : attrs)
        {
            if (a.isCall)
                gml::splitCallArgs(a.value);
            else if (a.name.rfind("On", 0) == 0)
                compileAndLoad(a.value, gml::ChunkKind::Handler, 1);
        }
        return canEnter;
    }
    void onClose(const std::string&) override {}
    void onText(std::string_view, int) override {}
    void onRaw(const std::string& tag, const std::vector<gml::MarkupAttr>&, std::string_view content, int,
               int contentLine) override
    {
        if (tag == "lml")
            compileAndLoad(content, gml::ChunkKind::Object, contentLine);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Reads of a few short names take the mirrored form.
    static const bool mirrored = []
    {
        for (const char* n : {"a", "b", "x", "CurPlan"})
            gml::addMirroredName(n);
        return true;
    }();
    (void)mirrored;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    compileAndLoad(text, gml::ChunkKind::Object, 1);
    compileAndLoad(text, gml::ChunkKind::Handler, 1);
    Sink sink;
    gml::scanMarkup(text, sink);
    (void)gml::looksLikeMarkup(text, "");
    return 0;
}
