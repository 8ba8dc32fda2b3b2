// Name ids and the case rules of names, shared by the compiler and the engine.
#include "gmlfront.h"

#include <mutex>
#include <set>
#include <string>

#include "codepage.h"

namespace gml
{
int nameId(std::string_view name)
{
    // FNV-1a, 32 bits: the same for a name in every process, so ids can
    // travel in network calls.
    uint32_t h = 2166136261u;
    for (unsigned char c : name)
    {
        h ^= c;
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

namespace
{
std::mutex g_mirroredLock;
std::set<std::string, std::less<>>& mirroredNames()
{
    static std::set<std::string, std::less<>> names;
    return names;
}
} // namespace

void addMirroredName(std::string_view name)
{
    std::lock_guard<std::mutex> guard(g_mirroredLock);
    mirroredNames().emplace(name);
}

bool isMirroredName(std::string_view name)
{
    std::lock_guard<std::mutex> guard(g_mirroredLock);
    return mirroredNames().count(name) != 0;
}

std::string lowerName(std::string_view name)
{
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (codepage::IsDBCSLeadByte(c) && i + 1 < out.size())
            ++i; // a double-byte character: its second byte is not a letter
        else if (c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string chunkName(std::string_view file)
{
    // "=" makes Lua print the name as it stands in "name:line:" messages.
    std::string name = "=";
    name.append(file.empty() ? std::string_view("(text)") : file);
    return name;
}
std::string loadErrorText(std::string_view luaMessage)
{
    std::string m(luaMessage);
    for (const char* cut : {" near ", " (limit is ", " in function at line ", " in main function"})
    {
        size_t at = m.find(cut);
        if (at != std::string::npos)
        {
            size_t end = std::string_view(cut) == " (limit is " ? m.find(')', at) : std::string::npos;
            m.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        }
    }
    static const struct
    {
        const char* lua;
        const char* gml;
    } words[] = {
        {"function or expression needs too many registers", "expression too complex"},
        {"function or expression too complex", "expression too complex"},
        {"chunk has too many syntax levels", "nesting too deep"},
        {"C stack overflow", "nesting too deep"},
        {"control structure too long", "block too long"},
        {"too many upvalues", "a function uses too many outer variables"},
    };
    for (const auto& w : words)
    {
        size_t at = m.find(w.lua);
        if (at != std::string::npos)
            m = m.substr(0, at) + w.gml;
    }
    return m;
}
} // namespace gml
