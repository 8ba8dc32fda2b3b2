// The wave writer replaces a file only with a whole new one: a full disk, a
// read-only folder, a failed write at any point or a sound that has the file
// loaded leave the old file byte for byte and no temporary behind.
#include "soundtest_util.h"

#include "../../core/tests/small_disk.h"
#include "file_2_memory.h"
#include "sxwavefile.h"

using namespace soundtest;
using smalldisk::Disk;
using smalldisk::Names;

namespace
{
const std::string kOld = "RIFF-the-old-recording";

// Opens, writes the samples and closes; true only when every step succeeded.
bool SaveWave(const std::string& path, const Bytes& samples)
{
    WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    REF<SX_WaveFile> w(new SX_WaveFile());
    if (w->OpenForWrite(path.c_str(), &fmt) != S_OK)
        return false;
    uint32_t written = 0;
    const bool wrote = w->Write(uint32_t(samples.size()), samples.data(), &written) == S_OK;
    return w->Close() == S_OK && wrote;
}
} // namespace

TEST(WaveWriterSave, AFailedWriteAtAnyPointKeepsTheOldFile)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    const std::string path = disk.Path("voice.wav");
    const Bytes samples = Ramp(20000);
    // 0: the header; 40: inside "fact"; then inside the samples and at
    // their last byte (which stdio may hold until the close).
    for (size_t limit : {size_t(0), size_t(40), size_t(4096), size_t(10000), size_t(20000 + 55)})
    {
        smalldisk::WriteAll(path, kOld);
        bool saved;
        {
            smalldisk::WriteLimit cut(limit);
            saved = SaveWave(path, samples);
        }
        EXPECT_FALSE(saved) << "cut at " << limit;
        EXPECT_EQ(smalldisk::ReadAll(path), kOld) << "cut at " << limit;
        EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"voice.wav"}) << "cut at " << limit;
    }
    // Without a limit the new recording replaces the old one.
    ASSERT_TRUE(SaveWave(path, samples));
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 12u + 24u + 12u + 8u + samples.size());
    EXPECT_EQ(Bytes(file.end() - long(samples.size()), file.end()), samples);
    EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"voice.wav"});
}

TEST(WaveWriterSave, AFullDiskOrAReadOnlyFolderKeepsTheOldFile)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs without root; the write-limit test covers the failed write";
    const std::string path = disk.Path("voice.wav");
    smalldisk::WriteAll(path, kOld);
    ASSERT_TRUE(disk.FillLeaving(32 * 1024));
    EXPECT_FALSE(SaveWave(path, Ramp(100000)));
    EXPECT_EQ(smalldisk::ReadAll(path), kOld);
    EXPECT_EQ(Names(disk.Folder()), (std::set<std::string>{"filler", "voice.wav"}));
    unlink(disk.Path("filler").c_str());

    ASSERT_TRUE(disk.MakeReadOnly());
    EXPECT_FALSE(SaveWave(path, Ramp(1000)));
    EXPECT_EQ(smalldisk::ReadAll(path), kOld);
    EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"voice.wav"});
    ASSERT_TRUE(disk.MakeWritable());
}

TEST(WaveWriterSave, AFileLoadedAsASoundIsNotReplaced)
{
    Disk disk;
    ASSERT_TRUE(disk.Ok());
    const std::string path = disk.Path("voice.wav");
    smalldisk::WriteAll(path, kOld);
    {
        // The sound device loads files this way: mapped, writers denied.
        REF<VFile2Memory> loaded(new VFile2Memory());
        ASSERT_EQ(1, loaded->Create(path.c_str(), 0));
        EXPECT_FALSE(SaveWave(path, Ramp(1000)));
        EXPECT_EQ(smalldisk::ReadAll(path), kOld);
        EXPECT_EQ(Names(disk.Folder()), std::set<std::string>{"voice.wav"});
    }
    EXPECT_TRUE(SaveWave(path, Ramp(1000)));
}
