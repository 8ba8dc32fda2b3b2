// The library loaded as "xlumo.dll": the controller it publishes, pumped by
// the main loop's system-timer list.
#include <gtest/gtest.h>

#include "winmsgbox.h"
#include "xkeel.h"
#include "xlumo_test_util.h"

// Runs the real library through its public getter, then connects a client to a listener over
// loopback with the system-timer list as the driver. Both tests use the same published controller,
// so the second closes its own connections and listener before it ends.
XLUMO_DEFINE_GETTER()
XKEEL_DEFINE_GETTERS()

using namespace xlumotest;

TEST(XlumoPublished, TheGetterLoadsTheLibraryAndFindsTheControllerWithItsStamp)
{
    // The hook counts boxes and answers at once, so a failed load shows up as a count instead of a
    // dialog. It refers to this local and is therefore removed right after the lookup.
    int boxes = 0;
    platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall&)
        {
            ++boxes;
            return IDOK;
        });
    xlumoctr* ctr = xlumoctr::getInstance();
    platform_win::SetMessageBoxHook({});
    ASSERT_NE(ctr, nullptr);
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(xlumoctr::getInstance(), ctr);
    auto* stamp =
        reinterpret_cast<const char*>(xsharedatamap::instance()->get("_system_instance_save_time_xlumoctr"));
    ASSERT_NE(stamp, nullptr);
    // "2010年2月9日9:50:13" in GBK.
    EXPECT_EQ(std::string(stamp), "2010\xc4\xea"
                                  "2\xd4\xc2"
                                  "9\xc8\xd5"
                                  "9:50:13");
}

TEST(XlumoPublished, TheMainLoopsTimerListPumpsThePublishedController)
{
    xlumoctr* ctr = xlumoctr::getInstance();
    ASSERT_NE(ctr, nullptr);
    Log log;
    xref<Acceptor> acceptor(new Acceptor(*ctr, &log));
    ixlumoslot* slot = ctr->listen("udp://127.0.0.1:0", acceptor);
    ASSERT_NE(slot, nullptr);
    xref<Rec> rec(new Rec(&log, "client"));
    ixlumoplug* client = ctr->connect(("udp://127.0.0.1:" + std::to_string(slot->getPort())).c_str(), rec);
    ASSERT_NE(client, nullptr);
    // Together with the reference from connect this makes two, matching the two Releases in drop.
    client->AddRef();
    client->start(0);

    // Only the timer lists run here; the controller is never pumped directly.
    ixsystemTimer* timer = ixsystemTimer::getInstance();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The size is tested before recs[0] is read, as no connection is accepted during the first
    // rounds.
    while (std::chrono::steady_clock::now() < deadline &&
           !(rec->connects == 1 && acceptor->recs.size() == 1 && acceptor->recs[0]->connects == 1))
    {
        timer->pump(timer->now());
        ctr->wait(1);
    }
    EXPECT_EQ(rec->connects, 1);
    ASSERT_EQ(acceptor->recs.size(), 1u);
    EXPECT_EQ(acceptor->recs[0]->connects, 1);
    drop(client);
    slot->close();
    acceptor = nullptr;
    // Gives the controller a round to free what was just let go.
    ctr->pump();
}
