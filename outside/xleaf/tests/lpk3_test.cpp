// Reading LPK3 package directories and files.
#include <gtest/gtest.h>

#include <cstring>

#include "lpk3.h"
#include "xleaf_test_util.h"

using namespace xleaftest;

namespace
{
// Feeds package files built in memory to the directory reader, then reads real files through
// lpk3::Package. The reader gets its bytes from a callback, and this one fails the test on any
// read outside the file, so each damaged file also checks that sizes are verified before they are
// used. The outcomes to tell apart are Empty for no trailer, Corrupt for a directory that
// contradicts the file, and Ok, where single entries may still be rejected or the directory found
// by looking back.
lpk3::Directory readFromMemory(const std::string& file)
{
    return lpk3::readDirectory(
        [&file](uint64_t offset, void* buffer, size_t count)
        {
            // The offset is compared first so that the subtraction cannot wrap. Testing offset +
            // count instead could overflow for huge values and let them pass.
            if (offset > file.size() || count > file.size() - offset)
                ADD_FAILURE() << "read outside the file: " << offset << "+" << count;
            // ADD_FAILURE records the failure but does not leave the function, so the copy has to
            // be prevented separately.
            if (offset > file.size() || count > file.size() - offset)
                return false;
            std::memcpy(buffer, file.data() + offset, count);
            return true;
        },
        file.size());
}
} // namespace

TEST(Lpk3, ChecksumMatchesTheWritersRule)
{
    EXPECT_EQ(lpk3::checksum("abc", 3), 332u);
    const unsigned char high[] = {255, 128};
    EXPECT_EQ(lpk3::checksum(high, 2), 715828181u);
    // Null is accepted together with a length of 0.
    EXPECT_EQ(lpk3::checksum(nullptr, 0), 0u);
    const std::string text = "a longer text \x95\x5C with high bytes \xFF\x80";
    EXPECT_EQ(lpk3::checksum(text.data(), text.size()), lpk3Checksum(text));
}

TEST(Lpk3, ReadsEveryEntryOfAWrittenPackage)
{
    const std::string file =
        lpk3Package({{"ui/index.gml", "void main(){}"}, {"Img/Back.TGA", std::string(3000, 'x')}, {"e", ""}});
    const lpk3::Directory dir = readFromMemory(file);
    ASSERT_EQ(dir.status, lpk3::Status::Ok);
    EXPECT_EQ(dir.rejected, 0u);
    ASSERT_EQ(dir.entries.size(), 3u);
    const lpk3::Entry& index = dir.entries.at("ui/index.gml");
    EXPECT_EQ(index.offset, 0u);
    EXPECT_EQ(index.size, 13u);
    // Names are keyed normalised, as the runtime asks for them.
    const lpk3::Entry& back = dir.entries.at("img/back.tga");
    // File data starts on 2048-byte boundaries: the 13 bytes of the first file take up 0 to 2047,
    // and the second begins at 2048.
    EXPECT_EQ(back.offset, 2048u);
    EXPECT_EQ(back.size, 3000u);
    EXPECT_EQ(back.checksum, lpk3Checksum(std::string(3000, 'x')));
    EXPECT_EQ(dir.entries.at("e").size, 0u);
}

TEST(Lpk3, APackageWithoutSignatureOrTrailerIsEmpty)
{
    std::string wrongSignature = lpk3Package({{"a", "1"}});
    wrongSignature[wrongSignature.size() - 5] = '2'; // "LPK3.2"
    // 15 bytes is one short of a trailer, which is two 32-bit numbers and 8 bytes of signature.
    // None of these files counts as corrupt; they merely hold no directory.
    for (const std::string& file :
         {std::string(), std::string(15, 'L'), std::string(4096, '\0'), wrongSignature})
    {
        const lpk3::Directory dir = readFromMemory(file);
        EXPECT_EQ(dir.status, lpk3::Status::Empty);
        EXPECT_TRUE(dir.entries.empty());
    }
}

