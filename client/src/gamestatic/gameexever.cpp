// The "FileVersion" text of a program's version resource. Only PE images
// carry one: every offset and length read from the file is checked against
// the file before it is used; any other file answers none.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codepage.h"
#include "gamestatic.h"
#include "qfxdiskname.h"

namespace
{
// A view over a buffer it doesn't own, so the buffer must outlive it. A null pointer counts as
// size zero, which makes each read fail. Values come out in the host's byte order, so the PE
// fields need a little-endian host.
class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    // The subtraction can't wrap because at <= m_size is tested first. With 100 bytes, at 98 and n
    // 4 compare 4 with 2 and fail.
    bool has(size_t at, size_t n) const { return at <= m_size && n <= m_size - at; }
    bool u16(size_t at, uint16_t& out) const { return read(at, &out, 2); }
    bool u32(size_t at, uint32_t& out) const { return read(at, &out, 4); }
    const uint8_t* at(size_t offset) const { return m_data + offset; }
    size_t size() const { return m_size; }

private:
    bool read(size_t at, void* out, size_t n) const
    {
        if (!has(at, n))
            return false;
        // Copied rather than cast: offsets taken from the file need not be aligned.
        std::memcpy(out, m_data + at, n);
        return true;
    }
    const uint8_t* m_data;
    size_t m_size;
};

struct Section
{
    uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

constexpr uint32_t kVersionType = 16;
constexpr int kMaxDepth = 8;

// The file offset of an image address, or false.
bool fileOffset(const std::vector<Section>& sections, uint32_t rva, size_t& out)
{
    for (const Section& s : sections)
    {
        // Only bytes present in the file count, so the smaller size wins: virtual 0x1800 and raw
        // 0x1000 give 0x1000. A virtual size of zero falls back to the raw size.
        const uint32_t span = s.virtualSize > s.rawSize ? s.rawSize : s.virtualSize ? s.virtualSize : s.rawSize;
        // The first comparison keeps the unsigned subtraction from wrapping. A section at 0x5000
        // with raw offset 0x3200 maps 0x5010 to 0x3210.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span)
        {
            out = size_t(s.rawOffset) + (rva - s.virtualAddress);
            return true;
        }
    }
    return false;
}

// The first leaf under a resource directory entry list (by type first):
// its data entry's offset inside the resource section.
bool firstLeaf(const Bytes& file, size_t base, size_t dir, int depth, uint32_t wantId, size_t& leaf, int& budget)
{
    // Directories may point back at themselves: the walk is bounded.
    if (depth > 2 || --budget < 0)
        return false;
    // The two counts end a 16-byte directory header; the eight-byte entries follow it, named ones
    // and numbered ones in a single run.
    uint16_t named = 0, ids = 0;
    if (!file.u16(base + dir + 12, named) || !file.u16(base + dir + 14, ids))
        return false;
    const size_t count = size_t(named) + ids;
    // The budget is shared by reference through the whole recursion, so it caps directories and
    // entries together, not per directory.
    for (size_t i = 0; i < count && budget > 0; ++i, --budget)
    {
        const size_t entry = base + dir + 16 + i * 8;
        uint32_t name = 0, target = 0;
        if (!file.u32(entry, name) || !file.u32(entry + 4, target))
            return false;
        // Only the type level is filtered, and a set high bit marks a named type. Below it the
        // first usable name and language are taken.
        if (depth == 0 && ((name & 0x80000000u) || name != wantId))
            continue;
        // A set high bit means a subdirectory, whose offset counts from the resource base, not
        // from this directory. If it yields no leaf, the loop goes on with the next entry.
        if (target & 0x80000000u)
        {
            if (firstLeaf(file, base, target & 0x7FFFFFFFu, depth + 1, wantId, leaf, budget))
                return true;
        }
        else if (depth > 0)
        {
            leaf = target;
            return true;
        }
    }
    return false;
}

// Reads a version block's head at `at` within [at, end): its total length,
// value length, type and key; `next` is where its value starts (aligned).
struct Block
{
    size_t start, end, value;
    uint16_t valueLength, type;
    std::u16string key;
};

// On false, out may be partly filled and must not be used.
bool readBlock(const Bytes& file, size_t at, size_t limit, Block& out)
{
    uint16_t length = 0;
    if (!file.u16(at, length) || !file.u16(at + 2, out.valueLength) || !file.u16(at + 4, out.type))
        return false;
    // The length includes the six-byte head. The limit is the enclosing block's end, so a child
    // can't reach past its parent.
    if (length < 6 || at + length > limit)
        return false;
    out.start = at;
    out.end = at + length;
    out.key.clear();
    size_t p = at + 6;
    for (;;)
    {
        uint16_t c = 0;
        if (p + 2 > out.end || !file.u16(p, c))
            return false;
        p += 2;
        if (c == 0)
            break;
        out.key.push_back(char16_t(c));
    }
    // Rounds the file offset up to a multiple of four: 0x326 becomes 0x328, and 0x328 stays.
    out.value = (p + 3) & ~size_t(3);
    return out.value <= out.end;
}

// Descends depth first: root, StringFileInfo, string table, string. The table's key isn't
// compared, so the first table holding the key wins. out is written only on a match.
bool findFileVersion(const Bytes& file, size_t at, size_t limit, int depth, std::string& out)
{
    if (depth > kMaxDepth)
        return false;
    Block block;
    if (!readBlock(file, at, limit, block))
        return false;
    if (depth == 3 && block.key == u"FileVersion")
    {
        // A text value counts in characters, its zero included.
        std::u16string text;
        // "1.2.3" has a value length of 6: five characters are taken and the zero ends the loop. A
        // length of zero gives an empty text and still counts as found.
        for (size_t i = 0; i < block.valueLength; ++i)
        {
            uint16_t c = 0;
            if (block.value + i * 2 + 2 > block.end || !file.u16(block.value + i * 2, c))
                return false;
            if (c == 0)
                break;
            text.push_back(char16_t(c));
        }
        out = codepage::Utf16ToGbk(text);
        return true;
    }
    // The root's value is the fixed file information; string tables have none.
    size_t child = block.value;
    // The root's value has to be skipped to reach its children: 52 bytes at 0x228 put the first
    // child at 0x25C.
    if (depth == 0)
        child = (block.value + block.valueLength + 3) & ~size_t(3);
    else if (depth < 3 && block.valueLength != 0)
        return false;
    if (depth == 0 && block.key != u"VS_VERSION_INFO")
        return false;
    // A sibling block with another key fails here, and the caller's loop moves on to the next
    // child.
    if (depth == 1 && block.key != u"StringFileInfo")
        return false;
    while (child + 6 <= block.end)
    {
        Block sub;
        // Without a valid length the next sibling can't be located, so the search of this block
        // ends.
        if (!readBlock(file, child, block.end, sub))
            return false;
        if (depth < 3 && findFileVersion(file, child, block.end, depth + 1, out))
            return true;
        // Siblings start on four-byte boundaries. A block is at least six bytes long, so child
        // grows on each pass and the loop ends.
        child = (sub.end + 3) & ~size_t(3);
    }
    return false;
}
} // namespace

