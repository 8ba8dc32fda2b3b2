// Name ids and the case rules of names, shared by the compiler and the engine.
#include "gmlfront.h"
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
} // namespace gml
