// The version text of a program: a small PE image with a version resource
// written by the test, read whole and cut at every length; an ELF program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gamestatic/gamestatic.h"

namespace
{
void put16(std::string& b, size_t at, uint16_t v)
{
    std::memcpy(&b[at], &v, 2);
}
void put32(std::string& b, size_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}
void pad4(std::string& b)
{
    b.resize((b.size() + 3) & ~size_t(3), '\0');
}
std::string utf16z(const std::u16string& text)
{
    std::string out(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
    return out;
}
// A version block: lengths, type, key, its value and its children.
std::string block(const std::u16string& key, const std::string& value, uint16_t valueLength, uint16_t type,
                  const std::string& children = "")
{
    std::string b(6, '\0');
    b += utf16z(key);
    pad4(b);
    b += value;
    if (!children.empty())
    {
        pad4(b);
        b += children;
    }
    put16(b, 0, uint16_t(b.size()));
    put16(b, 2, valueLength);
    put16(b, 4, type);
    return b;
}
std::string padded(std::string b)
{
    pad4(b);
    return b;
}

// MZ head, PE head, a PE32 optional header with 16 directories, one section
// ".rsrc" at address 0x1000 stored at 0x200, the resource tree type 16 /
// name 1 / language 0x409 and the version block.
std::string peImage(const std::u16string& version)
{
    const std::string strings = padded(block(u"CompanyName", utf16z(u"Orvane"), 7, 1)) +
                                block(u"FileVersion", utf16z(version), uint16_t(version.size() + 1), 1);
    const std::string info =
        block(u"VS_VERSION_INFO", std::string(52, '\x11'), 52, 0,
              block(u"StringFileInfo", "", 0, 1, block(u"040904b0", "", 0, 1, strings)));

    std::string rsrc(0x58, '\0');
    put16(rsrc, 0x0E, 1);
    put32(rsrc, 0x10, 16);
    put32(rsrc, 0x14, 0x80000000u | 0x18);
    put16(rsrc, 0x18 + 0x0E, 1);
    put32(rsrc, 0x18 + 0x10, 1);
    put32(rsrc, 0x18 + 0x14, 0x80000000u | 0x30);
    put16(rsrc, 0x30 + 0x0E, 1);
    put32(rsrc, 0x30 + 0x10, 0x409);
    put32(rsrc, 0x30 + 0x14, 0x48);
    put32(rsrc, 0x48, 0x1000 + 0x58);
    put32(rsrc, 0x4C, uint32_t(info.size()));
    rsrc += info;

    std::string image(0x200, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 0x3C, 0x40);
    std::memcpy(&image[0x40], "PE\0\0", 4);
    put16(image, 0x44, 0x14C);
    put16(image, 0x46, 1);     // sections
    put16(image, 0x54, 224);   // optional header size
    put16(image, 0x58, 0x10B); // PE32
    put32(image, 0x58 + 92, 16);
    put32(image, 0x58 + 96 + 16, 0x1000);
    put32(image, 0x58 + 96 + 20, uint32_t(rsrc.size()));
    const size_t section = 0x58 + 224;
    std::memcpy(&image[section], ".rsrc", 5);
    put32(image, section + 8, uint32_t(rsrc.size()));
    put32(image, section + 12, 0x1000);
    put32(image, section + 16, uint32_t(rsrc.size()));
    put32(image, section + 20, 0x200);
    return image + rsrc;
}

bool read(const std::string& bytes, std::string& out)
{
    return CGameStatic::ReadPeFileVersion(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

TEST(ExecFileVersionTest, APeImagesVersionTextIsReadFromItsFile)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ksc-pe-" + std::to_string(getpid()) + ".exe")).string();
    {
        std::ofstream out(path, std::ios::binary);
        const std::string image = peImage(u"1.2.30.4");
        out.write(image.data(), std::streamsize(image.size()));
    }
    std::string version = "old";
    EXPECT_EQ(CGameStatic::GetExecFileVer(path.c_str(), version), 1);
    EXPECT_EQ(version, "1.2.30.4");
    std::filesystem::remove(path);

    version = "old";
    EXPECT_EQ(CGameStatic::GetExecFileVer("/proc/self/exe", version), 0); // an ELF program
    EXPECT_EQ(CGameStatic::GetExecFileVer(path.c_str(), version), 0);     // gone
    EXPECT_EQ(CGameStatic::GetExecFileVer(nullptr, version), 0);
    EXPECT_EQ(version, "old");
}

TEST(ExecFileVersionTest, CutAndDamagedImagesGiveNoVersion)
{
    const std::string image = peImage(u"9.8");
    std::string out;
    ASSERT_TRUE(read(image, out));
    EXPECT_EQ(out, "9.8");
    for (size_t n = 0; n < image.size(); ++n)
    {
        out = "none";
        EXPECT_FALSE(read(image.substr(0, n), out)) << n;
        EXPECT_EQ(out, "none");
    }
    struct Damage
    {
        size_t at;
        uint32_t value;
    } damages[] = {
        {0x3C, 0xFFFFFFF0u},           // PE head past the end
        {0x58 + 96 + 16, 0x5000},      // resources at an address no section holds
        {0x200 + 0x14, 0x80000000u},   // a directory that points at itself
        {0x200 + 0x48, 0x1000 + 0x50}, // version data starting in the tree
        {0x200 + 0x4C, 0x7FFFFFFF},    // version data longer than the file
        {0x200 + 0x58, 0xFFFF},        // a block longer than its data
    };
    for (const Damage& d : damages)
    {
        std::string bad = image;
        put32(bad, d.at, d.value);
        EXPECT_FALSE(read(bad, out)) << std::hex << d.at;
    }
    EXPECT_FALSE(read("", out));
    EXPECT_FALSE(CGameStatic::ReadPeFileVersion(nullptr, 100, out));
}
} // namespace
