// An item's network calls: the bytes of each call message, the route each
// call takes, received calls and the built-in ones, a lost connection, and
// the database row hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "iotest.h"
#include "stringmethod.h"
#include "tbdata.h"
#include "xmem.h"

using iotest::call;
using iotest::Member;
using iotest::Wire;
using itemtest::Ref;

namespace
{
class ItemIoTest : public itemtest::UnitTest
{
protected:
    // The caller gets a bare pointer. An item made without a parent has no tree to hold it, so
    // such calls wrap the result in a Ref.
    Member* member(Item* parent, const char* name)
    {
        Member* m = new Member();
        if (name)
            m->setName(name);
        if (parent)
            m->setParent(parent, nullptr);
        return m;
    }
    // A group item (a room) under window A.
    Member* room(const char* name)
    {
        Member* r = member(windowA.get(), name);
        r->setGroup(1);
        return r;
    }
    // Empty when no box was raised, so a failed expectation prints something instead of reading
    // from an empty list.
    std::string lastBox() const { return boxes.empty() ? std::string() : boxes.back().text; }
};

TEST_F(ItemIoTest, CallMessagesCarryTheTargetTheIdAndTheArgumentBytes)
{
    // A sender outside any group: every route ends in its own io.
    Ref<Member> named(member(nullptr, "n"));
    Ref<Member> unnamed(member(nullptr, nullptr));
    Ref<Wire> wire(new Wire());
    named->setIo(wire.get());
    unnamed->setIo(wire.get());
    // A length of -1 sends the text with its closing zero, so "ab" travels as three bytes. The
    // explicit 3 is needed because a string built from the literal alone would stop at the zero.
    // An empty text sends no bytes at all, not a lone zero.
    const std::string two("ab\0", 3);
    const std::string binary("\0x\0", 3);
    // tos and toc put the sender's name in the message and raise a box when it has none; too
    // writes "." whether or not there is a name. In tos_new a null room also becomes ".", and a
    // missing function ends the text after "?,". With length -1, ".,Cls,?,fn,dd" is 13 characters
    // plus its zero, 14 bytes; with length 2, "xyz" is cut to "xy" and gets no zero.
    const struct
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> sent;
        std::string box; // part of the box the call raises, if any
    } cases[] = {
        {"tos, empty text, -1", [&] { named->tos("f", "", -1, 0); }, {call("n", "f")}, ""},
        {"tos, two letters, -1", [&] { named->tos("f", "ab", -1, 0); }, {call("n", "f", two)}, ""},
        {"tos, bytes with zeros", [&] { named->tos("f", binary.data(), 3, 0); }, {call("n", "f", binary)}, ""},
        {"tos, no data", [&] { named->tos("f", nullptr, 5, 0); }, {call("n", "f")}, ""},
        {"toc", [&] { named->toc("g", "x", -1, nullptr, 0); }, {call("n", "g", std::string("x\0", 2))}, ""},
        {"too, unnamed", [&] { unnamed->too("h", "", -1, nullptr, 0); }, {call(".", "h")}, ""},
        {"too, named", [&] { named->too("h", nullptr, 0, nullptr, 0); }, {call(".", "h")}, ""},
        {"toc, unnamed", [&] { unnamed->toc("g", "x", -1, nullptr, 0); }, {}, "toc no name Member\n"},
        {"tos, unnamed", [&] { unnamed->tos("g", "x", -1, 0); }, {},
         "tos no name Member this=" + std::to_string(reinterpret_cast<intptr_t>(unnamed.get())) + "\n"},
        {"top", [&] { named->top("peer", "f", "q", 1, nullptr, 0); },
         {"P" + call("peer", "f", "q").substr(1)}, "no ItemIo::top"},
        {"function with '-'", [&] { named->toc("-bad", nullptr, 0, nullptr, 0); }, {call("n", "-bad")},
         "现在不支持非安全模式函数:[-bad]"},
        {"tos_new, no room", [&] { unnamed->tos_new(nullptr, "Cls", "fn", "dd", -1); },
         {call(".", "TOSNEW", std::string(".,Cls,?,fn,dd\0", 14))}, ""},
        {"tos_new, room, no function or data", [&] { unnamed->tos_new("hall", "Cls", nullptr, nullptr, 0); },
         {call(".", "TOSNEW", "hall,Cls,?,")}, ""},
        {"tos_new, data of a given length", [&] { unnamed->tos_new("hall", "Cls", "fn", "xyz", 2); },
         {call(".", "TOSNEW", "hall,Cls,?,fn,xy")}, ""},
    };
    for (const auto& c : cases)
    {
        // The wire and the box list are shared by the cases, so both are emptied before each call.
        wire->sent.clear();
        boxes.clear();
        c.act();
        EXPECT_EQ(wire->sent, c.sent) << c.what;
        // No expected text means that not a single box may appear. Otherwise a part of the last
        // box is enough, as the full text can hold more.
        if (c.box.empty())
            EXPECT_TRUE(boxes.empty()) << c.what << ": " << lastBox();
        else
            EXPECT_NE(lastBox().find(c.box), std::string::npos) << c.what << ": " << lastBox();
    }
}

