// ixmalloc's shared blocks: zero-filled blocks in POSIX shared memory, share
// ids that a later process resolves, named blocks, and refused objects.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "trace_capture.h"
#include "xkeel.h"
#include "xkeel_ini_scope.h"

namespace
{
#define HERE __FILE__, __LINE__, __func__

// A shared space of its own for one test; everything of it is removed at
// the end.
class ShareScope
{
public:
    ShareScope()
    {
        static int counter = 0;
        name = "xkeel_share_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        ixmalloc::getInstance()->shareUseName(name.c_str());
    }
    ~ShareScope()
    {
        ixmalloc::getInstance()->shareRemoveAll();
        ixmalloc::getInstance()->shareUseName(nullptr);
    }
    std::string objectName(const char* block = nullptr)
    {
        char out[256];
        EXPECT_TRUE(ixmalloc::getInstance()->shareObjectName(block, out, sizeof out));
        return out;
    }
    std::string name;
};

bool allZero(const void* p, size_t n)
{
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

// Runs body in a child process that maps the space afresh and ends with
// _exit(its result) without freeing anything.
template <class F> int inChild(const std::string& name, F body)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        ixmalloc::getInstance()->shareUseName(name.c_str());
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(XmallocShare, BlocksAreZeroFilledAndIdsResolve)
{
    ShareScope scope;
    ixmalloc* m = ixmalloc::getInstance();
    char* a = static_cast<char*>(m->allocate(100, 2, HERE));
    char* b = static_cast<char*>(m->allocate(5000, 2, HERE));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_TRUE(allZero(a, 100));
    EXPECT_TRUE(allZero(b, 5000));
    EXPECT_EQ(m->blockSize(a), 100u);
    EXPECT_EQ(m->blockSize(b), 5000u);
    uint64_t id = m->handleOf(a);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(m->handleOf(a), id);
    EXPECT_EQ(m->blockOf(id), a);
    EXPECT_NE(m->handleOf(b), id);

    // A freed block's id resolves to nothing; its place comes back zeroed.
    std::memset(a, 0xAB, 100);
    m->free(a, HERE);
    EXPECT_EQ(m->blockOf(id), nullptr);
    char* c = static_cast<char*>(m->allocate(100, 2, HERE));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(allZero(c, 100));

    // Growing within the capacity keeps the place; beyond it the block moves
    // with its bytes and a new id.
    std::memset(c, 0x11, 100);
    char* same = static_cast<char*>(m->reallocate(c, 110, 2, HERE));
    EXPECT_EQ(same, c);
    EXPECT_EQ(m->blockSize(same), 110u);
    EXPECT_TRUE(allZero(same + 100, 10));
    uint64_t before = m->handleOf(same);
    char* moved = static_cast<char*>(m->reallocate(same, 9000, 2, HERE));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[0], 0x11);
    EXPECT_EQ(moved[99], 0x11);
    EXPECT_TRUE(allZero(moved + 110, 9000 - 110));
    EXPECT_EQ(m->blockOf(before), nullptr);
    EXPECT_EQ(m->blockOf(m->handleOf(moved)), moved);
    m->free(moved, HERE);
    m->free(b, HERE);
}

TEST(XmallocShare, IdsAndNamedBlocksOutliveTheProcessThatMadeThem)
{
    ShareScope scope;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int rc = inChild(scope.name,
                     [&]
                     {
                         ixmalloc* m = ixmalloc::getInstance();
                         uint64_t ids[3];
                         for (int i = 0; i < 3; ++i)
                         {
                             char* p = static_cast<char*>(m->allocate(64 + i * 1000, 2, HERE));
                             if (!p)
                                 return 1;
                             std::memset(p, 'a' + i, 64 + i * 1000);
                             ids[i] = m->handleOf(p);
                         }
                         char* named = static_cast<char*>(m->namedBlock(512, "table one", 2, HERE));
                         if (!named)
                             return 2;
                         std::memcpy(named, "kept", 5);
                         return write(fds[1], ids, sizeof ids) == sizeof ids ? 0 : 3;
                     });
    close(fds[1]);
    ASSERT_EQ(rc, 0);
    uint64_t ids[3] = {};
    ASSERT_EQ(read(fds[0], ids, sizeof ids), ssize_t(sizeof ids));
    close(fds[0]);

    ixmalloc* m = ixmalloc::getInstance();
    for (int i = 0; i < 3; ++i)
    {
        char* p = static_cast<char*>(m->blockOf(ids[i]));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(m->blockSize(p), size_t(64 + i * 1000));
        EXPECT_EQ(p[0], 'a' + i);
        EXPECT_EQ(p[63 + i * 1000], 'a' + i);
    }
    // The bookkeeping went on from the child's: a new block overlaps none.
    char* fresh = static_cast<char*>(m->allocate(64, 2, HERE));
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(allZero(fresh, 64));
    EXPECT_EQ(static_cast<char*>(m->blockOf(ids[0]))[0], 'a');

    char* named = static_cast<char*>(m->namedBlock(512, "table one", 2, HERE));
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named, "kept");
    EXPECT_EQ(m->blockSize(named), 512u);
}

