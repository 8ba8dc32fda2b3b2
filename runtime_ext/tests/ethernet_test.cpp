// Adapter information for scripts: the count and hardware addresses from an
// adapter list of the test's own, the system's list over the Linux
// interfaces, and time values as local date-time texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ethernet/ethernetinfo.h"
#include "ethernet/netadapters.h"
#include "scriptvalue.h"

namespace
{
// Stands in for the system's list and replaces whatever the caller's vector held. The second
// address has bytes such as 0x0D and 0x01, so an expected text like "F0-0D-BE-EF-00-01" also
// checks that each byte gives two digits.
bool twoAdapters(std::vector<NetAdapter>& out)
{
    out = {{"eth0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}, {"wlan0", {0xF0, 0x0D, 0xBE, 0xEF, 0x00, 0x01}}};
    return true;
}
// Reports failure by returning false, with the list left empty. The count is then expected to be
// "-1" and not "0", so scripts can tell a failed query from a machine without adapters.
bool failing(std::vector<NetAdapter>& out)
{
    out.clear();
    return false;
}

// The object scripts get for "EthernetInFo".
class EthernetInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The setter hands back the source it replaces. Keeping it lets TearDown restore it, which
        // the NetAdapters test below depends on, since it expects the class to read the system's
        // list.
        m_old = SetNetAdapterSource(twoAdapters);
        object = script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "EthernetInFo", nullptr, false);
        // A fatal failure here skips the test body, but TearDown still runs; its dynamic_cast then
        // yields null and del() is not called.
        ASSERT_TRUE(object);
    }
    void TearDown() override
    {
        SetNetAdapterSource(m_old);
        if (auto* item = dynamic_cast<Item*>(object.get()))
            item->del();
    }
    script::CFUNRESULT call(const char* name, const script::ARGS& args = script::ARGS())
    {
        return object->fun(name, args);
    }
    // Calls a method that must succeed and gives its result as text. "(none)" stands for a call
    // without a result object, so it can't be mistaken for the empty text expected for a missing
    // adapter.
    std::string text(const char* name, const script::ARGS& args = script::ARGS())
    {
        script::CFUNRESULT r = call(name, args);
        EXPECT_TRUE(r.IsCall()) << name;
        EXPECT_FALSE(r.isError()) << name;
        return r.to_scriptobject() ? std::string(r.to_scriptobject()->to_string()) : "(none)";
    }

    script::VREFT<script::ScrivoObject> object;

private:
    NetAdapterSource m_old = nullptr;
};

TEST_F(EthernetInfoTest, TheObjectAnswersToItsOwnClassName)
{
    EXPECT_STREQ(object->getClassName(), "CEthernetInFo");
    EXPECT_TRUE(object->QueryInterface("CEthernetInFo"));
    EXPECT_TRUE(object->QueryInterface("Item"));
}

TEST_F(EthernetInfoTest, CountAndAddressesOfEachAdapter)
{
    const struct
    {
        const char* method;
        script::ARGS args;
        const char* expected;
    } cases[] = {
        {"GetEthernetCount", script::ARGS(), "2"},
        {"GetEthernetCount", script::ARGS(7), "2"}, // arguments are ignored
        {"GetEthernetMac", script::ARGS(0), "00-1A-2B-3C-4D-5E"},
        {"GetEthernetMac", script::ARGS(1), "F0-0D-BE-EF-00-01"},
        {"GetEthernetMac", script::ARGS(), "00-1A-2B-3C-4D-5E"},     // no position: the first
        {"GetEthernetMac", script::ARGS(1, 0), "00-1A-2B-3C-4D-5E"}, // two: the first
        {"GetEthernetMac", script::ARGS(2), ""},                     // no such adapter
        {"GetEthernetMac", script::ARGS(-1), ""},
        {"GetEthernetMac1", script::ARGS(0), "001A2B3C4D5E"},
        {"GetEthernetMac1", script::ARGS(1), "F00DBEEF0001"},
        {"GetEthernetMac1", script::ARGS(5), ""},
    };
    // The argument count goes into the message because several rows share a method name.
    for (const auto& c : cases)
        EXPECT_EQ(text(c.method, c.args), c.expected) << c.method << " with " << c.args.size();
}

TEST_F(EthernetInfoTest, AListThatFailsGivesMinusOneAndNoAddress)
{
    // Replaces the source set in SetUp; m_old still holds the one from before the fixture, so
    // TearDown needs no change.
    SetNetAdapterSource(failing);
    EXPECT_EQ(text("GetEthernetCount"), "-1");
    EXPECT_EQ(text("GetEthernetMac", script::ARGS(0)), "");
    EXPECT_EQ(text("GetEthernetMac1", script::ARGS(0)), "");
}

TEST_F(EthernetInfoTest, TimeValuesBecomeLocalDateTimeTexts)
{
    // Builds the expected text with the machine's own time zone, so the rows hold wherever the
    // test runs: 0 gives "1970-01-01 00:00:00" only where local time was UTC.
    auto local = [](time_t t)
    {
        tm parts{};
        localtime_r(&t, &parts);
        char buf[64];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &parts);
        return std::string(buf);
    };
    // 32535215999 is 3000-12-31 23:59:59 UTC, so the last two rows lie on either side of the upper
    // limit.
    const struct
    {
        const char* argument;
        std::string expected;
    } cases[] = {
        {"0", local(0)},
        {"  +1234567890", local(1234567890)}, // blanks and a sign
        {"86400seconds", local(86400)},       // stops at the first other character
        {"-1", ""},                           // before 1970
        {"99999999999999999999", ""},         // saturates, past the year 3000
        {"32535215999", local(32535215999)},  // the last second taken
        {"32535216000", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text("TM64ToStr", script::ARGS(c.argument)), c.expected) << c.argument;

    // No argument, or two: now.
    for (const script::ARGS& args : {script::ARGS(), script::ARGS(1L, 2L)})
    {
        // The clock may tick during the call, so the second before and the second after are both
        // accepted.
        const time_t before = std::time(nullptr);
        const std::string now = text("TM64ToStr", args);
        const time_t after = std::time(nullptr);
        EXPECT_TRUE(now == local(before) || now == local(after)) << now;
    }
}

TEST(NetAdapters, TheSystemListLeavesOutLoopbackAndAddresslessInterfaces)
{
    std::vector<NetAdapter> adapters;
    // Success is required but adapters are not: with only a loopback interface the list is empty
    // and the loop below checks nothing.
    ASSERT_TRUE(SystemNetAdapters(adapters));
    for (const NetAdapter& a : adapters)
    {
        EXPECT_NE(a.name, "lo");
        // Stays true only while each byte seen is 0; one other byte clears it for good.
        bool zero = true;
        for (uint8_t b : a.mac)
            zero = zero && b == 0;
        EXPECT_FALSE(zero) << a.name;
    }
    // With no test source the class reads the system's list.
    script::VREF object(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "EthernetInFo", nullptr, false));
    auto* info = dynamic_cast<script::ScrivoObject*>(object.get());
    ASSERT_NE(info, nullptr);
    script::CFUNRESULT r = info->fun("GetEthernetCount", script::ARGS());
    ASSERT_TRUE(r.to_scriptobject());
    // The list is read twice, once directly and once through the class, so the counts agree only
    // if the interfaces stay the same in between.
    EXPECT_EQ(r.to_scriptobject()->to_long(), long(adapters.size()));
    info->del();
}
} // namespace
