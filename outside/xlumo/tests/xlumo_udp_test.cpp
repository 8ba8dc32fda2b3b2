// UDP objects on loopback.
#include <gtest/gtest.h>

#include <string>

#include "xlumo_test_util.h"

namespace
{
std::vector<int> ipOf(const XLUMOIPADDRESS& a)
{
    return std::vector<int>(a.ip, a.ip + 4);
}
} // namespace

TEST(XlumoUdp, TwoObjectsExchangeDatagramsWithTheSendersAddress)
{
    xlumo::Controller ctr;
    ixudp* a = ctr.createUdp();
    ixudp* b = ctr.createUdp();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->isOpen());
    ASSERT_GT(a->getLocalPort(), 0);
    ASSERT_GT(b->getLocalPort(), 0);
    EXPECT_NE(a->getLocalPort(), b->getLocalPort());

    char buf[2000];
    XLUMOIPADDRESS from{};
    // Nothing waiting: below 1, and the address is left alone.
    EXPECT_LT(b->recvFrom(buf, sizeof buf, &from), 1);
    EXPECT_EQ(from.port, 0);
    // Without a server, a send without an address goes nowhere.
    EXPECT_EQ(a->sendTo("x", 1, nullptr), -1);

    ASSERT_TRUE(a->connect("127.0.0.1", b->getLocalPort()));
    XLUMOIPADDRESS server = a->getServerAddress();
    EXPECT_EQ(ipOf(server), (std::vector<int>{127, 0, 0, 1}));
    EXPECT_EQ(server.port, b->getLocalPort());

    // Without an address: to the connected server.
    ASSERT_EQ(a->sendTo("hello b", 7, nullptr), 7);
    ctr.wait(1000);
    int n = b->recvFrom(buf, sizeof buf, &from);
    ASSERT_EQ(n, 7);
    EXPECT_EQ(std::string(buf, 7), "hello b");
    EXPECT_EQ(ipOf(from), (std::vector<int>{127, 0, 0, 1}));
    EXPECT_EQ(from.port, a->getLocalPort());

    // Back to the sender's address.
    ASSERT_EQ(b->sendTo("hi a", 4, &from), 4);
    ctr.wait(1000);
    XLUMOIPADDRESS back{};
    ASSERT_EQ(a->recvFrom(buf, sizeof buf, &back), 4);
    EXPECT_EQ(std::string(buf, 4), "hi a");
    EXPECT_EQ(back.port, b->getLocalPort());
    EXPECT_LT(a->recvFrom(buf, sizeof buf, &back), 1);

    // A datagram longer than the buffer comes cut to it.
    std::string big(3000, 'z');
    ASSERT_EQ(a->sendTo(big.data(), 3000, nullptr), 3000);
    ctr.wait(1000);
    EXPECT_EQ(b->recvFrom(buf, sizeof buf, &from), 2000);

    // An address without a port is refused.
    XLUMOIPADDRESS none{};
    EXPECT_EQ(a->sendTo("x", 1, &none), -1);

    EXPECT_EQ(a->Release(__FILE__, __LINE__, __func__), 0);
    EXPECT_EQ(b->Release(__FILE__, __LINE__, __func__), 0);
}
