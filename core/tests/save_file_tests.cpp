// Saving by name never loses the old file: a full disk, a read-only folder
// and a failure at any step leave it byte for byte, with no temporary left.
// Mapped documents keep their file from being replaced under them.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "file_2_memory.h"
#include "qfxfile.h"
#include "qfxinifile.h"
#include "qfxsavefile.h"
#include "qfxxnd.h"
#include "small_disk.h"
#include "xbcfile.h"

using smalldisk::Disk;
using smalldisk::Names;
using smalldisk::ReadAll;
using smalldisk::WriteAll;
using qfx_singlebyte::VIniFile;

namespace
{
// A saver of the core that takes a path, and the bytes it writes there.
struct Saver
{
    const char* what;
    std::function<bool(const std::string& path)> save;
    std::string expected;
};

std::string IniText(int values)
{
    std::string text = "[window]\r\n";
    for (int i = 0; i < values; ++i)
        text += "value" + std::to_string(1000 + i) + " = " + std::string(40, char('a' + i % 26)) + "\r\n";
    return text + "\r\n";
}

std::vector<Saver> Savers(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char('A' + i % 23);
    const int values = int(size / 60) + 1;
    return {
        {"bytes", [bytes](const std::string& path)
         { return qfx::SaveFileReplacing(path.c_str(), bytes.data(), bytes.size()); },
         bytes},
        {"ini",
         [values](const std::string& path)
         {
             VIniFile ini(path.c_str());
             for (int i = 0; i < values; ++i)
                 ini.SetValue("window", ("value" + std::to_string(1000 + i)).c_str(),
                              std::string(40, char('a' + i % 26)).c_str());
             return ini.WriteFile() == 1;
         },
         IniText(values)},
    };
}

const std::string kOld = "[window]\r\nwidth = 800\r\n\r\n";
} // namespace

TEST(SaveFile, SavesReplaceTheFileWholeAndKeepItsMode)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    for (const Saver& s : Savers(3000))
    {
        const std::string path = disk.Path(std::string(s.what) + ".cfg");
        WriteAll(path, kOld);
        chmod(path.c_str(), 0640);
        ASSERT_TRUE(s.save(path)) << s.what;
        EXPECT_EQ(ReadAll(path), s.expected) << s.what;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << s.what;
        // A file that did not exist is made.
        const std::string fresh = disk.Path(std::string(s.what) + ".new");
        ASSERT_TRUE(s.save(fresh)) << s.what;
        EXPECT_EQ(ReadAll(fresh), s.expected) << s.what;
    }
    EXPECT_EQ(Names(disk.Folder()), (std::set<std::string>{"bytes.cfg", "bytes.new", "ini.cfg", "ini.new"}));
}

TEST(SaveFile, AFailedWriteAtAnyPositionKeepsTheOldFile)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    for (const Saver& s : Savers(20000))
    {
        const std::string path = disk.Path("settings.ini");
        const size_t n = s.expected.size();
        for (size_t limit : {size_t(0), size_t(1), size_t(4095), size_t(4096), n / 2, n - 1})
        {
            WriteAll(path, kOld);
            bool saved;
            {
                smalldisk::WriteLimit cut(limit);
                saved = s.save(path);
            }
            EXPECT_FALSE(saved) << s.what << " cut at " << limit;
            EXPECT_EQ(ReadAll(path), kOld) << s.what << " cut at " << limit;
            EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"settings.ini"}) << s.what << " cut at " << limit;
        }
        // The steps after the last byte: the flush and the rename.
        for (int step : {1, 2})
        {
            WriteAll(path, kOld);
            qfx::qfxSaveFileFailStepForTest(step);
            const bool saved = s.save(path);
            qfx::qfxSaveFileFailStepForTest(0);
            EXPECT_FALSE(saved) << s.what << " step " << step;
            EXPECT_EQ(ReadAll(path), kOld) << s.what << " step " << step;
            EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"settings.ini"}) << s.what << " step " << step;
        }
    }
}

TEST(SaveFile, AFullDiskKeepsTheOldFile)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs without root; the write-limit test covers the failed write";
    for (const Saver& s : Savers(64 * 1024))
    {
        const std::string path = disk.Path("settings.ini");
        WriteAll(path, kOld);
        // Room for a part of the new file only.
        ASSERT_TRUE(disk.FillLeaving(16 * 1024));
        EXPECT_FALSE(s.save(path)) << s.what;
        EXPECT_EQ(ReadAll(path), kOld) << s.what;
        EXPECT_EQ(Names(disk.Folder()), (std::set<std::string>{"filler", "settings.ini"})) << s.what;
        unlink(disk.Path("filler").c_str());
        // With the room back the same save goes through.
        EXPECT_TRUE(s.save(path)) << s.what;
        EXPECT_EQ(ReadAll(path), s.expected) << s.what;
    }
}

TEST(SaveFile, AReadOnlyFolderKeepsTheOldFile)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    const std::string path = disk.Path("settings.ini");
    WriteAll(path, kOld);
    if (!disk.MakeReadOnly())
        GTEST_SKIP() << "root without a mount ignores a folder's permission bits";
    for (const Saver& s : Savers(3000))
    {
        EXPECT_FALSE(s.save(path)) << s.what;
        EXPECT_EQ(ReadAll(path), kOld) << s.what;
        EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"settings.ini"}) << s.what;
    }
    EXPECT_TRUE(disk.MakeWritable());
}