TEST_F(ItemIoTest, TheBuildersAnswerTheModuleBufferAndTheMessageLength)
{
    Ref<Member> m(member(nullptr, "n"));
    // length works both ways: it goes in as the size of the data, with -1 for a text ending in
    // zero, and comes back as the size of the whole message.
    int length = -1;
    const char* toc = m->getTocBuf("who", "f", "ab", length, 0);
    // The string is built from the returned length because the data ends in a zero byte that must
    // be compared as well.
    EXPECT_EQ(std::string(toc, static_cast<size_t>(length)), call("who", "f", std::string("ab\0", 3)));
    length = 0;
    const char* too = m->getTooBuf("f", nullptr, length, 0);
    EXPECT_EQ(std::string(too, static_cast<size_t>(length)), call(".", "f"));
    length = 2;
    // This builder answers null even for complete arguments, so a caller has to test its result
    // before using it.
    EXPECT_EQ(m->getToPBuf("who", "f", "ab", length, 0), nullptr);
}

// A call made in answer from inside a send must not overwrite the message
// still being sent.
TEST_F(ItemIoTest, AnAnswerSentFromInsideASendLeavesTheFirstMessageWhole)
{
    Ref<Member> m(member(nullptr, "n"));
    // The io keeps the pointer it was given and reads it after the answer.
    struct Keeper : Wire
    {
        std::vector<std::string> reread;
        void send(const void* data, int length, IPADDRESS* a) override
        {
            // The base send records the message and runs onSend, so the answer is built and sent
            // before the next line reads data again. If both messages shared one buffer, that
            // second read would find the answer's bytes.
            Wire::send(data, length, a);
            reread.emplace_back(static_cast<const char*>(data), static_cast<size_t>(length));
        }
    };
    Ref<Keeper> keeper(new Keeper());
    keeper->onSend = [&](Wire& w, const std::string&)
    {
        // Only the first message is answered. Without this test the answer's own send would call
        // back here and answer itself without end.
        if (w.sent.size() == 1)
            m->too("answer", "zz", -1, nullptr, 0);
    };
    m->setIo(keeper.get());
    m->toc("first", "payload", -1, nullptr, 0);
    // The inner send finishes first, so its bytes stand at index 0 although it began second.
    ASSERT_EQ(keeper->reread.size(), 2u);
    // The answer went out inside the first send, which then read its bytes.
    EXPECT_EQ(keeper->reread[0], call(".", "answer", std::string("zz\0", 3)));
    EXPECT_EQ(keeper->reread[1], call("n", "first", std::string("payload\0", 8)));
}