TEST(XmallocShare, NamedBlocksAreFoundAndResizedWithTheirBytes)
{
    ShareScope scope;
    ixmalloc* m = ixmalloc::getInstance();
    char* t = static_cast<char*>(m->namedBlock(512, "db items", 2, HERE));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(allZero(t, 512));
    EXPECT_EQ(m->blockSize(t), 512u);
    EXPECT_EQ(m->handleOf(t), 0u);
    std::memset(t, 0x5A, 512);
    EXPECT_EQ(m->namedBlock(512, "db items", 2, HERE), t);
    char* other = static_cast<char*>(m->namedBlock(512, "db other", 2, HERE));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, t);
    EXPECT_TRUE(allZero(other, 512));

    char* grown = static_cast<char*>(m->resizeNamed(t, 1024 * 1024, "db items", 2, HERE));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(m->blockSize(grown), 1024u * 1024u);
    EXPECT_EQ(grown[0], 0x5A);
    EXPECT_EQ(grown[511], 0x5A);
    EXPECT_TRUE(allZero(grown + 512, 1024 * 1024 - 512));
    EXPECT_EQ(m->namedBlock(512, "db items", 2, HERE), grown);
    // A block under another name, or a name without a block, is not resized.
    EXPECT_EQ(m->resizeNamed(grown, 2048, "db other", 2, HERE), nullptr);
    EXPECT_EQ(m->resizeNamed(grown, 2048, "db none", 2, HERE), nullptr);
    EXPECT_EQ(m->blockSize(grown), 1024u * 1024u);
}

TEST(XmallocShare, IdsFromDamagedStateResolveToNothing)
{
    ShareScope scope;
    ixmalloc* m = ixmalloc::getInstance();
    char* p = static_cast<char*>(m->allocate(256, 2, HERE));
    ASSERT_NE(p, nullptr);
    uint64_t id = m->handleOf(p);
    const uint64_t bad[] = {
        0,
        1ull << 63,                   // arena 0, offset 0: its bookkeeping
        id + 1,                       // 16 bytes into the block
        id + 4,                       // 64 bytes in: no header there
        id | (5ull << 32),            // an arena that does not exist
        (1ull << 63) | 0xFFFFFFFFull, // beyond the arena
        id & ~(1ull << 63),           // a private handle's form
    };
    for (uint64_t b : bad)
        EXPECT_EQ(m->blockOf(b), nullptr) << std::hex << b;
    EXPECT_EQ(m->blockOf(id), p);
    m->free(p, HERE);
}

TEST(XmallocShare, AFreeListOrTopLeftDamagedIsNotFollowed)
{
    ShareScope scope;
    ixmalloc* m = ixmalloc::getInstance();
    m->free(m->allocate(16, 2, HERE), HERE); // arena 0 exists, its 16-byte list holds one block
    int fd = shm_open(scope.objectName().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* head = static_cast<char*>(mapped);
    // The arena head: magic, index and count, size, top, then one free list
    // per size class, the 16-byte class first. An offset whose sum with a
    // block's size wraps around, then a top beyond the arena.
    const uint64_t wraps = ~uint64_t(0) - 63;
    std::memcpy(head + 32, &wraps, 8);
    auto* p = static_cast<char*>(m->allocate(16, 2, HERE));
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 16);
    EXPECT_EQ(m->blockOf(m->handleOf(p)), p);
    const uint64_t beyond = ~uint64_t(0) - 8;
    std::memcpy(head + 24, &beyond, 8);
    if (auto* q = static_cast<char*>(m->allocate(32, 2, HERE)))
    {
        std::memset(q, 2, 32);
        EXPECT_EQ(m->blockOf(m->handleOf(q)), q);
        EXPECT_EQ(p[15], 1);
    }
    munmap(mapped, 4096);
}

