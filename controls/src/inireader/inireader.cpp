/*
 * Turns the bytes of an INI-style text into a list of sections with their items, then answers
 * lookups from that list. The constructor hands the name to ReadIni, which loads the whole text by
 * one of two routes, chosen by a static flag, and passes it to Parse. Parse gives one byte at a
 * time to the handler for the current state; the handlers share only the phase and the section
 * list. Lookups scan that list and never go back to the file.
 */
#include "inireader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "ixmalloc.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "system.h"

int IniReader::m_sbLpkRead = 1;

IniReader::IniReader(const char* fileName)
{
    ReadIni(fileName);
}

void IniReader::SetLpkRead(int on)
{
    m_sbLpkRead = on;
}

int IniReader::GetLpkRead()
{
    return m_sbLpkRead;
}

void IniReader::ReadIni(const char* fileName)
{
    if (!fileName)
        return;
    if (m_sbLpkRead)
    {
        // The file object lives until Parse returns, and Parse copies what it keeps into strings,
        // so m_sections holds no pointers into the file's buffer.
        File file(fileName, "rb", 0);
        const char* data = file.getFileBuf();
        const int length = file.size();
        if (data && length > 0)
            Parse(data, length);
        return;
    }

    FILE* f = qfx::disk::FOpen(fileName, "rb");
    if (!f)
        return;
    struct stat st = {};
    // An empty file needs no parsing, and the upper bound keeps the length within the int that
    // Parse takes, even with one byte added for the terminator.
    if (fstat(fileno(f), &st) != 0 || st.st_size <= 0 || st.st_size >= 0x7fffffff)
    {
        std::fclose(f);
        return;
    }
    const size_t length = static_cast<size_t>(st.st_size);
    ixmalloc* heap = ixmalloc::getInstance();
    char* buffer =
        static_cast<char*>(heap->allocate(length + 1, 0, __FILE__, __LINE__, "IniReader::ReadIni"));
    if (buffer)
    {
        // Only the bytes the read delivered are parsed: a file that shrank
        // since its length was taken leaves no unread bytes in the buffer.
        const size_t got = std::fread(buffer, 1, length, f);
        buffer[got] = '\0';
        Parse(buffer, static_cast<int>(got));
        heap->free(buffer, __FILE__, __LINE__, "IniReader::ReadIni");
    }
    std::fclose(f);
}

void IniReader::Parse(const char* data, int length)
{
    // Starts between entries with no token open. For the seven bytes of "[a]", a line break and
    // "k=1", byte 2 closes section a, byte 4 starts the key, byte 5 ends it and adds the item, and
    // byte 6, being the last, completes the value "1".
    IniPhase phase;
    for (int i = 0; i < length; ++i)
    {
        switch (phase.state)
        {
        case 0:
            DisposeReady(m_sections, phase, data, i, length);
            break;
        case 1:
            DisposeSection(m_sections, phase, data, i, length);
            break;
        case 2:
            DisposeItem1(m_sections, phase, data, i, length);
            break;
        default:
            DisposeItem2(m_sections, phase, data, i, length);
            break;
        }
    }
}

bool IniReader::IsTrim(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void IniReader::DisposeReady(std::vector<IniSection>&, IniPhase& phase, const char* data, int i, int)
{
    const char c = data[i];
    if (IsTrim(c))
        return;
    if (c == '[')
    {
        phase = {1, -1};
        return;
    }
    // This byte is already the key's first, so its index is recorded here; after a "[" the start
    // stays -1 because the name begins one byte later.
    phase = {2, i};
}

void IniReader::DisposeSection(std::vector<IniSection>& sections, IniPhase& phase, const char* data, int i,
                               int)
{
    // The name starts right after "[", whatever that byte is.
    if (phase.start < 0)
    {
        phase.start = i;
        return;
    }
    if (data[i] == ']')
    {
        sections.push_back({std::string(data + phase.start, static_cast<size_t>(i - phase.start)), {}});
        phase = {0, -1};
    }
}

void IniReader::DisposeItem1(std::vector<IniSection>& sections, IniPhase& phase, const char* data, int i, int)
{
    if (phase.start < 0)
    {
        phase.start = i;
        return;
    }
    if (data[i] != '=')
        return;
    if (sections.empty())
    {
        // An entry before any section has nowhere to go.
        phase = {0, -1};
        return;
    }
    // The item is stored with an empty value at once, so a key whose "=" is the last byte is still
    // found, with the value "".
    sections.back().items.push_back(
        {std::string(data + phase.start, static_cast<size_t>(i - phase.start)), {}});
    phase = {3, -1};
}

void IniReader::DisposeItem2(std::vector<IniSection>& sections, IniPhase& phase, const char* data, int i,
                             int n)
{
    const char c = data[i];
    // State 3 is entered only after DisposeItem1 has pushed an item, so both back() calls have an
    // element to return.
    std::string& value = sections.back().items.back().second;
    if (i == n - 1)
    {
        // The end of the data ends the value as a blank would.
        const int from = phase.start < 0 ? i : phase.start;
        const int to = IsTrim(c) ? i : i + 1;
        if (to > from)
            value.append(data + from, static_cast<size_t>(to - from));
        phase = {0, -1};
        return;
    }
    if (phase.start < 0)
    {
        if (IsTrim(c))
            phase = {0, -1};
        else
            phase.start = i;
        return;
    }
    if (IsTrim(c))
    {
        value.append(data + phase.start, static_cast<size_t>(i - phase.start));
        phase = {0, -1};
    }
}

std::string IniReader::GetString(const char* section, const char* key, const char* def) const
{
    if (!def)
        return std::string();
    if (!section || !key)
        return def;
    for (const IniSection& s : m_sections)
    {
        if (s.name != section)
            continue;
        for (const IniItem& item : s.items)
            if (item.first == key)
                return item.second;
    }
    return def;
}

int IniReader::GetInt(const char* section, const char* key, int def) const
{
    // The default's text is copied at once: myitoa's buffer is shared.
    const std::string text(System::myitoa(def));
    // A stored value is used even when it is no number: "abc" gives 0 and "12px" gives 12,
    // whatever def is.
    return std::atoi(GetString(section, key, text.c_str()).c_str());
}

int IniReader::FindSection(const char* section) const
{
    if (!section)
        return 0;
    for (const IniSection& s : m_sections)
        if (s.name == section)
            return 1;
    return 0;
}
