// VFile over POSIX files, the share-mode locks, file status and VTime.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qfxfile.h"
#include "qfxtime.h"

namespace fs = std::filesystem;

namespace
{
// Every test gets a directory of its own, named after the process id and the test, so test
// processes running side by side do not touch each other's files. Put and Get go through the
// standard streams rather than VFile, so the content checks do not depend on the class under test.
class VFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("qfxvfile_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an aborted run that had the same process id would otherwise bring
        // old files into the test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // Removing entries needs write and search permission on the directory, so the owner's
        // rights are put back before the cleanup. The mode of the files inside does not matter for
        // this.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    void Put(const char* name, const std::string& text) const
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the caller opens it with VFile.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string Get(const char* name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // fcntl fails on a number that is not an open descriptor. It tells nothing about which file is
    // behind the number, which matters when a number is reused.
    static bool IsOpenFd(int fd) { return fcntl(fd, F_GETFD) != -1; }

    fs::path dir_;
};

TEST_F(VFileTest, OpenModesTruncateOrKeep)
{
    struct Case
    {
        uint32_t flags;
        bool exists;
        int opened;
        const char* after; // content after writing "new"
    };
    const Case cases[] = {
        {0x1001, true, 1, "new"},                                   // create: an existing file is emptied
        {0x1001, false, 1, "new"},                                  // create: a new file
        {0x3001, true, 1, "newfile"},                               // create unless it exists: content kept
        {0x3001, false, 1, "new"},    {0x0001, true, 1, "newfile"}, // write an existing file from its start
        {0x0001, false, 0, nullptr},                                // without create the file must exist
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.flags) + (c.exists ? " existing" : " missing"));
        // Clears what the previous case left behind; a missing file is no error here.
        fs::remove(dir_ / "f.txt");
        if (c.exists)
            Put("f.txt", "oldfile");
        VFile f;
        ASSERT_EQ(f.Open(Path("f.txt").c_str(), c.flags), c.opened);
        if (!c.opened)
        {
            // A refused open must not leave an empty file behind.
            EXPECT_FALSE(fs::exists(dir_ / "f.txt"));
            EXPECT_EQ(f.GetHandle(), VFile::hFileNull);
            continue;
        }
        // Three bytes go over the start of the content. Where "oldfile" was kept, "new" replaces
        // "old" and "file" remains, giving "newfile"; where it was emptied, only "new" is left.
        EXPECT_EQ(f.Write("new", 3), 3u);
        f.Close();
        EXPECT_EQ(Get("f.txt"), c.after);
    }
}

TEST_F(VFileTest, ReadSeekLengthAndTheSeekConvention)
{
    Put("data.bin", "0123456789");
    VFile f(Path("data.bin").c_str(), VFile::modeReadWrite);
    ASSERT_NE(f.GetHandle(), VFile::hFileNull);
    EXPECT_EQ(f.GetLength(), 10u);
    // VFile's Seek returns the new position; from the end counts forward.
    EXPECT_EQ(f.Seek(-3, VFile_Base::end), 7u);
    char buf[8] = {};
    // From position 7 of 10 only three bytes remain, so a request for 8 returns 3. The zeroed
    // buffer supplies the terminator that the string comparison needs.
    EXPECT_EQ(f.Read(buf, 8), 3u);
    EXPECT_STREQ(buf, "789");
    EXPECT_EQ(f.Seek(2, VFile_Base::begin), 2u);
    EXPECT_EQ(f.Seek(3, VFile_Base::current), 5u);
    EXPECT_EQ(f.GetPosition(), 5u);
    // A target before the start of the file is refused, and the all-ones value reports it in place
    // of a position.
    EXPECT_EQ(f.Seek(-20, VFile_Base::begin), 0xFFFFFFFFu);
    EXPECT_EQ(f.Read(buf, 0), 0u);

    // Changing the length also moves the position to the new end, here 4, so a caller that wants
    // to go on elsewhere has to seek again.
    EXPECT_EQ(f.SetLength(4), 1);
    EXPECT_EQ(f.GetPosition(), 4u);
    EXPECT_EQ(f.GetLength(), 4u);
    f.Close();
    EXPECT_EQ(Get("data.bin"), "0123");
    // On a closed object Read reports 0 bytes and Flush reports failure.
    EXPECT_EQ(f.Read(buf, 4), 0u);
    EXPECT_EQ(f.Flush(), 0);
}