TEST_F(ItemIoTest, GroupCallsReachEveryMemberButTheOneLeftOut)
{
    Member* r = room("room");
    Ref<Wire> wires[3] = {new Wire("a"), new Wire("b"), new Wire("c")};
    Member* a = member(r, "a");
    Member* b = member(r, "b");
    Member* c = member(r, "c");
    a->setIo(wires[0].get());
    b->setIo(wires[1].get());
    c->setIo(wires[2].get());
    auto sentBy = [&](int i) { return wires[i]->sent; };
    // Lets each step below be judged by its own messages only.
    auto clear = [&] {
        for (auto& w : wires)
            w->sent.clear();
    };

    // toG leaves out the item it is given, here b, and counts the sender among the receivers, so a
    // and c get the call.
    a->toG("f", "x", 1, b, false);
    EXPECT_EQ(sentBy(0), std::vector<std::string>{call("a", "f", "x")});
    EXPECT_TRUE(sentBy(1).empty());
    EXPECT_EQ(sentBy(2), std::vector<std::string>{call("a", "f", "x")});

    clear();
    // tog leaves out the sender itself, so b and c get it and a does not.
    a->tog("f", nullptr, 0, false);
    EXPECT_TRUE(sentBy(0).empty());
    EXPECT_EQ(sentBy(1), std::vector<std::string>{call("a", "f")});
    EXPECT_EQ(sentBy(2), std::vector<std::string>{call("a", "f")});

    // A deleted member is passed over; a deleted sender sends nothing.
    clear();
    c->del();
    a->toG("f", nullptr, 0, nullptr, false);
    EXPECT_EQ(sentBy(0).size(), 1u);
    EXPECT_EQ(sentBy(1).size(), 1u);
    EXPECT_TRUE(sentBy(2).empty());
    clear();
    // The reference keeps a in existence after del, so the next call runs on a deleted but still
    // valid object.
    Ref<Member> keepA(a);
    a->del();
    a->__sendGroup("zz", nullptr, 2);
    EXPECT_TRUE(sentBy(1).empty());

    // Without a group only the item's own io has it.
    Ref<Member> alone(member(nullptr, "alone"));
    alone->setIo(wires[2].get());
    alone->toG("f", nullptr, 0, nullptr, false);
    // tog passes over the sender in a group, yet without a group it still goes out through the
    // sender's own io.
    alone->tog("g", nullptr, 0, false);
    EXPECT_EQ(sentBy(2), (std::vector<std::string>{call("alone", "f"), call("alone", "g")}));
    EXPECT_TRUE(sentBy(1).empty());
}

TEST_F(ItemIoTest, ToServerUsesTheGroupsIoThenTheItemsOwnElseTraces)
{
    Member* r = room("room");
    Ref<Wire> groupWire(new Wire("group"));
    Ref<Wire> ownWire(new Wire("own"));
    Member* m = member(r, "m");
    m->setIo(ownWire.get());
    // Both ios are bound, so the empty ownWire shows that the group's io takes precedence and that
    // the call is not sent twice.
    r->setIo(groupWire.get());

    m->tos("f", nullptr, 0, 0);
    EXPECT_EQ(groupWire->sent, std::vector<std::string>{call("m", "f")});
    EXPECT_TRUE(ownWire->sent.empty());

    // A destroyed group io gives way to the item's own.
    groupWire->del();
    m->tos("g", nullptr, 0, 0);
    EXPECT_EQ(ownWire->sent, std::vector<std::string>{call("m", "g")});

    r->setIo(nullptr);
    m->setIo(nullptr);
    // With neither io bound the call is dropped with a trace, and the counts of one each show that
    // the unbound wires got nothing more.
    m->tos("h", nullptr, 0, 0);
    EXPECT_TRUE(keepingprobe::traced("sendlnToS no create io!\n"));
    EXPECT_EQ(ownWire->sent.size(), 1u);
    EXPECT_EQ(groupWire->sent.size(), 1u);

    // A connection is its own group and io: it sends through itself.
    Ref<Wire> conn(new Wire());
    conn->setName("conn");
    conn->tos("f", nullptr, 0, 0);
    EXPECT_EQ(conn->sent, std::vector<std::string>{call("conn", "f")});
}

