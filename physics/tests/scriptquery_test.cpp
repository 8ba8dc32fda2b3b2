// Script interface queries through the script engine: only a live handle
// registered under the asked id turns back into an interface.
#include <gtest/gtest.h>

#include "qfxnativeobjects.h"
#include "scriptquery.h"
#include "scriptvalue.h"
#include "scrivomembers.h"

namespace
{
// An id with both words set; as a script integer it is negative.
constexpr uint64_t kId = 0x8BADF00D12345678ull;
constexpr uint64_t kOtherId = 0x0000000100000002ull;

struct Walker
{
    int steps = 0;
};

// A gml object: its "QueryInterface" is whatever script it is given.
class GmlHost : public script::ScrivoObject
{
public:
    script::ScrivoObject* clone(const char*, unsigned) override { return new GmlHost(); }
    const char* getClassName() override { return "GmlHost"; }
};

// A native item handing out its interface, as the plug-in's classes do.
class NativeItem : public script::ScrivoObject
{
    SCRIVO_MEMBER_TABLE(NativeItem, script::ScrivoObject)
public:
    NativeItem() { interfaces.expose(kId, &walker); }
    script::ScrivoObject* clone(const char*, unsigned) override { return new NativeItem(); }
    const char* getClassName() override { return "NativeItem"; }
    Walker walker;
    ScriptInterfaces interfaces;
};

const script::MemberTable& NativeItem::scriptMemberTable()
{
    using M = script::Members<NativeItem>;
    static const script::MemberTable t = script::MemberTable::make<NativeItem, script::ScrivoObject>({
        M::method(
            "QueryInterface", [](NativeItem& item, script::MemberArgs& a)
            { return script::Ret::integer(item.interfaces.handleOf(static_cast<uint64_t>(a.toLong(0)))); }),
    });
    return t;
}

TEST(ScriptQueryInterface, AnswersOnlyALiveHandleOfTheAskedId)
{
    Walker other;
    qfx::NativeCallHandle otherHandle(kOtherId, &other);
    Walker mine;
    qfx::NativeCallHandle mineHandle(kId, &mine);
    struct Case
    {
        const char* what;
        const char* script;
        void* expected;
    };
    const Case cases[] = {
        {"answers nothing", "void QueryInterface(id) { seen = id; }", nullptr},
        {"a plain number", "void QueryInterface(id) { seen = id; return 123456789; }", nullptr},
        {"a handle of another id", "void QueryInterface(id) { seen = id; return otherHandle; }", nullptr},
        {"a handle passed on", "void QueryInterface(id) { seen = id; return mineHandle; }", &mine},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        script::VREFT<GmlHost> host(new GmlHost());
        const script::VREF otherValue(new script::LongObject(static_cast<long>(otherHandle.handle())));
        const script::VREF mineValue(new script::LongObject(static_cast<long>(mineHandle.handle())));
        host->setVar("otherHandle", otherValue.get());
        host->setVar("mineHandle", mineValue.get());
        host->scripttxt(c.script);
        EXPECT_EQ(ScriptQueryInterface(host.get(), kId), c.expected);
        // The id arrived whole, as one 64-bit integer.
        script::VREF seen = host->getVar("seen");
        ASSERT_TRUE(seen);
        EXPECT_EQ(static_cast<uint64_t>(seen->to_long()), kId);
    }
    EXPECT_EQ(ScriptQueryInterface(nullptr, kId), nullptr);
}

TEST(ScriptQueryInterface, ANativeItemGivesTheInterfaceItRegistered)
{
    int64_t handle = 0;
    {
        script::VREFT<NativeItem> item(new NativeItem());
        EXPECT_EQ(ScriptQueryInterface(item.get(), kId), &item->walker);
        EXPECT_EQ(ScriptQueryInterface(item.get(), kOtherId), nullptr); // not one it has
        handle = item->interfaces.handleOf(kId);
        EXPECT_GT(handle, 0);
    }
    // Gone with the item.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(handle, kId), nullptr);
}
} // namespace