TEST_F(VFileTest, OpenClosesAnOwnedHandleButLeavesAnAdoptedOne)
{
    Put("a.txt", "a");
    Put("b.txt", "b");

    VFile owned;
    ASSERT_EQ(owned.Open(Path("a.txt").c_str(), VFile::modeRead), 1);
    const int first = owned.GetHandle();
    ASSERT_EQ(owned.Open(Path("b.txt").c_str(), VFile::modeRead), 1);
    // Either the old descriptor was closed or its number was reused.
    EXPECT_FALSE(IsOpenFd(first) && first != owned.GetHandle());
    owned.Close();

    const int adoptedFd = ::open(Path("a.txt").c_str(), O_RDONLY);
    ASSERT_GE(adoptedFd, 0);
    {
        // An object built from a descriptor only borrows it: neither the Open below nor the
        // destructor at the end of the block may close it. The test opened it, so the test closes
        // it.
        VFile adopted(adoptedFd);
        ASSERT_EQ(adopted.Open(Path("b.txt").c_str(), VFile::modeRead), 1);
        EXPECT_TRUE(IsOpenFd(adoptedFd));
        char c = 0;
        // Reading 'b' shows that the object really moved on to the new file and is not still using
        // the borrowed descriptor.
        EXPECT_EQ(adopted.Read(&c, 1), 1u);
        EXPECT_EQ(c, 'b');
    }
    EXPECT_TRUE(IsOpenFd(adoptedFd));
    ::close(adoptedFd);

    // A failed open keeps the path and leaves the object closed.
    VFile missing;
    EXPECT_EQ(missing.Open(Path("none.txt").c_str(), VFile::modeRead), 0);
    EXPECT_EQ(missing.GetHandle(), VFile::hFileNull);
    EXPECT_EQ(std::string(missing.GetFilePath()), Path("none.txt"));
}

TEST_F(VFileTest, NoInheritClosesOnExecAndDuplicatesKeepIt)
{
    Put("i.txt", "i");
    for (const bool noInherit : {false, true})
    {
        SCOPED_TRACE(noInherit ? "not inherited" : "inherited");
        VFile f(Path("i.txt").c_str(), VFile::modeRead | VFile::shareDenyNone | (noInherit ? uint32_t{VFile::modeNoInherit} : 0u));
        ASSERT_NE(f.GetHandle(), VFile::hFileNull);
        EXPECT_EQ((fcntl(f.GetHandle(), F_GETFD) & FD_CLOEXEC) != 0, noInherit);
        std::unique_ptr<VFile_Base> copy(f.Duplicate());
        ASSERT_TRUE(copy);
        // Close-on-exec belongs to the single descriptor and a plain dup clears it, so Duplicate
        // has to carry the setting over itself.
        EXPECT_EQ((fcntl(static_cast<VFile*>(copy.get())->GetHandle(), F_GETFD) & FD_CLOEXEC) != 0, noInherit);
    }
}

// Both objects live in one process. Traditional fcntl record locks never conflict within a
// process, so the refusals expected here need a lock tied to the open file instead.
TEST_F(VFileTest, ShareModesExcludeEachOther)
{
    Put("s.txt", "s");
    const std::string p = Path("s.txt");
    struct Case
    {
        uint32_t first;
        uint32_t second;
        int secondOpens;
    };
    const Case cases[] = {
        {VFile::modeRead, VFile::modeRead, 0}, // share value 0 shares nothing
        {VFile::modeRead | VFile::shareExclusive, VFile::modeRead | VFile::shareDenyNone, 0},
        {VFile::modeRead | VFile::shareDenyNone, VFile::modeRead | VFile::shareExclusive, 0},
        {VFile::modeRead | VFile::shareDenyWrite, VFile::modeRead | VFile::shareDenyWrite, 1},
        {VFile::modeWrite | VFile::shareDenyNone, VFile::modeRead | VFile::shareDenyNone, 1},
    };
    for (const Case& c : cases)
    {
        // Both objects are scoped to one pass: a still holds its share mode while b tries to open,
        // and both let go before the next case starts.
        VFile a;
        ASSERT_EQ(a.Open(p.c_str(), c.first), 1);
        VFile b;
        EXPECT_EQ(b.Open(p.c_str(), c.second), c.secondOpens) << c.first << " then " << c.second;
    }

    // A refused create never empties the file somebody holds.
    VFile holder(p.c_str(), VFile::modeRead);
    // Emptying the file has to wait until the share mode is granted. Truncating as part of the
    // system's open call would lose the "s" before the refusal was known.
    VFile creator;
    EXPECT_EQ(creator.Open(p.c_str(), VFile::modeCreate | VFile::modeWrite), 0);
    EXPECT_EQ(Get("s.txt"), "s");
}

