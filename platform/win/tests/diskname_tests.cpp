// The hook platform libraries open files through: names pass unchanged
// until a layer is installed, then every call goes to the layer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "windiskname.h"

namespace
{
// The functions in kRecording leave their note here. They capture nothing, so they need a place
// outside themselves to write to.
std::string g_seen;

// The comma makes a function note its call first and then return failure, so a test sees both that
// the layer was asked and that its answer came back, with no file touched. The last one notes
// nothing; its "disk:" prefix is the evidence.
const platform_win::DiskNameLayer kRecording{
    [](const char* name, int, mode_t) { return g_seen = std::string("open ") + name, -1; },
    [](const char* name, const char*) { return g_seen = std::string("fopen ") + name, static_cast<FILE*>(nullptr); },
    [](const char* name, struct stat*) { return g_seen = std::string("stat ") + name, -1; },
    [](const char* name) { return g_seen = std::string("remove ") + name, -1; },
    [](const char* from, const char* to) { return g_seen = std::string("rename ") + from + " " + to, -1; },
    [](const char* name) { return std::string("disk:") + name; },
};

TEST(DiskNameHook, NamesPassUnchangedUntilALayerIsInstalled)
{
    // The process number keeps test programs that run at the same time from using the same file.
    const std::string path = testing::TempDir() + "windiskname_" + std::to_string(getpid());
    FILE* f = platform_win::DiskFOpen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct stat st;
    EXPECT_EQ(platform_win::DiskStat(path.c_str(), &st), 0);
    const int fd = platform_win::DiskOpen(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(platform_win::DiskPath(path.c_str()), path);
    const std::string moved = path + "_moved";
    EXPECT_EQ(platform_win::DiskRename(path.c_str(), moved.c_str()), 0);
    // After the rename the old name must be gone; the new one is shown to exist by removing it
    // successfully.
    EXPECT_EQ(platform_win::DiskStat(path.c_str(), &st), -1);
    EXPECT_EQ(platform_win::DiskRemove(moved.c_str()), 0);
    EXPECT_EQ(platform_win::DiskStat(path.c_str(), &st), -1);
    // A null name gives a null file and must not crash.
    EXPECT_EQ(platform_win::DiskFOpen(nullptr, "rb"), nullptr);
}

TEST(DiskNameHook, AnInstalledLayerTakesEveryCall)
{
    // The hook is given a pointer, so the layer has to exist for as long as it is installed;
    // kRecording lives for the whole program.
    platform_win::SetDiskNameLayer(&kRecording);
    struct stat st;
    EXPECT_EQ(platform_win::DiskOpen("a", O_RDONLY), -1);
    EXPECT_EQ(g_seen, "open a");
    EXPECT_EQ(platform_win::DiskFOpen("b", "rb"), nullptr);
    EXPECT_EQ(g_seen, "fopen b");
    EXPECT_EQ(platform_win::DiskStat("c", &st), -1);
    EXPECT_EQ(g_seen, "stat c");
    EXPECT_EQ(platform_win::DiskRemove("d"), -1);
    EXPECT_EQ(g_seen, "remove d");
    EXPECT_EQ(platform_win::DiskRename("f", "g"), -1);
    EXPECT_EQ(g_seen, "rename f g");
    EXPECT_EQ(platform_win::DiskPath("e"), "disk:e");
    // The layer is installed for the whole process, so it is taken out again; left in, it would
    // make later file calls fail. The check below shows names passing unchanged once more.
    platform_win::SetDiskNameLayer(nullptr);
    EXPECT_EQ(platform_win::DiskPath("e"), "e");
}
} // namespace