TEST(Lpk3, ADirectoryThatDoesNotFitTheFileOpensNothing)
{
    const std::string good = lpk3Package({{"first.txt", "one"}, {"second.txt", "two"}});
    // The trailer ends with the directory size (4 bytes) and the signature (8 bytes), so the size
    // starts 12 bytes before the end.
    const size_t sizeField = good.size() - 12;
    auto withDirSize = [&](uint32_t dirSize)
    {
        // Works on a copy, so each case starts from the same good file.
        std::string f = good;
        std::string v;
        putU32(v, dirSize);
        f.replace(sizeField, 4, v);
        return f;
    };
    // A directory made of the given entry bytes and a trailer that counts
    // them, after 16 bytes of data.
    auto rawDirectory = [](const std::string& entries)
    {
        std::string trailer;
        putU32(trailer, 1);
        // The directory size includes the 16 bytes of the trailer itself, which is why 15 is an
        // impossible value in the cases below.
        putU32(trailer, static_cast<uint32_t>(entries.size() + 16));
        trailer.append("LPK3.1", 7);
        trailer.push_back('*');
        return std::string(16, 'd') + entries + trailer;
    };
    // The fixed part of an entry is six 32-bit numbers, 24 bytes, followed by the name and its
    // closing zero. In the last case below, 10 bytes are left after a complete entry, too few for
    // another fixed part.
    std::string fixed;
    for (uint32_t v : {1u, 0u, 0u, 0u, 0u, 0u})
        putU32(fixed, v);

    struct Case
    {
        const char* what;
        std::string file;
    } cases[] = {
        {"directory size below the trailer", withDirSize(15)},
        {"directory size beyond the file", withDirSize(static_cast<uint32_t>(good.size()) + 1)},
        {"directory size at 4 GB", withDirSize(0xFFFFFFFF)},
        {"a name that runs into the trailer", rawDirectory(fixed + "abc")},
        {"a fixed part with no name", rawDirectory(fixed)},
        {"a remainder too short for an entry", rawDirectory(fixed + "a" + '\0' + "0123456789")},
    };
    for (const Case& c : cases)
    {
        const lpk3::Directory dir = readFromMemory(c.file);
        EXPECT_EQ(dir.status, lpk3::Status::Corrupt) << c.what;
        EXPECT_TRUE(dir.entries.empty()) << c.what;
        EXPECT_FALSE(dir.error.empty()) << c.what;
    }
}

TEST(Lpk3, EntriesWhoseBytesLieOutsideTheDataAreaAreLeftOut)
{
    // The data area is bytes 0 to 99, and each entry gives name, size, offset and checksum.
    // "inside" just fits with 0 + 100, while 60 + 50 = 110 reaches into the directory. In 32 bits
    // 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look valid, so the sum needs more room. The last
    // entry is refused for its empty name.
    const std::string data(100, 'd');
    const std::string file = data + lpk3Directory({
                                        {"inside", 100, 0, 0},
                                        {"past the end", 1, 100, 0},
                                        {"into the directory", 50, 60, 0},
                                        {"offset wraps", 0x20, 0xFFFFFFF0, 0},
                                        {"size at 4 GB", 0xFFFFFFFF, 1, 0},
                                        {"", 1, 0, 0},
                                    });
    const lpk3::Directory dir = readFromMemory(file);
    // Bad entries are dropped one by one and counted; they do not make the directory corrupt.
    ASSERT_EQ(dir.status, lpk3::Status::Ok);
    EXPECT_EQ(dir.rejected, 5u);
    ASSERT_EQ(dir.entries.size(), 1u);
    EXPECT_EQ(dir.entries.count("inside"), 1u);
}

