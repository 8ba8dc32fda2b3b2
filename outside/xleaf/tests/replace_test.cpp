// Writing a disk file through the factory: long names, links, and failures
// that must reach the caller, also when the file is released unclosed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "../../../core/tests/small_disk.h"
#include "xleaffactory.h"

using smalldisk::Disk;
using smalldisk::Names;
using smalldisk::ReadAll;
using smalldisk::WriteAll;

namespace
{
// Opens name for writing, writes bytes and closes (or releases unclosed).
// The close's result, or the release's when unclosed.
int Replace(xleafFactoryImp& factory, const std::string& name, const std::string& bytes, bool close = true)
{
    ixleaf* out = factory.open(name.c_str(), XLEAF_WRITE, 0);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(out->write(bytes.data(), uint32_t(bytes.size())), int(bytes.size()));
    if (!close)
        return out->release(__FILE__, __LINE__, "test");
    const int r = out->close();
    out->release(__FILE__, __LINE__, "test");
    return r;
}
} // namespace

TEST(XleafReplace, NamesUpToTheLongestAFolderTakes)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    xleafFactoryImp factory;
    for (size_t length : {size_t(200), size_t(242), size_t(243), size_t(255)})
    {
        const std::string name(length, char('a' + length % 26));
        const std::string path = disk.Path(name);
        WriteAll(path, "old");
        EXPECT_EQ(Replace(factory, path, "new bytes"), 1) << length;
        EXPECT_EQ(ReadAll(path), "new bytes") << length;
        EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{name}) << length;
        unlink(path.c_str());
    }
    // One byte more than a name may have: refused, nothing left behind.
    EXPECT_EQ(Replace(factory, disk.Path(std::string(256, 'z')), "x"), 0);
    EXPECT_TRUE(Names(disk.Folder()).empty());
}

TEST(XleafReplace, LinksAreWrittenThroughOrSplit)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    xleafFactoryImp factory;
    const std::string target = disk.Path("data.bin");
    WriteAll(target, "old");
    ASSERT_EQ(symlink("data.bin", disk.Path("link.bin").c_str()), 0);
    // A symbolic link: the target gets the bytes, the link stays a link.
    EXPECT_EQ(Replace(factory, disk.Path("link.bin"), "through the link"), 1);
    EXPECT_EQ(ReadAll(target), "through the link");
    struct stat st;
    ASSERT_EQ(lstat(disk.Path("link.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A hard-linked pair: the file is replaced under the name written, the
    // other name keeps the old bytes (the pair is split).
    ASSERT_EQ(::link(target.c_str(), disk.Path("twin.bin").c_str()), 0);
    EXPECT_EQ(Replace(factory, target, "only this name"), 1);
    EXPECT_EQ(ReadAll(target), "only this name");
    EXPECT_EQ(ReadAll(disk.Path("twin.bin")), "through the link");
    EXPECT_EQ(Names(disk.Folder()), (std::set<std::string>{"data.bin", "link.bin", "twin.bin"}));
}

TEST(XleafReplace, AReleaseWithoutCloseReportsAFailedWrite)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    xleafFactoryImp factory;
    const std::string path = disk.Path("save.dat");
    WriteAll(path, "old");
    const std::string big(200 * 1024, 'b');
    int released;
    if (disk.Mounted())
    {
        ASSERT_TRUE(disk.FillLeaving(8 * 1024));
        released = Replace(factory, path, big, false);
        unlink(disk.Path("filler").c_str());
    }
    else
    {
        smalldisk::WriteLimit cut(4096);
        released = Replace(factory, path, big, false);
    }
    EXPECT_EQ(released, -1);
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"save.dat"});

    // Released unclosed with room on the disk: written, and the release
    // answers its count as always.
    EXPECT_EQ(Replace(factory, path, "fits", false), 0);
    EXPECT_EQ(ReadAll(path), "fits");
}

TEST(XleafReplace, AFailedWriteOrAReadOnlyFolderKeepsTheOldFile)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    xleafFactoryImp factory;
    const std::string path = disk.Path("save.dat");
    const std::string bytes(20000, 'n');
    for (size_t limit : {size_t(0), size_t(1), size_t(4096), bytes.size() - 1})
    {
        WriteAll(path, "old");
        int closed;
        {
            smalldisk::WriteLimit cut(limit);
            closed = Replace(factory, path, bytes);
        }
        EXPECT_EQ(closed, 0) << "cut at " << limit;
        EXPECT_EQ(ReadAll(path), "old") << "cut at " << limit;
        EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"save.dat"}) << "cut at " << limit;
    }
    if (!disk.MakeReadOnly())
        GTEST_SKIP() << "root without a mount ignores a folder's permission bits";
    EXPECT_EQ(Replace(factory, path, bytes), 0);
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"save.dat"});
    EXPECT_TRUE(disk.MakeWritable());
}