TEST_F(ItemIoTest, ClipSendsGoFromMembersWhoseLeftTopLiesInTheMovedRectangle)
{
    Member* r = room("room");
    Member* sender = member(r, "s");
    // The sender's position is added to the rectangle: 0,0,50,50 becomes 10,20,60,70. Right and
    // bottom are outside it, so 59,69 is reached while x = 60 and y = 70 are not.
    sender->setPos(10, 20);
    Ref<Wire> wire(new Wire());
    sender->setIo(wire.get());
    struct Spot
    {
        const char* name;
        int x, y;
        bool sends;
    };
    const Spot spots[] = {{"in", 15, 25, true}, {"left", 5, 25, false}, {"corner", 59, 69, true},
                          {"edge", 60, 30, false}, {"below", 30, 70, false}};
    // Each wire is kept beside its spot, so the loop below can check it against that spot's flag.
    // The spots array must outlive these pointers.
    std::vector<std::pair<const Spot*, Ref<Wire>>> members;
    for (const Spot& s : spots)
    {
        Member* m = member(r, s.name);
        m->setPos(s.x, s.y);
        Ref<Wire> w(new Wire(s.name));
        m->setIo(w.get());
        members.emplace_back(&s, w);
    }
    // A member's child is reached too; the item left out is not, nor its
    // children.
    Member* holder = member(r, "holder");
    holder->setPos(500, 500);
    Member* nested = member(holder, "nested");
    // The child is judged by its own 30,30 and not by the sum with its parent, 530,530, which
    // would lie outside.
    nested->setPos(30, 30);
    Ref<Wire> nestedWire(new Wire());
    nested->setIo(nestedWire.get());
    Member* skipped = member(r, "skipped");
    // This place is inside the rectangle, so only being the item left out can keep the message
    // away.
    skipped->setPos(20, 30);
    Ref<Wire> skippedWire(new Wire());
    skipped->setIo(skippedWire.get());

    // The rectangle is changed in place, so a caller that needs the old one, or sends twice, must
    // pass a fresh copy.
    RECT rect{0, 0, 50, 50};
    sender->toGByClip("f", "x", 1, skipped, rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 60);
    EXPECT_EQ(rect.bottom, 70);
    const std::string message = call("s", "f", "x");
    for (auto& [spot, w] : members)
        EXPECT_EQ(w->sent, spot->sends ? std::vector<std::string>{message} : std::vector<std::string>{})
            << spot->name;
    EXPECT_EQ(nestedWire->sent, std::vector<std::string>{message});
    EXPECT_TRUE(skippedWire->sent.empty());
    // The sender lies in its own rectangle.
    EXPECT_EQ(wire->sent, std::vector<std::string>{message});

    // Without a group the item's own io has it and the rectangle stays.
    Ref<Member> alone(member(nullptr, "alone"));
    alone->setPos(5, 5);
    alone->setIo(wire.get());
    // Had it been moved by the item's 5,5 the right edge would now be 6.
    RECT other{0, 0, 1, 1};
    alone->toGByClip("g", nullptr, 0, nullptr, other);
    EXPECT_EQ(wire->sent.back(), call("alone", "g"));
    EXPECT_EQ(other.right, 1);
}

TEST_F(ItemIoTest, SendHandsTheBytesAndAddressToTheIoOnly)
{
    Ref<Member> m(member(nullptr, "m"));
    // Sending without an io is allowed and does nothing.
    m->send("abc", 3, nullptr);
    Ref<Wire> wire(new Wire());
    m->setIo(wire.get());
    IPADDRESS to{{127, 0, 0, 1}, 4000};
    m->send("abc", 3, &to);
    // Null data is dropped whatever length comes with it, so only "abc" and the call reach the
    // wire.
    m->send(nullptr, 3, nullptr);
    m->toc("f", nullptr, 0, &to, 0);
    ASSERT_EQ(wire->sent, (std::vector<std::string>{"abc", call("m", "f")}));
    // The pointers are compared, not the contents: the address is passed through as given.
    EXPECT_EQ(wire->addresses[0], &to);
    EXPECT_EQ(wire->addresses[1], &to);
    // An item bound to itself that is not a connection sends nowhere.
    m->setIo(m.get());
    m->send("abc", 3, nullptr);
    // A bound io is held by a reference, so an item bound to itself would keep itself alive.
    // Unbinding breaks that circle before the test ends.
    m->setIo(nullptr);
    EXPECT_EQ(wire->sent.size(), 2u);
}

