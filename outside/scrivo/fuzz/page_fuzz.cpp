// The page reader on arbitrary text: tags become objects of a small
// registered class tree, attributes are applied as properties, variables,
// member calls and handlers, and lml blocks that hold markup nest pages.
// Script code never runs: a Lua count hook stops every chunk at its first
// instruction, so calls and handlers only go as far as being compiled and
// refused. Whatever the text, reading must return and every object it made
// must be gone once the root is released.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine.h"
#include "scriptvalue.h"
#include "scrivoobject.h"

extern "C"
{
#include <lauxlib.h>
}

using namespace script;

namespace
{
int g_live = 0;

std::string Text(ScriptObject* v)
{
    CHashString s = v->to_string();
    return std::string(s, size_t(s.GetLength()));
}

// Takes children; "src" and "value" are properties, "src(x)" a member.
class FuzzItem : public ScrivoObject
{
public:
    FuzzItem() { ++g_live; }
    ~FuzzItem() override { --g_live; }
    ScrivoObject* clone(const char*, unsigned) override { return new FuzzItem(); }
    const char* getClassName() override { return "FuzzItem"; }
    CFUNRESULT script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra) override
    {
        static const int kSrc = hascord("src");
        static const int kAppend = hascord("appendString");
        if (id == kSrc || id == kAppend)
        {
            if (args.size() >= 1 && args[0])
                m_text += Text(args[0]);
            return CFUN_OK;
        }
        return ScrivoObject::script_callfunc(id, args, extra);
    }
    bool script_setvalue(int id, ScriptObject* v, const char* name, ScrivoObject* owner) override
    {
        static const int kSrc = hascord("src");
        static const int kValue = hascord("value");
        if (id == kSrc || id == kValue)
        {
            m_text = v ? Text(v) : std::string();
            return true;
        }
        return ScrivoObject::script_setvalue(id, v, name, owner);
    }
    void print(const char*, ...) override {}

private:
    std::string m_text;
};

// Takes no children.
class FuzzLeaf : public FuzzItem
{
public:
    ScrivoObject* clone(const char*, unsigned) override { return new FuzzLeaf(); }
    const char* getClassName() override { return "FuzzLeaf"; }
    bool isHtmlEnableChild() override { return false; }
};

void StopScripts(lua_State* L, lua_Debug*)
{
    luaL_error(L, "no script runs in the page fuzz");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ScrivoObject::addClass("item", new FuzzItem());
    ScrivoObject::addClass("page", new FuzzItem());
    ScrivoObject::addClass("style", new FuzzItem());
    ScrivoObject::addClass("leaf", new FuzzLeaf());
    Engine& e = Engine::get();
    std::lock_guard<script::EngineLock> guard(e.lock());
    lua_sethook(e.L(), StopScripts, LUA_MASKCOUNT, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int before = g_live;
    {
        VREFT<FuzzItem> root(new FuzzItem());
        root->scripttxt(text.c_str(), "fuzz.lml", true);
        root->del();
    }
    // Objects a chunk touched are held by their Lua userdata until collected.
    Engine& e = Engine::get();
    {
        std::lock_guard<script::EngineLock> guard(e.lock());
        lua_gc(e.L(), LUA_GCCOLLECT);
    }
    if (g_live != before)
        std::abort();
    return 0;
}
