// Network-shared items: the first-update probe, the records of an
// announcement and who receives them, the copies a loopback peer makes from
// them, and the deletion that removes the copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "iotest.h"
#include "stringmethod.h"

using iotest::LoopbackPair;
using iotest::Member;
using iotest::Wire;
using itemtest::Ref;

namespace
{
// Server-side members live in a room under window A, and the client ends of the wires sit under
// window B. Each join() adds one entry to pairs, so the order of joins in a test fixes the index
// that serverEnd(), clientEnd() and copy() take.
class ShareTest : public itemtest::UnitTest
{
protected:
    void TearDown() override
    {
        // The pairs were built with window B as parent. As a field, the vector would otherwise
        // outlive the base teardown, which releases the windows and the screen.
        pairs.clear();
        itemtest::UnitTest::TearDown();
    }

    // Returns a plain pointer. With a null parent nothing in here keeps the item, so the caller
    // must hold a reference, as the test with "alone" does.
    Member* member(Item* parent, const char* name, const char* script = nullptr)
    {
        Member* m = new Member();
        if (name)
            m->setName(name);
        if (parent)
            m->setParent(parent, nullptr);
        if (script)
            m->lml(script);
        return m;
    }
    Member* room()
    {
        Member* r = member(windowA.get(), "room");
        // Announcements to others go through a group; without one outAllShar() stops early.
        r->setGroup(1);
        return r;
    }
    // A client connected to the server: its end under window B, the
    // server's end bound to a new member of the room.
    Member* join(Member* r, const char* name, const char* script)
    {
        // The last argument makes the client's copies. It gets the class text of an arriving
        // record and keeps it in kind, so a test can tell a "Self" copy from a "Peer" copy.
        pairs.push_back(std::make_unique<LoopbackPair>(windowB.get(), nullptr,
                                                       [](const std::string& cls) -> Item*
                                                       {
                                                           Member* m = new Member();
                                                           m->kind = cls;
                                                           // A record such as "Self,welcome,hi there" also
                                                           // calls a member on the new copy. Answering to
                                                           // "welcome" lets the copy keep "hi there" in
                                                           // answeredData.
                                                           m->answerId = System::hascord("welcome", -1);
                                                           m->answer = 1;
                                                           return m;
                                                       }));
        Member* m = member(r, name, script);
        m->setIo(pairs.back()->server.get());
        return m;
    }
    Wire* serverEnd(size_t i) { return pairs[i]->server.get(); }
    Wire* clientEnd(size_t i) { return pairs[i]->client.get(); }
    Member* copy(size_t client, const char* name)
    {
        // Gives null both when the client has no item of that name and when the item found is not
        // a Member.
        return dynamic_cast<Member*>(clientEnd(client)->find(name, 0));
    }

