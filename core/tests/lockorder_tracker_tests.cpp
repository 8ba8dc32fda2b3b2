// Lock-order tracking: inversions across threads and their report, repeated
// locks, the level filter, unlocking and removing locks.
#include <gtest/gtest.h>

#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/syscall.h>

#include "qfxcritical.h"
#include "qfxtrace.h"
#include "xbc_test_util.h"

namespace
{
// Collects the trace output's log entries, stamps taken off.
class LockOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Threshold 0 lets entries of any level through; tests that need the filter raise it
        // themselves.
        _qfxSetTraceLevel(0);
        _qfxSetTraceIO(&sink_);
    }
    void TearDown() override
    {
        _qfxSetTraceLevel(0);
        // The sink is a member of the fixture and dies soon after this, so the trace output has to
        // let go of it first.
        _qfxSetTraceIO(nullptr);
    }
    // Everything logged since the last call, each entry's stamp removed.
    std::string Logged()
    {
        const std::string all(sink_.bytes.begin(), sink_.bytes.end());
        sink_.bytes.clear();
        // The position goes back together with the bytes, so that the next entry is written from
        // the start of the emptied sink.
        sink_.Seek(0, VFile_Base::begin);
        static const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\])");
        return std::regex_replace(all, stamp, "");
    }

    xbctest::ByteStream sink_;
    // The names are what the reports print and what the expected texts rely on.
    VLockDebug l1_{"L1"};
    VLockDebug l2_{"L2"};
};

const char kInversionL2L1[] = "L2 and L1 Lock eath other!!!\r\n"
                              "b.cpp(21) : L2 had locked at this thread(2)!\r\n"
                              "a.cpp(11) : L2 had locked at other thread(1)!\r\n"
                              "b.cpp(22) : L1 will lock at this thread(2)!\r\n"
                              "a.cpp(10) : L1 had locked at other thread(1)!\r\n";

// Thread 1 takes L1 then L2; thread 2 takes L2, then asks for L1.
void Inversion(VLockEachOther& t, VLockDebug& l1, VLockDebug& l2)
{
    t.Lock(1, &l1, "a.cpp", 10, 0);
    t.Lock(1, &l2, "a.cpp", 11, 0);
    t.Lock(2, &l2, "b.cpp", 21, 0);
    // This request completes the inversion: thread 2 holds L2 and wants L1, which thread 1 took
    // before L2. The tracker only records requests under the thread number it is given, so one
    // real thread can play both parts without blocking.
    t.Lock(2, &l1, "b.cpp", 22, 0);
}

// Gives the held entries as name@line in list order, so a test can tell two entries for the same
// lock apart.
std::vector<std::string> Locks(VLockEachOther& t, uint32_t thread)
{
    std::vector<std::string> names;
    for (const VLockEachOther::Held& h : t.HeldBy(thread))
        names.push_back(std::string(h.lock->m_pszName) + "@" + std::to_string(h.line));
    return names;
}
} // namespace

TEST_F(LockOrderTest, OppositeOrdersAreReportedAtLevelFour)
{
    VLockEachOther t;
    Inversion(t, l1_, l2_);
    EXPECT_EQ(Logged(), kInversionL2L1);
    // The request that caused the report is recorded like the others, since tracking only observes
    // and does not refuse a lock.
    EXPECT_EQ(Locks(t, 2), (std::vector<std::string>{"L2@21", "L1@22"}));

    // Above level 4 nothing is said, and the lists change just the same.
    VLockEachOther quiet;
    // The inversion report has level 4, so 5 is the lowest threshold that hides it.
    _qfxSetTraceLevel(5);
    Inversion(quiet, l1_, l2_);
    EXPECT_EQ(Logged(), "");
    EXPECT_EQ(Locks(quiet, 1), (std::vector<std::string>{"L1@10", "L2@11"}));
    EXPECT_EQ(Locks(quiet, 2), (std::vector<std::string>{"L2@21", "L1@22"}));
}