TEST(SaveFile, LinksAndRefusedTargets)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    const std::string target = disk.Path("real.ini");
    const std::string link = disk.Path("link.ini");
    WriteAll(target, kOld);
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
    // A symbolic link: its target takes the new bytes, the link stays.
    ASSERT_TRUE(qfx::SaveFileReplacing(link.c_str(), "new", 3));
    EXPECT_EQ(ReadAll(target), "new");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A hard-linked pair: the name saved gets the new file, the other name
    // keeps the old bytes.
    const std::string twin = disk.Path("twin.ini");
    ASSERT_EQ(::link(target.c_str(), twin.c_str()), 0);
    ASSERT_TRUE(qfx::SaveFileReplacing(target.c_str(), "newer", 5));
    EXPECT_EQ(ReadAll(target), "newer");
    EXPECT_EQ(ReadAll(twin), "new");

    // A folder and a name ending in a separator are not files to replace.
    EXPECT_FALSE(qfx::SaveFileReplacing(disk.Folder().c_str(), "x", 1));
    EXPECT_FALSE(qfx::SaveFileReplacing((disk.Folder() + "/").c_str(), "x", 1));
    EXPECT_FALSE(qfx::SaveFileReplacing("", "x", 1));
    EXPECT_EQ(Names(disk.Folder()), (std::set<std::string>{"link.ini", "real.ini", "twin.ini"}));
}

TEST(SaveFile, AMappedDocumentKeepsItsFileFromTheWriters)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    const std::string xnd = disk.Path("doc.xnd");
    const std::string xbc = disk.Path("doc.xbc");
    const std::string block(160 * 1024, 'd');
    {
        XNDNode root;
        root.m_name = "root";
        XNDAttrib* a = root.AddAttrib("data");
        ASSERT_EQ(a->BeginWrite(), 1);
        a->m_data.Write(block.data(), uint32_t(block.size()));
        a->EndWrite();
        VFile out(xnd.c_str(), VFile::modeCreate | VFile::modeWrite);
        ASSERT_EQ(root.Save(out), 1);
        XbcFileWrite w;
        w.m_data.Write(block.data(), uint32_t(block.size()));
        VFile outXbc(xbc.c_str(), VFile::modeCreate | VFile::modeWrite);
        ASSERT_EQ(w.Save(outXbc), 1);
    }
    const std::string xndBytes = ReadAll(xnd);
    const std::string xbcBytes = ReadAll(xbc);

    // Loaded from their files: the blocks stay in the mapped files.
    auto* xndRes = new VFile2Memory();
    ASSERT_EQ(xndRes->Create(xnd.c_str(), 0), 1);
    XNDNode loaded;
    ASSERT_EQ(loaded.Load(xndRes), 1);
    auto* xbcRes = new VFile2Memory();
    ASSERT_EQ(xbcRes->Create(xbc.c_str(), 0), 1);
    auto* doc = new XbcFile();
    ASSERT_EQ(doc->Load(xbcRes), 1);

    // Saving each to its own path: the writer's open and the replacing
    // saver are refused, the files unchanged.
    {
        VFile out;
        errno = 0;
        EXPECT_EQ(out.Open(xnd.c_str(), VFile::modeCreate | VFile::modeWrite), 0);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(out.Open(xbc.c_str(), VFile::modeCreate | VFile::modeWrite), 0);
        XbcFileWrite converted(*doc);
        EXPECT_EQ(converted.DataLength(), block.size());
        errno = 0;
        EXPECT_FALSE(qfx::SaveFileReplacing(xbc.c_str(), "x", 1));
        EXPECT_EQ(errno, EACCES);
    }
    EXPECT_EQ(ReadAll(xnd), xndBytes);
    EXPECT_EQ(ReadAll(xbc), xbcBytes);
    EXPECT_EQ(Names(disk.Folder()), (std::set<std::string>{"doc.xbc", "doc.xnd"}));

    // Shortened by a program that ignores the locks: reading the block
    // fails instead of faulting, and so does saving the tree elsewhere.
    ASSERT_EQ(truncate(xnd.c_str(), 1000), 0);
    XNDAttrib* a = loaded.GetAttrib("data");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->BeginRead(), 0);
    {
        VFile out(disk.Path("copy.xnd").c_str(), VFile::modeCreate | VFile::modeWrite);
        EXPECT_EQ(loaded.Save(out), 0);
    }
    ASSERT_EQ(truncate(xbc.c_str(), 100), 0);
    EXPECT_EQ(doc->m_data.Ptr(), nullptr);
    // Converted now, the document has lost its block: saving it is refused
    // instead of writing it without.
    {
        XbcFileWrite converted(*doc);
        VFile out(disk.Path("copy.xbc").c_str(), VFile::modeCreate | VFile::modeWrite);
        EXPECT_EQ(converted.Save(out), 0);
        EXPECT_EQ(out.GetLength(), 0u);
    }

    // Once the documents let their files go, the writers may replace them.
    loaded.Cleanup();
    doc->Release();
    xndRes->Release();
    xbcRes->Release();
    EXPECT_TRUE(qfx::SaveFileReplacing(xnd.c_str(), "x", 1));
    VFile out;
    EXPECT_EQ(out.Open(xbc.c_str(), VFile::modeCreate | VFile::modeWrite), 1);
}