TEST_F(VFileTest, DuplicateAbortAndRanges)
{
    Put("d.txt", "abcdef");
    VFile f(Path("d.txt").c_str(), VFile::modeReadWrite | VFile::shareDenyNone);
    f.Seek(2, VFile_Base::begin);
    std::unique_ptr<VFile_Base> copy(f.Duplicate());
    ASSERT_TRUE(copy);
    char c = 0;
    EXPECT_EQ(copy->Read(&c, 1), 1u); // the position is shared
    EXPECT_EQ(c, 'c');
    // The seek went to 2 and the duplicate read one byte, so the original now stands at 3. Code
    // that uses both objects cannot rely on separate positions.
    EXPECT_EQ(f.GetPosition(), 3u);
    EXPECT_EQ(static_cast<VFile*>(copy.get())->GetFilePath().GetLength(), 0); // a duplicate has no path

    // The arguments are start and length, so this covers bytes 0 and 1. The other object is
    // refused byte 1 at once rather than waiting, while byte 2 lies just past the range and is
    // granted.
    EXPECT_EQ(f.LockRange(0, 2), 1);
    VFile other(Path("d.txt").c_str(), VFile::modeReadWrite | VFile::shareDenyNone);
    EXPECT_EQ(other.LockRange(1, 1), 0);
    EXPECT_EQ(other.LockRange(2, 1), 1);
    EXPECT_EQ(f.UnlockRange(0, 2), 1);
    EXPECT_EQ(other.LockRange(1, 1), 1);

    // Abort forgets the path along with the handle, unlike a failed Open, which keeps the path.
    f.Abort();
    EXPECT_EQ(f.GetHandle(), VFile::hFileNull);
    EXPECT_EQ(f.GetFilePath().GetLength(), 0);
    VFile closed;
    EXPECT_EQ(closed.Duplicate(), nullptr);
}

