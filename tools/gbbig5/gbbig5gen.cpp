// gbbig5gen: writes the two conversion tables of the runtime's GB2312/Big5
// converters as a C++ include file.
//
//   gbbig5gen <simplified-to-traditional map> <traditional-to-simplified map> <output>
//
// The maps are OpenCC's character dictionaries in text form: one line per
// character, the character, a tab, then its counterparts separated by
// spaces, the usual one first (generate.sh makes them from Debian's opencc).
//
// GB2312 to Big5: every GB2312 code (first byte 0xA1-0xF7, second 0xA1-0xFE)
// goes to Unicode through the GBK code page, to its traditional form by the
// map (the first counterpart that Big5 holds; the character itself when it
// has none or none is held), and to Big5 through iconv. Big5 to GB2312 is the
// reverse: Big5 (first byte 0xA1-0xF9, second 0x40-0x7E and 0xA1-0xFE) to
// Unicode by iconv, to its simplified form by the other map, to GB2312
// through the GBK code page, kept only when the code lies in GB2312's range.
// A cell without counterpart holds two spaces; the Big5 cell of second byte
// 0x7F holds "??".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codepage.h"

namespace
{
using Map = std::map<std::u16string, std::vector<std::u16string>>;

// One character of UTF-16 text (a surrogate pair counts as one).
std::vector<std::u16string> splitChars(const std::u16string& text)
{
    std::vector<std::u16string> out;
    for (size_t i = 0; i < text.size();)
    {
        size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

bool readMap(const char* path, Map& map)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::u16string key = codepage::Utf8ToUtf16(line.substr(0, tab));
        std::vector<std::u16string> values;
        std::istringstream rest(line.substr(tab + 1));
        std::string word;
        while (rest >> word)
            values.push_back(codepage::Utf8ToUtf16(word));
        if (!values.empty() && splitChars(key).size() == 1)
            map.emplace(key, std::move(values));
    }
    return !map.empty();
}

// iconv of UTF-16LE text to or from another encoding; false when any
// character does not convert.
bool convert(iconv_t cd, const std::string& in, std::string& out)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.assign(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
        return false;
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1))
        return false;
    out.resize(out.size() - dstLeft);
    return true;
}

