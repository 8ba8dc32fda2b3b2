#pragma once
// The buff tests' world: the game's classes registered, the tables of
// bufftables.h, and in window A a character "hero" whose scripts keep what
// the buff scripts and calls leave; the start script (the screen) records
// its "AddBuffer" and "DelBuffer" calls and the window its "DelAllBuffer".
#include <gtest/gtest.h>

#include <string>

#include "bufftables.h"
#include "gamelib/gamebuffmgr/gamebuffmgr.h"
#include "iomsg.h"
#include "item/itemtest.h"
#include "keeping_probe.h"
#include "pluginclasses.h"
#include "start/kscclasses.h"

namespace bufffixture
{
// The hero's script: marks of the buff scripts and of "OnSkillUse".
inline constexpr char kHeroScript[] =
    "var touched = 0;\nvar removed = 0;\nvar listedAtRemoval = -1;\nvar used = 0;\nvar skills = \"\";\n"
    "void OnSkillUse(id) { skills = skills + id + \";\"; }\n";
// The start script: each call as "buff:role:duration:count;" and the last
// multipliers.
inline constexpr char kScreenScript[] = "var adds = \"\";\nvar dels = \"\";\nvar lastT = 0;\nvar lastN = 0;\n"
                                        "void AddBuffer(r, b, d, c, t, n) { adds = adds + b + \":\" + r + "
                                        "\":\" + d + \":\" + c + \";\"; lastT = t; "
                                        "lastN = n; }\n"
                                        "void DelBuffer(r, b) { dels = dels + b + \":\" + r + \";\"; }\n";
inline constexpr char kWindowScript[] = "var allGone = 0;\nvoid DelAllBuffer(r) { allGone = r; }\n";

inline void registerClasses()
{
    ASSERT_TRUE(bufftables::define());
    static bool done = false;
    if (!done)
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
        done = true;
    }
}

// A message as the connection hands it over: exactly the payload's bytes.
inline long deliver(Item* target, const char* name, const std::string& payload)
{
    std::vector<char> bytes(payload.begin(), payload.end());
    IOMSG msg;
    msg.data = bytes.empty() ? nullptr : bytes.data();
    msg.length = int32_t(bytes.size());
    return target->netFun(script::ScrivoObject::hascord(name, -1), msg.data, &msg);
}

inline void clearTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}
// The traced lines that hold the text.
inline std::vector<std::string> tracesWith(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    std::vector<std::string> found;
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

// The stored list's bytes.
inline std::string listOf(CGameBuffMgr* buffs)
{
    uint16_t length = 0;
    const uint8_t* list = buffs->GetBuffBuf(length);
    return list ? std::string(reinterpret_cast<const char*>(list), length) : std::string();
}
} // namespace bufffixture