TEST(XmallocShare, ObjectsNotOwnedOrOfAnotherModeAreRefused)
{
    ixmalloc* m = ixmalloc::getInstance();
    struct Case
    {
        const char* what;
        mode_t mode;
        bool otherUser;
    };
    const Case cases[] = {{"planted with mode 0644", 0644, false},
                          {"planted with mode 0666", 0666, false},
                          {"owned by another user", 0600, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.otherUser && geteuid() != 0)
        {
            std::printf("skipped: handing an object to another user needs root\n");
            continue;
        }
        ShareScope scope;
        for (const char* block : {static_cast<const char*>(nullptr), "planted table"})
        {
            std::string object = scope.objectName(block);
            int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, c.mode);
            ASSERT_GE(fd, 0) << object;
            ASSERT_EQ(fchmod(fd, c.mode), 0);
            ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
            if (c.otherUser)
            {
                ASSERT_EQ(fchown(fd, 65534, 65534), 0);
            }
            close(fd);
        }
        TraceCapture trace;
        EXPECT_EQ(m->allocate(32, 2, HERE), nullptr);
        EXPECT_EQ(m->namedBlock(512, "planted table", 2, HERE), nullptr);
        EXPECT_NE(trace.text.find("refused"), std::string::npos) << trace.text;
    }
}

TEST(XmallocShare, NamesFollowTheProcessNameSetting)
{
    XkeelIniScope ini;
    std::string process = "xkeel share ini " + std::to_string(getpid());
    ASSERT_TRUE(ini.set("processname", process.c_str()));
    ixmalloc* m = ixmalloc::getInstance();
    m->shareUseName(nullptr);
    char out[256];
    ASSERT_TRUE(m->shareObjectName(nullptr, out, sizeof out));
    std::string expected =
        "/orvane-" + std::to_string(geteuid()) + "-xkeel_share_ini_" + std::to_string(getpid()) + "-";
    EXPECT_EQ(std::string(out).rfind(expected, 0), 0u) << out;
    EXPECT_EQ(std::string(out).substr(std::string(out).size() - 3), ".a0");
    void* p = m->allocate(16, 2, HERE);
    ASSERT_NE(p, nullptr);
    int fd = shm_open(out, O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    close(fd);
    // Another process name is another space.
    ASSERT_TRUE(ini.set("processname", (process + "b").c_str()));
    char second[256];
    ASSERT_TRUE(m->shareObjectName(nullptr, second, sizeof second));
    EXPECT_STREQ(second, out); // still attached to the first
    EXPECT_GE(m->shareRemoveAll(), 1u);
    EXPECT_LT(shm_open(out, O_RDONLY, 0), 0);
    ASSERT_TRUE(m->shareObjectName(nullptr, second, sizeof second));
    EXPECT_STRNE(second, out);
    EXPECT_EQ(m->shareRemoveAll(), 0u);
}

TEST(XmallocShare, ANamedBlockLeftSmallerThanAskedIsGrownFirst)
{
    ShareScope scope;
    ixmalloc* m = ixmalloc::getInstance();
    auto* first = static_cast<char*>(m->namedBlock(512, "handles", 2, HERE));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x11, 16);
    // Another process left the object cut back to its header.
    const std::string object = scope.objectName("handles");
    int fd = shm_open(object.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 64), 0);
    const uint64_t none = 0;
    ASSERT_EQ(pwrite(fd, &none, 8, 8), 8); // the header's size
    close(fd);
    m->shareUseName(scope.name.c_str()); // mapped afresh, as the next process maps it
    auto* block = static_cast<char*>(m->namedBlock(512, "handles", 2, HERE));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(m->blockSize(block), 512u);
    EXPECT_TRUE(allZero(block, 512));
    block[511] = 1; // every byte asked for is there
    // A block left larger keeps its size and bytes.
    auto* grown = static_cast<char*>(m->resizeNamed(block, 2048, "handles", 2, HERE));
    ASSERT_NE(grown, nullptr);
    m->shareUseName(scope.name.c_str());
    auto* again = static_cast<char*>(m->namedBlock(512, "handles", 2, HERE));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(m->blockSize(again), 2048u);
    EXPECT_EQ(again[511], 1);
}

TEST(XmallocShare, ManyBlocksShareFewObjects)
{
    ShareScope scope;
    ixmalloc* m = ixmalloc::getInstance();
    // More blocks than the kernel's default mapping limit (65530).
    std::vector<void*> blocks;
    for (int i = 0; i < 70000; ++i)
    {
        void* p = m->allocate(40, 2, HERE);
        ASSERT_NE(p, nullptr) << i;
        blocks.push_back(p);
    }
    EXPECT_EQ(m->blockOf(m->handleOf(blocks[69999])), blocks[69999]);
    for (void* p : blocks)
        m->free(p, HERE);
    EXPECT_EQ(m->shareRemoveAll(), 1u); // arena 0 alone
    m->shareUseName(scope.name.c_str());
}