TEST_F(ItemIoTest, TheIoIsHeldWhileBoundAndDroppedOnDeletion)
{
    Member* m = member(windowA.get(), "m");
    Ref<Wire> wire(new Wire());
    const int before = wire->GetRef();
    m->setIo(wire.get());
    EXPECT_EQ(wire->GetRef(), before + 1);
    EXPECT_EQ(m->getIo(), wire.get());
    // Binding the same io again must not count it twice, or the single release on deletion would
    // leave one reference behind.
    m->setIo(wire.get());
    EXPECT_EQ(wire->GetRef(), before + 1);
    // Deletion alone drops the io; the item need not be destroyed first.
    m->del();
    EXPECT_EQ(m->getIo(), nullptr);
    EXPECT_EQ(wire->GetRef(), before);
}

// --- Receiving ---------------------------------------------------------------

class NetFunTest : public ItemIoTest
{
protected:
    // A call as a connection hands it over: exactly length bytes of data.
    long receive(Item* target, const char* function, const std::string& bytes, Item* connection = nullptr)
    {
        // The buffer has exactly the size of the data and no zero after it, so a reader that
        // ignores the length runs off the allocation. No bytes at all become a null pointer.
        std::unique_ptr<char[]> data(bytes.empty() ? nullptr : new char[bytes.size()]);
        if (!bytes.empty())
            std::memcpy(data.get(), bytes.data(), bytes.size());
        IOMSG msg;
        msg.data = data.get();
        msg.length = static_cast<int32_t>(bytes.size());
        msg.connection = connection;
        return target->netFun(System::hascord(function, -1), msg.data, &msg);
    }
};

TEST_F(NetFunTest, PosMovesTheItemOnlyForTwoNumbersReadWithinTheLength)
{
    Member* m = member(windowA.get(), "m");
    m->setPos(1, 2);
    const struct
    {
        std::string data;
        int x, y;
    } cases[] = {
        {std::string("12,34\0", 6), 12, 34},
        {"7,8", 7, 8},                 // no zero at the end
        {"12", 7, 8},                  // one number leaves it
        {"", 7, 8},                    // none
        {"12,34567", 12, 34567},       // eight bytes, no zero
        {std::string("5,6\0,9", 6), 5, 6}, // the text ends at its zero
    };
    // The cases build on each other: the two that expect 7,8 after an incomplete text rely on the
    // position left by "7,8", so their order matters. The call answers 1 even when it moves
    // nothing.
    for (const auto& c : cases)
    {
        EXPECT_EQ(receive(m, "pos", c.data), 1) << c.data;
        EXPECT_EQ(m->getLeft(), c.x) << c.data;
        EXPECT_EQ(m->getTop(), c.y) << c.data;
    }
}

TEST_F(NetFunTest, TheOtherBuiltInCallsReadTheirTextWithinTheLength)
{
    Member* m = member(windowA.get(), "m");
    EXPECT_EQ(receive(m, "alert", "hello there"), 1);
    EXPECT_EQ(lastBox(), "hello there");
    EXPECT_EQ(receive(m, "print", "traced-line-xyz"), 1);
    EXPECT_TRUE(keepingprobe::traced("traced-line-xyz"));
    EXPECT_EQ(receive(m, "src", "page.lml"), 1);
    // An empty call still sets the source, to an empty text and not to null.
    EXPECT_EQ(receive(m, "src", ""), 1);
    EXPECT_EQ(m->srcs, (std::vector<std::string>{"page.lml", ""}));
    EXPECT_EQ(receive(m, "del", ""), 1);
    EXPECT_TRUE(m->isDestroyed());
}