std::string toBytes(const std::u16string& text)
{
    std::string bytes;
    for (char16_t c : text)
    {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

std::u16string fromBytes(const std::string& bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

// A character of the code page that stands for itself: not a replacement,
// not a private-use code.
bool realChar(const std::u16string& c)
{
    if (c.empty())
        return false;
    const char16_t u = c[0];
    return u != 0xFFFD && !(u >= 0xE000 && u <= 0xF8FF);
}

// The map's counterparts of the character in its order, then the character
// itself.
std::vector<std::u16string> candidates(const Map& map, const std::u16string& c)
{
    std::vector<std::u16string> out;
    if (auto it = map.find(c); it != map.end())
        out = it->second;
    out.push_back(c);
    return out;
}

void writeTable(std::FILE* out, const char* name, int rows, int cellsPerRow, const std::vector<std::string>& table)
{
    std::fprintf(out, "static const char %s[%d][%d] = {\n", name, rows, cellsPerRow * 2 + 1);
    for (int r = 0; r < rows; ++r)
    {
        const std::string& row = table[static_cast<size_t>(r)];
        std::fprintf(out, "    // row 0x%02X\n", 0xA1 + r);
        for (size_t i = 0; i < row.size(); i += 32)
        {
            std::fputs(i == 0 ? "    \"" : "    \"", out);
            for (size_t j = i; j < row.size() && j < i + 32; ++j)
                std::fprintf(out, "\\x%02X", static_cast<unsigned char>(row[j]));
            std::fputs(i + 32 >= row.size() ? "\",\n" : "\"\n", out);
        }
    }
    std::fputs("};\n", out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s <s2t map> <t2s map> <output>\n", argv[0]);
        return 2;
    }
    Map s2t, t2s;
    if (!readMap(argv[1], s2t) || !readMap(argv[2], t2s))
    {
        std::fprintf(stderr, "gbbig5gen: cannot read the character maps\n");
        return 1;
    }
    iconv_t toBig5 = iconv_open("BIG5", "UTF-16LE");
    iconv_t fromBig5 = iconv_open("UTF-16LE", "BIG5");
    if (toBig5 == reinterpret_cast<iconv_t>(-1) || fromBig5 == reinterpret_cast<iconv_t>(-1))
    {
        std::fprintf(stderr, "gbbig5gen: iconv has no BIG5: %s\n", std::strerror(errno));
        return 1;
    }

    int mapped = 0;
    std::vector<std::string> gbTable;
    for (int first = 0xA1; first <= 0xF7; ++first)
    {
        std::string row;
        for (int second = 0xA1; second <= 0xFE; ++second)
        {
            const char code[2] = {static_cast<char>(first), static_cast<char>(second)};
            const std::u16string c = codepage::GbkToUtf16(std::string_view(code, 2));
            std::string cell = "  ";
            if (splitChars(c).size() == 1 && realChar(c))
            {
                for (const std::u16string& t : candidates(s2t, c))
                {
                    std::string big5;
                    if (convert(toBig5, toBytes(t), big5) && big5.size() == 2)
                    {
                        cell = big5;
                        ++mapped;
                        break;
                    }
                }
            }
            row += cell;
        }
        gbTable.push_back(row);
    }

    int mappedBack = 0;
    std::vector<std::string> big5Table;
    for (int first = 0xA1; first <= 0xF9; ++first)
    {
        std::string row;
        for (int second = 0x40; second <= 0xFE; ++second)
        {
            std::string cell = "  ";
            if (second == 0x7F)
                cell = "??";
            else if (second <= 0x7E || second >= 0xA1)
            {
                const char code[2] = {static_cast<char>(first), static_cast<char>(second)};
                std::string utf16;
                if (convert(fromBig5, std::string(code, 2), utf16))
                {
                    const std::u16string c = fromBytes(utf16);
                    if (splitChars(c).size() == 1 && realChar(c))
                    {
                        for (const std::u16string& s : candidates(t2s, c))
                        {
                            const std::string gb = codepage::Utf16ToGbk(s);
                            const auto b0 = gb.size() == 2 ? static_cast<unsigned char>(gb[0]) : 0;
                            const auto b1 = gb.size() == 2 ? static_cast<unsigned char>(gb[1]) : 0;
                            if (b0 >= 0xA1 && b0 <= 0xF7 && b1 >= 0xA1 && b1 <= 0xFE)
                            {
                                cell = gb;
                                ++mappedBack;
                                break;
                            }
                        }
                    }
                }
            }
            row += cell;
        }
        big5Table.push_back(row);
    }
    iconv_close(toBig5);
    iconv_close(fromBig5);

    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out)
    {
        std::fprintf(stderr, "gbbig5gen: cannot write %s\n", argv[3]);
        return 1;
    }
    std::fputs("// Generated by tools/gbbig5/gbbig5gen (see README.md there); do not edit.\n"
               "// GB2312 to Big5: rows 0xA1-0xF7, cells 0xA1-0xFE. Big5 to GB2312: rows\n"
               "// 0xA1-0xF9, cells 0x40-0xFE. Two spaces: no counterpart.\n",
               out);
    std::fprintf(out, "// %d GB2312 codes with a Big5 form, %d Big5 codes with a GB2312 form.\n", mapped, mappedBack);
    writeTable(out, "kGb2312ToBig5", 87, 94, gbTable);
    writeTable(out, "kBig5ToGb2312", 89, 191, big5Table);
    const bool ok = std::fclose(out) == 0;
    std::printf("gbbig5gen: %d GB2312 codes mapped, %d Big5 codes mapped\n", mapped, mappedBack);
    return ok ? 0 : 1;
}