TEST(Lpk3, AFileThatDoesNotEndInItsDirectoryIsReadThroughTheLastWholeOne)
{
    const std::string saved = lpk3Package({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    // A package stored as a file after the directory, as a writer stopped
    // before its next directory leaves it: its trailer is whole, but its
    // entries' offsets do not point at their bytes in this file.
    const std::string inner = lpk3Package({{"inner.txt", "inside the stored package"}});
    // In each case the file must not end in a whole trailer, or that directory would be read as it
    // stands. The single zero after the stored package is there for this reason. The search then
    // passes over the stored package's directory and goes on back to the saved one.
    struct Case
    {
        const char* what;
        std::string file;
    } cases[] = {
        {"new data behind the directory", saved + std::string(5000, 'n')},
        {"a grown granule of zeros", saved + std::string(65536, '\0')},
        {"a stored package behind it", saved + inner + std::string(1, '\0')},
        {"half a directory behind it", saved + "xxxx" + lpk3Directory({{"c.txt", 4, 0, 0}}).substr(0, 20)},
    };
    for (const Case& c : cases)
    {
        const lpk3::Directory dir = readFromMemory(c.file);
        ASSERT_EQ(dir.status, lpk3::Status::Ok) << c.what;
        EXPECT_TRUE(dir.recovered) << c.what;
        // end is the offset just behind the directory that was used, so whatever follows it is
        // left out.
        EXPECT_EQ(dir.end, saved.size()) << c.what;
        ASSERT_EQ(dir.entries.size(), 2u) << c.what;
        EXPECT_EQ(dir.entries.at("b.txt").size, 4u) << c.what;
    }
    // Found by looking back, a directory counts only when stored bytes
    // match: here one file of several read pieces, whole and then with its
    // last byte changed.
    std::string big(2621440 + 7, '\0');
    // i * 131 alone repeats every 256 bytes. Adding i >> 11 shifts the pattern every 2048 bytes,
    // so pieces read from the wrong place are unlikely to go unnoticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131 + (i >> 11));
    const std::string large = lpk3Package({{"big.bin", big}});
    // The extra bytes keep the file from ending in its directory and so force the search
    // backwards, where stored bytes are compared.
    const lpk3::Directory found = readFromMemory(large + "junk");
    ASSERT_EQ(found.status, lpk3::Status::Ok);
    EXPECT_TRUE(found.recovered);
    EXPECT_EQ(found.entries.count("big.bin"), 1u);
    std::string changed = large + "junk";
    // The file is stored from offset 0, so this is its last byte. Changing one bit there shows
    // that the checksum covers the final short piece as well.
    changed[big.size() - 1] ^= 1;
    EXPECT_TRUE(readFromMemory(changed).entries.empty());

    // At the end, a directory is read as it stands.
    const lpk3::Directory whole = readFromMemory(saved);
    EXPECT_FALSE(whole.recovered);
    EXPECT_EQ(whole.end, saved.size());
}

TEST(Lpk3, PackageReadsFilesWithTheirClosingZeroAndChecksThem)
{
    TempDir tmp;
    const std::string path = tmp / "game.lpk";
    std::string file = lpk3Package({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    writeFile(path, file);

    lpk3::Package pkg(path);
    xleafBytes out;
    ASSERT_TRUE(pkg.read("a.txt", out));
    EXPECT_EQ(std::string(out.data(), out.size()), "alpha");
    EXPECT_EQ(out.data()[out.size()], '\0');
    EXPECT_FALSE(pkg.read("missing.txt", out));
    // A failed read also empties out, so the "alpha" from the earlier read cannot be mistaken for
    // a result.
    EXPECT_TRUE(out.empty());

    // Damaged bytes: the checksum no longer matches, the file is refused.
    file[2048] = 'B';
    // b.txt starts at 2048, behind the first file's 2048-byte slot, so its "beta" became "Beta"
    // while the stored checksum stayed the same. Only that file is refused; a.txt still reads.
    writeFile(path, file);
    EXPECT_FALSE(pkg.read("b.txt", out));
    EXPECT_TRUE(pkg.read("a.txt", out));
}

TEST(Lpk3, PackageSeesTheFileRewrittenAndRemoved)
{
    TempDir tmp;
    const std::string path = tmp / "game.lpk";
    writeFile(path, lpk3Package({{"a.txt", "first"}}));
    lpk3::Package pkg(path);
    xleafBytes out;
    ASSERT_TRUE(pkg.read("a.txt", out));

    // A rewrite of a different size is noticed at once.
    writeFile(path, lpk3Package({{"a.txt", "second!"}, {"new.txt", "n"}}));
    // The same Package object is used throughout, so it has to drop the directory it read before
    // and take in the new one.
    ASSERT_TRUE(pkg.read("a.txt", out));
    EXPECT_EQ(std::string(out.data(), out.size()), "second!");
    EXPECT_TRUE(pkg.contains("new.txt"));

    std::filesystem::remove(path);
    EXPECT_FALSE(pkg.read("a.txt", out));
    // With the file gone, contains must not answer from the directory read earlier.
    EXPECT_FALSE(pkg.contains("new.txt"));
}