TEST_F(NetFunTest, AConnectionThatDeniesBuiltInCallsLeavesTheItemAlone)
{
    Member* m = member(windowA.get(), "m");
    m->setPos(1, 2);
    Ref<Wire> accepted(new Wire());
    accepted->setAllowBuiltinNetCalls(false);
    // A denied call answers -1, the same as one nobody knows, so the caller cannot tell the two
    // apart.
    EXPECT_EQ(receive(m, "pos", "12,34", accepted.get()), -1);
    EXPECT_EQ(receive(m, "src", "evil.lml", accepted.get()), -1);
    EXPECT_EQ(receive(m, "del", "", accepted.get()), -1);
    EXPECT_EQ(m->getLeft(), 1);
    EXPECT_TRUE(m->srcs.empty());
    EXPECT_FALSE(m->isDestroyed());
    // Allowed again (as an outgoing connection is), the calls run.
    accepted->setAllowBuiltinNetCalls(true);
    EXPECT_EQ(receive(m, "pos", "12,34", accepted.get()), 1);
    EXPECT_EQ(m->getLeft(), 12);
}

TEST_F(NetFunTest, UnhandledCallsGoToTheChildrenOnlyWhenAsked)
{
    Member* m = member(windowA.get(), "m");
    Member* first = member(m, "first");
    Member* second = member(m, "second");
    const int id = System::hascord("custom", -1);
    // Each child answers this id with a value of its own and counts how often it was asked. A
    // negative value means not handled, 0 already counts as handled.
    first->answerId = id;
    first->answer = -1;
    second->answerId = id;
    second->answer = 0;

    EXPECT_EQ(receive(m, "custom", "x"), -1);
    EXPECT_EQ(second->answered, 0);
    m->setAutoNetFunToAllSub(true);
    EXPECT_TRUE(m->getAutoNetFunToAllSub());
    // first answers -1, so the search goes on to second, whose 0 becomes the result.
    EXPECT_EQ(receive(m, "custom", "x"), 0);
    EXPECT_EQ(first->answered, 1);
    EXPECT_EQ(second->answered, 1);
    // No child answers: -1; no children at all: -1.
    second->answer = -5;
    EXPECT_EQ(receive(m, "custom", "x"), -1);
    EXPECT_EQ(m->netFunToAllSub(id, nullptr, nullptr), -1);
    EXPECT_EQ(second->netFunToAllSub(id, nullptr, nullptr), -1);
}

long g_hookCalls = 0;
long g_hookAnswer = 1;
Item* g_hookItem = nullptr;
long testDbNetFun(Item* item, int, const char*, IOMSG&)
{
    ++g_hookCalls;
    g_hookItem = item;
    return g_hookAnswer;
}

TEST_F(NetFunTest, TheDatabaseHookIsAskedFirst)
{
    Member* m = member(windowA.get(), "m");
    m->setPos(1, 1);
    // The hook is static and shared by every item, so the old one is kept and put back, or later
    // tests would run into this one.
    const ItemIo::PRC_DbNetFun old = ItemIo::_PRC_DbNetFun;
    ItemIo::_PRC_DbNetFun = testDbNetFun;
    g_hookAnswer = 1;
    // A positive answer ends the call at the hook: the item stays at 1,1 although the data asks
    // for 12,34.
    EXPECT_EQ(receive(m, "pos", "12,34"), 1);
    EXPECT_EQ(m->getLeft(), 1);
    EXPECT_EQ(g_hookItem, m);
    // An answer of 0 or less leaves the call to the item.
    g_hookAnswer = 0;
    EXPECT_EQ(receive(m, "pos", "12,34"), 1);
    EXPECT_EQ(m->getLeft(), 12);
    // The hook was asked both times; its answer alone decides whether the item gets its turn.
    EXPECT_EQ(g_hookCalls, 2);
    ItemIo::_PRC_DbNetFun = old;
    EXPECT_EQ(receive(m, "unknown-call", "x"), -1);
}