TEST_F(VFileTest, StatusOfOpenClosedAndNamedFiles)
{
    VFile closed;
    closed.SetFilePath("some/where.txt");
    VFileStatus s;
    // An object that was never opened still reports success: the name comes from the stored path,
    // with time and size zero. Success here does not mean that the file exists; the lookup by name
    // further down does fail for a missing file.
    EXPECT_EQ(closed.GetStatus(s), 1);
    EXPECT_STREQ(s.m_szFullName, "some/where.txt");
    EXPECT_EQ(s.m_mtime.GetTime(), 0);
    EXPECT_EQ(s.m_size, 0u);

    Put("st.txt", "12345");
    VFile f(Path("st.txt").c_str(), VFile::modeRead);
    ASSERT_EQ(f.GetStatus(s), 1);
    EXPECT_EQ(s.m_size, 5u);
    EXPECT_NE(s.m_mtime.GetTime(), 0);
    EXPECT_NE(s.m_ctime.GetTime(), 0);
    EXPECT_EQ(s.m_attribute, 0);
    EXPECT_EQ(std::string(f.GetFileName()), "st.txt");
    EXPECT_EQ(std::string(f.GetFiletitle()), "st.txt");

    EXPECT_EQ(VFile::GetStatus(Path("none").c_str(), s), 0);

    // Setting a read-only attribute and a modification time.
    VFileStatus set = {};
    // The structure is filled from the file first, so the fields not set below hold real values
    // when it is written back.
    ASSERT_EQ(VFile::GetStatus(Path("st.txt").c_str(), set), 1);
    set.m_attribute = QFX_FILE_ATTRIBUTE_READONLY;
    set.m_mtime = VTime(2010, 2, 11, 9, 5, 3);
    set.m_atime = VTime();
    ASSERT_EQ(VFile::SetStatus(Path("st.txt").c_str(), set), 1);
    VFileStatus got;
    ASSERT_EQ(VFile::GetStatus(Path("st.txt").c_str(), got), 1);
    EXPECT_EQ(got.m_attribute & QFX_FILE_ATTRIBUTE_READONLY, QFX_FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(got.m_mtime.GetTime(), set.m_mtime.GetTime());
    // A read-only file takes its new attributes first, then its times.
    set.m_attribute = 0;
    set.m_mtime = VTime(2011, 3, 1, 0, 0, 0);
    ASSERT_EQ(VFile::SetStatus(Path("st.txt").c_str(), set), 1);
    ASSERT_EQ(VFile::GetStatus(Path("st.txt").c_str(), got), 1);
    EXPECT_EQ(got.m_attribute, 0);
    EXPECT_EQ(got.m_mtime.GetTime(), set.m_mtime.GetTime());
    EXPECT_EQ(VFile::SetStatus(Path("none").c_str(), set), 0);

    Put(".hidden", "");
    ASSERT_EQ(VFile::GetStatus(Path(".hidden").c_str(), got), 1);
    // The leading dot alone makes the file hidden, and the exact comparison shows that no other
    // attribute is added.
    EXPECT_EQ(got.m_attribute, QFX_FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(VFileTest, RenameNeverReplacesAndRemove)
{
    Put("from.txt", "1");
    Put("taken.txt", "2");
    // POSIX rename silently replaces an existing target, so Rename has to refuse this case itself.
    // The source must survive the refusal, since the next call moves it.
    EXPECT_EQ(VFile::Rename(Path("from.txt").c_str(), Path("taken.txt").c_str()), 0);
    EXPECT_EQ(Get("taken.txt"), "2");
    EXPECT_EQ(VFile::Rename(Path("from.txt").c_str(), Path("to.txt").c_str()), 1);
    EXPECT_EQ(Get("to.txt"), "1");
    EXPECT_EQ(VFile::Remove(Path("to.txt").c_str()), 1);
    EXPECT_EQ(VFile::Remove(Path("to.txt").c_str()), 0);
}

TEST_F(VFileTest, NamesMatchCaseInsensitivelyOnOpen)
{
    fs::create_directories(dir_ / "Data");
    Put("Data/Model.K3S", "m");
    VFile f;
    // The backslashes have to act as separators, and both the folder and the file name differ in
    // case from what is on disk.
    ASSERT_EQ(f.Open((dir_.string() + "\\data\\model.k3s").c_str(), VFile::modeRead), 1);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'm');
    // The system's open call accepts a folder for reading, so VFile has to check for this and
    // refuse it.
    EXPECT_EQ(f.Open(dir_.string().c_str(), VFile::modeRead), 0); // folders are not files
}

TEST(VTimeTest, ConstructionAndConversions)
{
    // The third field is the day of the week and the fourth the day of the month, so this is 31
    // December 1899, which is expected to give time 0.
    SYSTEMTIME old = {1899, 12, 0, 31, 0, 0, 0, 0};
    EXPECT_EQ(VTime(old).GetTime(), 0);

    // The fields go in as local time and are read back as local time, so the expected hour 9 does
    // not depend on the machine's time zone.
    const VTime t(2010, 2, 11, 9, 5, 3, -1);
    struct tm lt;
    ASSERT_TRUE(t.GetLocalTm(&lt));
    // tm_year counts from 1900, so 2010 gives 110.
    EXPECT_EQ(lt.tm_year, 110);
    EXPECT_EQ(lt.tm_hour, 9);
    EXPECT_EQ(std::string(t.Format("%Y-%m-%d %H:%M:%S")), "2010-02-11 09:05:03");

    SYSTEMTIME st;
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(st.wYear, 2010);
    EXPECT_EQ(st.wDay, 11);
    // Days of the week count from Sunday as 0, which makes this Thursday 4.
    EXPECT_EQ(st.wDayOfWeek, 4);
    EXPECT_EQ(st.wMilliseconds, 0);
    EXPECT_EQ(VTime(st).GetTime(), t.GetTime());

    // DOS words: 2010-02-11 09:05:02 (seconds in 2-second steps).
    const uint16_t dosDate = static_cast<uint16_t>(((2010 - 1980) << 9) | (2 << 5) | 11);
    // Seconds are stored halved, so 1 stands for 2 seconds and an odd second cannot be expressed.
    // The words come to 15360 + 64 + 11 = 15435 for the date and 18432 + 160 + 1 = 18593 for the
    // time.
    const uint16_t dosTime = static_cast<uint16_t>((9 << 11) | (5 << 5) | 1);
    EXPECT_EQ(VTime(dosDate, dosTime).GetTime(), VTime(2010, 2, 11, 9, 5, 2).GetTime());

    // Local midnight on this day falls before or after the epoch depending on the time zone, so
    // the year in GMT may be 1969 or 1970. Only a non-empty result is checked.
    EXPECT_EQ(VTime(1970, 1, 1, 0, 0, 0).FormatGmt("%Y").GetLength() > 0, true);
    EXPECT_EQ(VTime(0).FormatGmt("").GetLength(), 0);
}

TEST(VTimeTest, FileTimesAre100NanosecondsSince1601)
{
    const FILETIME epoch = _qfxTimeToFileTime(0);
    // 1601 to 1970 is 134774 days, or 11644473600 seconds, at ten million units a second.
    EXPECT_EQ(_qfxFileTimeToU64(epoch), 116444736000000000ULL);
    EXPECT_EQ(_qfxFileTimeToTime(epoch), 0);
    // The second argument is in nanoseconds: 500000000 of them are 5000000 units, giving
    // 129103527035000000 in all. Converting back to whole seconds drops that half second, while
    // the timespec keeps it.
    const FILETIME ft = _qfxTimeToFileTime(1265879103, 500000000);
    EXPECT_EQ(_qfxFileTimeToTime(ft), 1265879103);
    const struct timespec ts = _qfxFileTimeToTimespec(ft);
    EXPECT_EQ(ts.tv_sec, 1265879103);
    EXPECT_EQ(ts.tv_nsec, 500000000);

    SYSTEMTIME st;
    // These fields are UTC, so the hour is 9 in every time zone.
    ASSERT_TRUE(_qfxFileTimeToSystemTime(ft, st));
    EXPECT_EQ(st.wYear, 2010);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 11);
    EXPECT_EQ(st.wHour, 9);
    EXPECT_EQ(st.wMinute, 5);
    EXPECT_EQ(st.wSecond, 3);
    EXPECT_EQ(st.wMilliseconds, 500);
    FILETIME back;
    ASSERT_TRUE(_qfxSystemTimeToFileTime(st, back));
    EXPECT_EQ(_qfxFileTimeToU64(back), _qfxFileTimeToU64(ft));

    // 30 February is refused, not carried over into March as mktime would do.
    SYSTEMTIME bad = {2010, 2, 0, 30, 0, 0, 0, 0};
    EXPECT_FALSE(_qfxSystemTimeToFileTime(bad, back));
    // Values with the top bit set, which would be negative as a signed 64-bit number, are refused.
    EXPECT_FALSE(_qfxFileTimeToSystemTime(_qfxU64ToFileTime(0x8000000000000000ULL), st));

    // A UTC file time is the same instant as VTime.
    EXPECT_EQ(VTime(ft).GetTime(), 1265879103);
    // The local value depends on the machine's time zone, so only the way there and back is
    // compared.
    FILETIME local, utc;
    ASSERT_TRUE(_qfxFileTimeToLocalFileTime(ft, local));
    ASSERT_TRUE(_qfxLocalFileTimeToFileTime(local, utc));
    EXPECT_EQ(_qfxFileTimeToU64(utc), _qfxFileTimeToU64(ft));
}
} // namespace
