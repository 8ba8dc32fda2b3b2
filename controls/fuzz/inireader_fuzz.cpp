// INI texts of any bytes into the controls' own INI reader: sections and
// items come out in file order, every name, key and value is a piece of the
// text, and each lookup answers the first item of its key.
//
// The reader's file is served from the input (the runtime's file system is
// not part of this harness). With ORVANE_FUZZ_SEEDS set to a folder, writes
// the seed corpus there (files written by the profile functions of the
// platform layer, as the game's configuration tools write them) and ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <strings.h>

#include "inireader/inireader.h"
#include "lumofile.h"
#include "system.h"
#include "winprofile.h"

#include "xkeel.h"

XKEEL_DEFINE_GETTERS()

namespace
{
std::string g_input;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void writeSeeds(const std::string& folder)
{
    const std::string file = folder + "/effect.ini.writing";
    const struct
    {
        const char* section;
        const char* key;
        const char* value;
    } entries[] = {
        {"Effect", "Texture", "fx/fire.tga"}, {"Effect", "Frames", "16"}, {"Effect", "Speed", "0.25"},
        {"Scene", "Fog", "1"},                {"Scene", "FogColor", "0x808080"},
        {"\xB3\xA1\xBE\xB0", "\xC3\xFB\xB3\xC6", "\xB2\xE2\xCA\xD4"}, // GBK section, key and value
        {"Table", "Key With Blanks", "v a l u e"},
    };
    for (const auto& e : entries)
        WritePrivateProfileStringA(e.section, e.key, e.value, file.c_str());
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(folder + "/profile", std::ios::binary) << written;
    std::ofstream(folder + "/no_section", std::ios::binary) << "Key=Value\r\n" << written;
    std::ofstream(folder + "/open_header", std::ios::binary) << written << "[Open";
    std::remove(file.c_str());
}
} // namespace

// The reader's file, served from the input.
File::File(const char*, const char*, int)
{
    m_data = g_input.data();
}
File::~File() = default;
int File::size()
{
    return static_cast<int>(g_input.size());
}
const char* System::myitoa(int value)
{
    static char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_input.assign(reinterpret_cast<const char*>(data), size);
    IniReader::SetLpkRead(1);
    IniReader reader("fuzz.ini");
    const IniReader copy(reader);
    // Lookups take C texts: names with a NUL byte cannot be asked for.
    auto askable = [](const std::string& text) { return text.find('\0') == std::string::npos; };
    for (const IniSection& section : reader.m_sections)
    {
        check(section.name.size() < size);
        if (askable(section.name))
            check(reader.FindSection(section.name.c_str()) == 1);
        for (const IniItem& item : section.items)
        {
            check(item.first.size() + item.second.size() < size);
            check(g_input.find(item.first) != std::string::npos && g_input.find(item.second) != std::string::npos);
            if (!askable(section.name) || !askable(item.first))
                continue;
            // The first item of the key in the first section of the name
            // that holds it: some value (never a line break, which ends one).
            const std::string found = copy.GetString(section.name.c_str(), item.first.c_str(), "\n");
            check(found != "\n");
            (void)copy.GetInt(section.name.c_str(), item.first.c_str(), -7);
        }
    }
    // A section the input does not name gives the default (the input may
    // name this one too: the fuzzer finds the text in the harness).
    const char* absent = "no such section \x02";
    bool named = false;
    for (const IniSection& section : reader.m_sections)
        named = named || strcasecmp(section.name.c_str(), absent) == 0;
    if (!named)
        check(reader.GetString(absent, "k", "d") == "d");
    check(reader.GetString(nullptr, "k", nullptr).empty());
    return 0;
}