    std::vector<std::unique_ptr<LoopbackPair>> pairs;
};

// getSelfShare() gives the text for the item's own client: a class, then a member to call and its
// argument. getShare() gives the text for the other clients, here a class alone.
const char kShared[] = "void getSelfShare() { return 'Self,welcome,hi there'; }\n"
                       "void getShare() { return 'Peer'; }\n";

TEST_F(ShareTest, TheFirstUpdateProbesWhetherTheItemCanDescribeItself)
{
    frameharness::FrameHarness h(screen.get());
    Member* scripted = member(windowA.get(), "scripted", "void getSelfShare() { return 'X'; }");
    Member* onlyShare = member(windowA.get(), "onlyShare", "void getShare() { return 'X'; }");
    Member* native = member(windowA.get(), "native");
    native->selfShare = "X";
    Member* plain = member(windowA.get(), "plain");
    EXPECT_EQ(scripted->getShareState(), 0);
    h.frame();
    EXPECT_EQ(scripted->getShareState(), 1);
    // getShare() by itself does not make an item shareable; the probe looks for a self share, from
    // the script or from the native field.
    EXPECT_EQ(onlyShare->getShareState(), 0);
    EXPECT_EQ(native->getShareState(), 1);
    EXPECT_EQ(plain->getShareState(), 0);
    // Only the first update probes.
    plain->selfShare = "X";
    // The text set after the first frame goes unnoticed for good, so a self share must be in place
    // before the item's first update.
    h.frames(3);
    EXPECT_EQ(plain->getShareState(), 0);
    EXPECT_FALSE(plain->__isShare());
    EXPECT_TRUE(native->__isShare());
}

TEST_F(ShareTest, TheThirdMemberOfARoomIsAnnouncedToItsClientAndTheOthers)
{
    frameharness::FrameHarness h(screen.get());
    Member* r = room();
    Member* m1 = join(r, "m1", kShared);
    Member* m2 = join(r, "m2", kShared);
    // A member that only shares with others is no shared member.
    Member* quiet = join(r, "quiet", "void getShare() { return 'Quiet'; }");
    // The probe runs in this frame and must come before outAllShar(), which moves a shareable
    // member from state 1 to 2.
    h.frame();
    m1->outAllShar();
    m2->outAllShar();
    EXPECT_EQ(m1->getShareState(), 2);
    Member* m3 = join(r, "m3", kShared);
    // Probes m3 and also delivers the earlier announcements. Clearing the sent lists afterwards
    // leaves only what m3 causes.
    h.frame();
    for (auto& p : pairs)
        p->server->sent.clear();

    m3->outAllShar();
    // The newcomer's own record comes first, then one record for each shareable member already
    // there. The member "quiet" is missing because its state is 0.
    EXPECT_EQ(serverEnd(3)->sent,
              (std::vector<std::string>{"c.,m3,Self,welcome,hi there", "c.,m1,Peer", "c.,m2,Peer"}));
    EXPECT_EQ(serverEnd(0)->sent, std::vector<std::string>{"c.,m3,Peer"});
    EXPECT_EQ(serverEnd(1)->sent, std::vector<std::string>{"c.,m3,Peer"});
    // Being unshareable only keeps "quiet" from being announced; its client still hears of m3.
    EXPECT_EQ(serverEnd(2)->sent, std::vector<std::string>{"c.,m3,Peer"});
    EXPECT_EQ(quiet->getShareState(), 0);
    EXPECT_EQ(m3->getShareState(), 2);

    // Nothing arrives inside the sends; the next pump brings the copies.
    EXPECT_EQ(copy(3, "m3"), nullptr);
    h.frame();
    Member* own = copy(3, "m3");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->kind, "Self");
    EXPECT_EQ(own->answeredData, std::vector<std::string>{"hi there"});
    EXPECT_EQ(own->getIo(), clientEnd(3));
    ASSERT_NE(copy(3, "m1"), nullptr);
    EXPECT_EQ(copy(3, "m1")->kind, "Peer");
    ASSERT_NE(copy(3, "m2"), nullptr);
    for (size_t i : {0, 1, 2})
    {
        ASSERT_NE(copy(i, "m3"), nullptr) << i;
        EXPECT_EQ(copy(i, "m3")->kind, "Peer");
    }

    // Deleting the announced item sends "del" to the group: every copy goes.
    for (auto& p : pairs)
        p->server->sent.clear();
    // State 2 is what makes the deletion travel: the item has been announced, so clients may hold
    // copies. Its own client is told as well.
    m3->del();
    const std::string del = iotest::call("m3", "del");
    for (size_t i : {0, 1, 2, 3})
        EXPECT_EQ(serverEnd(i)->sent, std::vector<std::string>{del}) << i;
    h.frame();
    for (size_t i : {0, 1, 2, 3})
        EXPECT_EQ(copy(i, "m3"), nullptr) << i;
    // The deletion names m3 only, so the same client keeps its copy of m1.
    EXPECT_NE(copy(3, "m1"), nullptr);
}