TEST_F(LockOrderTest, SameOrderAndReleasedLocksAreNotReported)
{
    VLockEachOther t;
    t.Lock(1, &l1_, "a.cpp", 1, 1);
    t.Lock(1, &l2_, "a.cpp", 2, 1);
    t.Lock(2, &l1_, "b.cpp", 3, 1);
    // Both threads hold both locks at this point, but in the same order, so neither can wait for
    // the other in a circle.
    t.Lock(2, &l2_, "b.cpp", 4, 1);
    // Thread 1 let both go before thread 3 takes them the other way round.
    t.Unlock(1, &l2_);
    t.Unlock(1, &l1_);
    t.Unlock(2, &l2_);
    t.Unlock(2, &l1_);
    // The lists of threads 1 and 2 are empty now. The order they once used is not remembered, so
    // the opposite order finds no holder to conflict with.
    t.Lock(3, &l2_, "c.cpp", 5, 1);
    t.Lock(3, &l1_, "c.cpp", 6, 1);
    EXPECT_EQ(Logged(), "");
}

TEST_F(LockOrderTest, TwoRealThreadsInOppositeOrdersGiveOneReport)
{
    // The latches fix the overlap. The second thread starts only when the first has both entries,
    // and the first keeps them until the second is done. Without them one thread might finish
    // early and there would be nothing to report.
    std::latch firstHolds(1);
    std::latch secondDone(1);
    auto tid = [] { return uint32_t(syscall(SYS_gettid)); };
    uint32_t first = 0, second = 0;
    std::thread a(
        [&]
        {
            first = tid();
            // These free functions work on the shared instance, unlike the local trackers of the
            // other tests. The entries have to be unlocked again, or they would still be there for
            // whatever uses the instance next.
            EachOtherLock(first, &l1_, "a.cpp", 10, 1);
            EachOtherLock(first, &l2_, "a.cpp", 11, 1);
            firstHolds.count_down();
            secondDone.wait();
            EachOtherUnlock(first, &l2_);
            EachOtherUnlock(first, &l1_);
        });
    std::thread b(
        [&]
        {
            second = tid();
            firstHolds.wait();
            EachOtherLock(second, &l2_, "b.cpp", 21, 1);
            EachOtherLock(second, &l1_, "b.cpp", 22, 1);
            EachOtherUnlock(second, &l1_);
            EachOtherUnlock(second, &l2_);
            secondDone.count_down();
        });
    a.join();
    b.join();
    // The thread numbers are read only after both joins, so the writes made inside the threads are
    // visible here.
    const std::string expected = "L2 and L1 Lock eath other!!!\r\n"
                                 "b.cpp(21) : L2 had locked at this thread(" +
                                 std::to_string(second) +
                                 ")!\r\n"
                                 "a.cpp(11) : L2 had locked at other thread(" +
                                 std::to_string(first) +
                                 ")!\r\n"
                                 "b.cpp(22) : L1 will lock at this thread(" +
                                 std::to_string(second) +
                                 ")!\r\n"
                                 "a.cpp(10) : L1 had locked at other thread(" +
                                 std::to_string(first) + ")!\r\n";
    // Comparing the whole text also shows that there was just one report: the first thread's own
    // requests and the unlocks add nothing.
    EXPECT_EQ(Logged(), expected);
    EXPECT_TRUE(VLockEachOther::Instance()->HeldBy(first).empty());
    EXPECT_TRUE(VLockEachOther::Instance()->HeldBy(second).empty());
}

