#pragma once
// The hand-written Lua side of the member-call benchmarks: what a binding
// written directly against Lua's C API does for the same call shapes.
//   methods: a userdata whose metatable's __index table holds the C
//            functions ("t:move(0, 0)");
//   reads:   a userdata whose metatable's __index is peerIndex, which calls
//            the getter found under the key ("t.width").
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include <initializer_list>
#include <utility>

namespace lua_peer
{
using Functions = std::initializer_list<std::pair<const char*, lua_CFunction>>;

// __index of the reading object: (object, key); the getter under the key in
// upvalue 1 answers for the object.
inline int peerIndex(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    const lua_CFunction getter = lua_tocfunction(L, -1);
    if (!getter)
        return 0;
    lua_settop(L, 1);
    return getter(L);
}

// Sets the global name to a new userdata of size bytes (its contents
// copied from data) with the methods in its __index table, or, when reads
// is set, with peerIndex over them.
inline void setPeer(lua_State* L, const char* name, const void* data, size_t size, Functions functions,
                    bool reads)
{
    void* box = lua_newuserdatauv(L, size, 0);
    const auto* from = static_cast<const unsigned char*>(data);
    auto* to = static_cast<unsigned char*>(box);
    for (size_t i = 0; i < size; ++i)
        to[i] = from[i];
    lua_newtable(L);
    lua_newtable(L);
    for (const auto& [key, fn] : functions)
    {
        lua_pushcfunction(L, fn);
        lua_setfield(L, -2, key);
    }
    if (reads)
        lua_pushcclosure(L, peerIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, name);
}

// Runs the global procedure proc with the argument n; its answer.
inline long run(lua_State* L, const char* proc, long n)
{
    lua_getglobal(L, proc);
    lua_pushinteger(L, n);
    lua_call(L, 1, 1);
    const long v = static_cast<long>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return v;
}
} // namespace lua_peer