TEST_F(ShareTest, AnEmptyShareTextSendsNothing)
{
    frameharness::FrameHarness h(screen.get());
    Member* r = room();
    Member* empty = join(r, "empty", "void getSelfShare() { return 'S'; } void getShare() { return ''; }");
    Member* other = join(r, "other", nullptr);
    other->selfShare = "Mine";
    h.frame();
    empty->outAllShar();
    EXPECT_EQ(serverEnd(0)->sent, std::vector<std::string>{"c.,empty,S"});
    EXPECT_TRUE(serverEnd(1)->sent.empty());
    // No record went to the group, so the state stays 1 although the item's own client got its
    // record.
    EXPECT_EQ(empty->getShareState(), 1);
    xmem out(__FILE__, __LINE__, "test", 0, 64);
    // False means there is nothing to send, and the buffer is left untouched.
    EXPECT_FALSE(empty->getNewShare(out));
    EXPECT_EQ(out.size(), 0u);

    // The newcomer gets its own record only: the other member has nothing
    // to share; with no share text of its own nothing goes to the group.
    other->outAllShar();
    EXPECT_EQ(serverEnd(1)->sent, std::vector<std::string>{"c.,other,Mine"});
    // Still the one record from the first announcement: "other" has a self share but no share
    // text, so client 0 hears nothing of it.
    EXPECT_EQ(serverEnd(0)->sent.size(), 1u);
    EXPECT_EQ(other->getShareState(), 1);
}

TEST_F(ShareTest, AnItemAnnouncedWithoutAGroupKeepsItsStateAndDeletesSilently)
{
    // The item has no parent, so this reference is what keeps it alive.
    Ref<Member> alone(member(nullptr, "alone"));
    alone->selfShare = "X";
    Ref<Wire> wire(new Wire());
    alone->setIo(wire.get());
    frameharness::FrameHarness h(alone.get());
    h.frame();
    ASSERT_EQ(alone->getShareState(), 1);

    alone->tog_new("Peer", -1);
    // tog_new() writes to the item's own wire, while toG_new() writes to the group. A length of -1
    // includes the closing zero byte: "c.,alone,Peer" is 13 bytes, the record 14.
    EXPECT_EQ(wire->sent, std::vector<std::string>{std::string("c.,alone,Peer\0", 14)});
    EXPECT_EQ(alone->getShareState(), 1);
    EXPECT_FALSE(alone->willDelInClient());
    // outAllShar stops without a group.
    alone->outAllShar();
    EXPECT_EQ(wire->sent.size(), 1u);
    // With the state still 1, willDelInClient() is false and no "del" follows the single record.
    alone->del();
    EXPECT_EQ(wire->sent.size(), 1u);
}

TEST_F(ShareTest, GroupRecordsNeedDataAndANameAndSkipTheItemLeftOut)
{
    Member* r = room();
    Member* a = join(r, "a", nullptr);
    Member* b = join(r, "b", nullptr);
    Member* unnamed = join(r, nullptr, nullptr);

    // Empty data and null data are both dropped before anything is sent, even when a length of 4
    // is given with the null, and the state stays 0.
    a->toG_new("", nullptr, 0);
    a->toG_new(nullptr, nullptr, 4);
    EXPECT_TRUE(serverEnd(0)->sent.empty());
    EXPECT_EQ(a->getShareState(), 0);
    // A record is addressed by the item's name, so an unnamed item reports itself in a message box
    // and sends nothing.
    unnamed->toG_new("Peer", nullptr, -1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "toG_new no name Member\n");
    unnamed->outAllShar();
    EXPECT_EQ(boxes.back().text, "outAllShar no name Member\n");
    for (size_t i : {0, 1, 2})
        EXPECT_TRUE(serverEnd(i)->sent.empty()) << i;

    // Bytes of a given length; the item left out gets nothing; a group with
    // members makes the state 2 even when none was shareable before.
    a->toG_new("Pe\0r", b, 4);
    // The length is given because the data holds a zero byte: "c.,a," is 5 bytes and the data 4,
    // which makes 9. Without it the string would end after "Pe".
    const std::string record("c.,a,Pe\0r", 9);
    // The sender's own client is part of the group and gets the record too; only b, passed as the
    // item to leave out, is skipped.
    EXPECT_EQ(serverEnd(0)->sent, std::vector<std::string>{record});
    EXPECT_TRUE(serverEnd(1)->sent.empty());
    EXPECT_EQ(serverEnd(2)->sent, std::vector<std::string>{record});
    EXPECT_EQ(a->getShareState(), 2);
    EXPECT_TRUE(a->willDelInClient());

    String text;
    a->getDelMsg(text);
    // The deletion text is "r", the item's name and ",del", so the name "a" gives "ra,del".
    EXPECT_STREQ(text.c_str(), "ra,del");
}
} // namespace
