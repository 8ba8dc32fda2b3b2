// A native member that hands its call data on to another object reaches
// that object's procedure.
#include <gtest/gtest.h>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// funtosub(index, name, args...) and funtoallsub(name, args...), forwarding
// the caller's call data as the item tree does.
class TGroup : public TItem
{
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TGroup(); }
    CFUNRESULT script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra) override
    {
        static const int kToSub = ScrivoObject::hascord("funtosub"), kToAll = ScrivoObject::hascord("funtoallsub");
        if (id == kToSub && args.size() >= 2)
        {
            ScrivoObject* child = node_getChild(static_cast<int>(args[0]->to_long()));
            if (!child)
                return CFUN_NORUN;
            Argument rest(args.m_objs + 2, args.size() - 2);
            return child->fun(static_cast<const char*>(args[1]->to_string()), rest, extra);
        }
        if (id == kToAll && args.size() >= 1)
        {
            Argument rest(args.m_objs + 1, args.size() - 1);
            long ran = 0;
            for (int i = 0; i < node_size(); ++i)
                if (node_getChild(i)->fun(static_cast<const char*>(args[0]->to_string()), rest, extra).IsCall())
                    ++ran;
            return CFUNRESULT(VREF(new LongObject(ran)));
        }
        return TItem::script_callfunc(id, args, extra);
    }
};

TEST(Forwarding, FuntosubRunsTheChildsProcedureWithTheArguments)
{
    VREFT<TItem> root = makeRoot();
    VREFT<TGroup> group(new TGroup());
    root->node_append(group.get());
    clearLogs();
    for (int i = 0; i < 3; ++i)
        group->node_append(VREFT<TItem>(new TItem()).get());
    run(group->node_getChild(0), "void OnHit(v) { hit = v; return v * 2; }");
    run(group->node_getChild(2), "void OnHit(v) { hit = v + 1; }");
    // A procedure of the same name on the calling object must not run.
    run(group.get(), "void OnHit(v) { wrong = 1; }");

    EXPECT_EQ(run(group.get(), "return funtosub(0, \"OnHit\", 42);")->to_long(), 84);
    EXPECT_EQ(group->node_getChild(0)->getVar("hit")->to_long(), 42);
    EXPECT_EQ(run(group.get(), "return this.funtoallsub(\"OnHit\", 7);")->to_long(), 2);
    EXPECT_EQ(group->node_getChild(0)->getVar("hit")->to_long(), 7);
    EXPECT_FALSE(group->node_getChild(1)->getVar("hit"));
    EXPECT_EQ(group->node_getChild(2)->getVar("hit")->to_long(), 8);
    EXPECT_FALSE(group->getVar("wrong"));
    // A child's native member is reached the same way.
    EXPECT_EQ(run(group.get(), "return funtosub(1, \"add\", 2, 3);")->to_long(), 5);
    EXPECT_TRUE(printed().empty()) << printed().front();
}
} // namespace
