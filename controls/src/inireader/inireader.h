#pragma once
// IniReader: reads an INI-style text once, when it is built, and answers
// lookups by section and key. The game's effect, scene and table code reads
// its configuration files through it.
//
// The format is this reader's own: "[" name "]" opens a section; a key runs
// from its first non-blank byte, blanks and line breaks included, to the next
// "="; its value is the run of non-blank bytes right after the "=". There
// are no comments, quotes or escapes. Entries before the first section are
// dropped. Texts are bytes, compared exactly; nothing is converted.
#include <string>
#include <utility>
#include <vector>

#include "lumo2ctrl_api.h"

// A key and its value.
using IniItem = std::pair<std::string, std::string>;

struct IniSection
{
    std::string name;
    // In file order.
    std::vector<IniItem> items;
};

class LUMO2CTRL_API IniReader
{
public:
    IniReader() = default;
    // Reads the file; a null name or a file that cannot be read leaves the
    // reader empty. The caller names the file: any path it gives is read.
    explicit IniReader(const char* fileName);
    IniReader(const IniReader& other) = default;
    IniReader& operator=(const IniReader& other) = default;
    ~IniReader() = default;

    // Non-zero (the start): files are read through the runtime's file system,
    // packages included; zero: plain files from disk. Read by every
    // construction that follows.
    static void SetLpkRead(int on);
    static int GetLpkRead();

    // The value of the first item with that key in the first section of that
    // name holding it; def when none does. A null def gives "" at once; a
    // null section or key gives def.
    std::string GetString(const char* section, const char* key, const char* def) const;
    // GetString with def in decimal, read back as atoi reads it.
    int GetInt(const char* section, const char* key, int def) const;
    // 1 when a section of that exact name exists, else 0 (also for null).
    int FindSection(const char* section) const;

    // The sections in file order.
    std::vector<IniSection> m_sections;

private:
    // The parser's state: 0 between entries, 1 in a section header, 2 in a
    // key, 3 in a value; the index where the current token began, -1 none.
    struct IniPhase
    {
        int state = 0;
        int start = -1;
    };

    void ReadIni(const char* fileName);
    void Parse(const char* data, int length);
    static void DisposeReady(std::vector<IniSection>& sections, IniPhase& phase, const char* data, int i,
                             int n);
    static void DisposeSection(std::vector<IniSection>& sections, IniPhase& phase, const char* data, int i,
                               int n);
    static void DisposeItem1(std::vector<IniSection>& sections, IniPhase& phase, const char* data, int i,
                             int n);
    static void DisposeItem2(std::vector<IniSection>& sections, IniPhase& phase, const char* data, int i,
                             int n);
    static bool IsTrim(char c);

    static int m_sbLpkRead;
};