TEST_F(NetFunTest, ACallByNameNamesItselfInTheMessage)
{
    Ref<Wire> wire(new Wire());
    const std::string bytes("3,4");
    IOMSG msg;
    msg.data = bytes.data();
    msg.length = 3;
    wire->setPos(0, 0);
    // The call by name stores the name in the message, then goes on by id. The wire records that
    // id, which must equal the one worked out from the same text.
    EXPECT_EQ(wire->netFun("pos", msg), 1);
    EXPECT_STREQ(msg.name, "pos");
    EXPECT_EQ(wire->getLeft(), 3);
    ASSERT_EQ(wire->received.size(), 1u);
    EXPECT_EQ(wire->received[0].first, System::hascord("pos", -1));
}

TEST_F(NetFunTest, TheFlagChangeIsTracedWithTheItemsFullAddressUnderTheSystemLog)
{
    Member* m = member(windowA.get(), "m");
    // Set while the system log is off, so this change leaves no line; the last check relies on
    // that.
    m->setAutoNetFunToAllSub(true);
    // The address is printed through intptr_t, so a trace that cut it to 32 bits would not match
    // where pointers are wider.
    const std::string line =
        "setAutoNetFunToAllSub 0 Member " + std::to_string(reinterpret_cast<intptr_t>(m)) + "\n";
    g_SystemLog = 1;
    m->setAutoNetFunToAllSub(false);
    g_SystemLog = 0;
    EXPECT_TRUE(keepingprobe::traced(line));
    EXPECT_FALSE(keepingprobe::traced("setAutoNetFunToAllSub 1 Member " +
                                      std::to_string(reinterpret_cast<intptr_t>(m))));
}

// --- A lost connection -------------------------------------------------------

TEST_F(ItemIoTest, ALostConnectionDeletesAMemberAndOnlyUnbindsAGroup)
{
    frameharness::FrameHarness h(screen.get());
    Ref<Wire> wire(new Wire());
    Member* plain = member(windowA.get(), "plain");
    Member* group = member(windowA.get(), "group");
    group->setGroup(1);
    Ref<Wire> self(new Wire());
    self->setParent(windowA.get(), nullptr);
    plain->setIo(wire.get());
    group->setIo(wire.get());
    self->setIo(self.get());
    // Already lost before the first frame, so both frames below have the chance to delete the item
    // wrongly.
    self->connected = false;

    // While wire is connected a frame changes neither item; this is the state the second frame is
    // compared with.
    h.frame();
    EXPECT_FALSE(plain->isDestroyed());
    EXPECT_EQ(group->getIo(), wire.get());

    wire->connected = false;
    h.frame();
    EXPECT_TRUE(plain->isDestroyed());
    EXPECT_FALSE(group->isDestroyed());
    EXPECT_EQ(group->getIo(), nullptr);
    // An io that is the item itself stays.
    EXPECT_FALSE(self->isDestroyed());
    // The item holds itself through its io, and this lets it go.
    self->setIo(nullptr);

    // A destroyed io counts as lost.
    Member* other = member(windowA.get(), "other");
    Ref<Wire> gone(new Wire());
    other->setIo(gone.get());
    // The wire was not marked as disconnected; its deletion alone makes the next frame delete the
    // item bound to it.
    gone->del();
    h.frame();
    EXPECT_TRUE(other->isDestroyed());
}

// --- Database row hooks ------------------------------------------------------