TEST_F(LockOrderTest, RepeatedLockIsReportedOnlyWithItsFlag)
{
    VLockEachOther t;
    t.Lock(7, &l1_, "r.cpp", 1, 0);
    // The last argument is the flag. With 0 the second request for the same lock is recorded
    // without a word.
    t.Lock(7, &l1_, "r.cpp", 2, 0);
    EXPECT_EQ(Logged(), "");

    VLockEachOther flagged;
    flagged.Lock(7, &l1_, "r.cpp", 1, 1);
    flagged.Lock(7, &l1_, "r.cpp", 2, 1);
    EXPECT_EQ(Logged(), "r.cpp(2) : Lock L1 more than once at same thread(7)!\r\n"
                        "r.cpp(1) : Last Lock L1!\r\n");
    // Both requests are held; one unlock takes the later one away.
    EXPECT_EQ(Locks(flagged, 7), (std::vector<std::string>{"L1@1", "L1@2"}));
    flagged.Unlock(7, &l1_);
    EXPECT_EQ(Locks(flagged, 7), (std::vector<std::string>{"L1@1"}));

    // Level 2 passes a threshold of 2, not one of 3.
    _qfxSetTraceLevel(3);
    // L1@1 is still held, so this is a repeat again and only the threshold keeps it quiet.
    flagged.Lock(7, &l1_, "r.cpp", 3, 1);
    EXPECT_EQ(Logged(), "");
}

TEST_F(LockOrderTest, UnlockAndRemoveTakeTheRightEntries)
{
    VLockEachOther t;
    // A thread that never locked: nothing happens.
    t.Unlock(9, &l1_);
    EXPECT_TRUE(t.HeldBy(9).empty());

    // Unlock takes the most recent entry; RemoveLock the earliest, in every
    // thread.
    t.Lock(1, &l1_, "a", 1, 0);
    t.Lock(1, &l2_, "a", 2, 0);
    t.Lock(1, &l1_, "a", 3, 0);
    t.Lock(2, &l1_, "b", 4, 0);
    t.Unlock(1, &l1_);
    // The list was L1@1, L2@2, L1@3. Searching from the end removes L1@3, which suits locks that
    // are released in the reverse of their taking.
    EXPECT_EQ(Locks(t, 1), (std::vector<std::string>{"L1@1", "L2@2"}));
    t.Lock(1, &l1_, "a", 5, 0);
    t.RemoveLock(&l1_);
    // Before the removal thread 1 had L1@1, L2@2 and L1@5, and thread 2 had L1@4. One entry goes
    // from each thread, so L1@5 is left.
    EXPECT_EQ(Locks(t, 1), (std::vector<std::string>{"L2@2", "L1@5"}));
    EXPECT_TRUE(t.HeldBy(2).empty());
    t.Unlock(1, &l1_);
    // The first unlock took L1@5. This one finds no L1 in the list and must not touch L2.
    t.Unlock(1, &l1_);
    EXPECT_EQ(Locks(t, 1), (std::vector<std::string>{"L2@2"}));
}

TEST_F(LockOrderTest, LongListsKeepTheirOrderAcrossGrowth)
{
    // Enough entries to grow the array many times, with the inversion check
    // running against them at every request.
    VLockEachOther t;
    // The tracker keeps the addresses of these locks, so the vector gets its full size at once and
    // is not resized later.
    std::vector<VLockDebug> locks(300);
    std::vector<std::string> names(locks.size());
    for (size_t i = 0; i < locks.size(); ++i)
    {
        names[i] = "K" + std::to_string(i);
        // Only a pointer to the characters is stored. The names must not move or change
        // afterwards, which is why their vector is also sized in advance.
        locks[i].m_pszName = names[i].c_str();
        t.Lock(1, &locks[i], "x", uint32_t(i), 0);
    }
    t.Lock(2, &locks[299], "y", 1, 0);
    // K299 and K0 are the last and the first entry of thread 1, so the check has to reach across
    // the whole list to see the inversion.
    t.Lock(2, &locks[0], "y", 2, 0);
    EXPECT_NE(Logged().find("K299 and K0 Lock eath other!!!"), std::string::npos);
    // Dropping the locks with even numbers leaves gaps to close throughout the list. The 150 odd
    // ones must keep their order: entry 0 is K1, entry 149 is K299.
    for (size_t i = 0; i < locks.size(); i += 2)
        t.Unlock(1, &locks[i]);
    const std::vector<VLockEachOther::Held> held = t.HeldBy(1);
    ASSERT_EQ(held.size(), 150u);
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(held[i].lock, &locks[2 * i + 1]);
}