// Goes from the headers through the section table to the resource section, then to the version
// data. out keeps its old value on failure.
bool CGameStatic::ReadPeFileVersion(const uint8_t* data, size_t size, std::string& out)
{
    const Bytes file(data, size);
    uint16_t mz = 0;
    uint32_t peAt = 0, signature = 0;
    if (!file.u16(0, mz) || mz != 0x5A4D || !file.u32(0x3C, peAt) || !file.u32(peAt, signature) ||
        signature != 0x00004550u)
        return false;
    const size_t coff = size_t(peAt) + 4;
    uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!file.u16(coff + 2, sectionCount) || !file.u16(coff + 16, optionalSize))
        return false;
    const size_t optional = coff + 20;
    if (!file.u16(optional, magic) || (magic != 0x10B && magic != 0x20B))
        return false;
    // The directories start at 96 in the 32-bit header and at 112 in the 64-bit one; their count
    // is the four bytes just before.
    const size_t dirs = optional + (magic == 0x10B ? 96 : 112);
    uint32_t dirCount = 0, resourceRva = 0;
    // Resources are directory 2, so three eight-byte entries must be declared and must fit: a
    // 32-bit header needs at least 120 bytes.
    if (!file.u32(dirs - 4, dirCount) || dirCount < 3 || dirs + 3 * 8 > optional + optionalSize ||
        !file.u32(dirs + 2 * 8, resourceRva) || resourceRva == 0)
        return false;

    std::vector<Section> sections;
    const size_t table = optional + optionalSize;
    for (size_t i = 0; i < sectionCount; ++i)
    {
        Section s;
        const size_t at = table + i * 40;
        if (!file.u32(at + 8, s.virtualSize) || !file.u32(at + 12, s.virtualAddress) ||
            !file.u32(at + 16, s.rawSize) || !file.u32(at + 20, s.rawOffset))
            return false;
        sections.push_back(s);
    }
    size_t base = 0;
    if (!fileOffset(sections, resourceRva, base))
        return false;
    size_t leaf = 0;
    int budget = 4096;
    if (!firstLeaf(file, base, 0, 0, kVersionType, leaf, budget))
        return false;
    uint32_t dataRva = 0, dataSize = 0;
    // Unlike directory offsets, the data entry holds an image address, so it goes through the
    // section table again.
    if (!file.u32(base + leaf, dataRva) || !file.u32(base + leaf + 4, dataSize))
        return false;
    size_t start = 0;
    if (!fileOffset(sections, dataRva, start) || !file.has(start, dataSize))
        return false;
    std::string version;
    if (!findFileVersion(file, start, start + dataSize, 0, version))
        return false;
    out = version;
    return true;
}

// Gives 1 with the text, or 0 when the name is null, the file doesn't open or no version is found.
int CGameStatic::GetExecFileVer(const char* fileName, std::string& out)
{
    if (!fileName)
        return 0;
    FILE* f = qfx::disk::FOpen(fileName, "rb");
    if (!f)
        return 0;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    // Version resources sit in the first megabytes of a program.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() < (64u << 20))
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return ReadPeFileVersion(bytes.data(), bytes.size(), out) ? 1 : 0;
}