TEST(ItemIoRowHooks, WithoutAProviderTheReadersFailAndWriteNothing)
{
    xmem out(__FILE__, __LINE__, "test", 0, 64);
    // Earlier content has to survive a failed read, since the readers add to the buffer.
    out.append("keep", 4);
    const uint8_t fields[3] = {0, 1, 2};
    const int key = 7;
    EXPECT_EQ(ItemIo::GetDbRowBuf(out, "game.mdb", "Users", 2, &key, fields, 3, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(out.getBuf(), out.size()), "keep");
    EXPECT_TRUE(keepingprobe::traced("not reg GetDbRowBuf:DBNAME:[game.mdb] TBNAME:[Users] selectIndex=2 feild=3"));
    // Even with every argument null or 0 the call must come back with 0 and leave the four bytes
    // alone.
    EXPECT_EQ(ItemIo::GetSomeDbRowBuf(out, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(out.size(), 4u);
    // The writer reports failure with -1, unlike the readers' 0.
    EXPECT_EQ(ItemIo::SetDbRowByBuf("abc", 3), -1);
    EXPECT_TRUE(keepingprobe::traced("not reg SetDbRowByBuf:datasz=3"));
}

// A provider of the test's own: each row's record names the row (its place
// and whether it is bound), the field list and the record's names.
int testSomeRows(xmem& out, xref<TBDATA::CDBRow>* rows, int count, const uint8_t* fields, int fieldCount,
                 const char* db, const char* table)
{
    std::string lengths, records;
    // Lowest byte first, on every machine, so that le32 below can read it back.
    auto put32 = [](std::string& s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The buffer starts with the count and one length for each row, then come the records. Two
    // rows give 4 + 2 * 4 = 12 bytes before the first record.
    put32(lengths, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i)
    {
        // A null reference and a row bound to nothing both count as none. The reference is tested
        // first, as IsValid may not be called through null.
        std::string record = std::to_string(i) + (rows[i] && rows[i]->IsValid() ? ":row" : ":none");
        record += "|" + std::string(db ? db : "-") + "|" + std::string(table ? table : "-") + "|";
        for (int f = 0; fields && f < fieldCount; ++f)
            record += std::to_string(fields[f]) + ";";
        put32(lengths, static_cast<uint32_t>(record.size()));
        records += record;
    }
    out.append(lengths.data(), lengths.size());
    out.append(records.data(), records.size());
    return 1;
}

uint32_t le32(const char* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
    return v;
}

TEST(ItemIoRowHooks, AProviderWritesTheRowBufferThroughTheStaticFunction)
{
    const ItemIo::PRC_GetSomeDbRowBuf old = ItemIo::_PRC_GetSomeDbRowBuf;
    ItemIo::_PRC_GetSomeDbRowBuf = testSomeRows;

    xmem out(__FILE__, __LINE__, "test", 0, 64);
    // No rows at all still give the count, so the result is four bytes of zero and not an empty
    // buffer.
    EXPECT_EQ(ItemIo::GetSomeDbRowBuf(out, nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(le32(out.getBuf()), 0u);

    // Back to empty, because the provider appends and the offsets below count from the start.
    out.setSize(0);
    // The cast picks the constructor that takes a row interface. One row object without data and
    // one null reference cover both ways of being unbound.
    xref<TBDATA::CDBRow> rows[2] = {new TBDATA::CDBRow(static_cast<CDBRowInterface*>(nullptr)), nullptr};
    const uint8_t fields[2] = {3, 5};
    EXPECT_EQ(ItemIo::GetSomeDbRowBuf(out, rows, 2, fields, 2, "db", "tb"), 1);
    ASSERT_GE(out.size(), 12u);
    const char* b = out.getBuf();
    EXPECT_EQ(le32(b), 2u);
    const uint32_t first = le32(b + 4), second = le32(b + 8);
    // Each record here has 17 characters, so 34 bytes follow the 12 of the header and the whole
    // buffer has 46.
    EXPECT_EQ(first + second, out.size() - 12);
    EXPECT_EQ(std::string(b + 12, first), "0:none|db|tb|3;5;");
    EXPECT_EQ(std::string(b + 12 + first, second), "1:none|db|tb|3;5;");
    // Other tests expect no provider, so the old pointer goes back.
    ItemIo::_PRC_GetSomeDbRowBuf = old;
}
} // namespace
