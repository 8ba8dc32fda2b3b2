// CHBxRec (hbxrec.h): the script face and time base of the recorder manager.
#include "phyworld/hbxrec.h"

#include <string>

namespace
{
using M = script::Members<CHBxRec>;
using script::MemberArgs;
using script::Ret;

// Keeps the low 32 bits of the millisecond clock, so the value starts again at 0 after 4294967296
// ms, about 49.7 days. Recording start and updates both take their time from here and so share one
// time base.
uint32_t Tick(CHBxRec& r)
{
    return uint32_t(uint64_t(r.currentTimeMillis()));
}
} // namespace

CHBxRec::CHBxRec()
{
    // The manager reaches Create through this pointer. It is a member of this object, so the
    // pointer stays valid for as long as the manager exists.
    m_manager.m_factory = this;
}

CHBxRec::~CHBxRec() = default;

void CHBxRec::OnUpdate(unsigned long)
{
    // Holds a reference to this item during the update; without it, a release of the last other
    // reference meanwhile would destroy m_manager while it is still running.
    script::VREFT<CHBxRec> hold(this);
    m_manager.OnUpdate(Tick(*this));
}

Item* CHBxRec::Create(const char* className)
{
    // The new item becomes a sibling of the recorder, not its child, so a recorder without a
    // parent cannot create anything.
    Item* parent = getParent();
    if (!parent || !className)
        return nullptr;
    return parent->__NEW("PhyWorld\\HBxRec", 40, className, parent, true);
}

const script::MemberTable& CHBxRec::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CHBxRec, Item>({
        M::method("rec",
                  [](CHBxRec& r, MemberArgs& a)
                  {
                      r.Manager().m_recordFile = std::string(a.count() > 0 ? a.text(0) : std::string_view());
                      // The file name has to be set before this call. The cast turns ticks from
                      // 2147483648 on negative: 3000000000 arrives as -1294967296.
                      r.Manager().StarRec(int32_t(Tick(r)));
                      return Ret::ok();
                  })
            .doc("(file) records the hit boxes of every world into the file, from now on"),
        M::method("play",
                  [](CHBxRec& r, MemberArgs& a)
                  {
                      // Every call replaces the file name, also one that resumes after a pause;
                      // without an argument the name becomes empty.
                      r.Manager().m_recordFile = std::string(a.count() > 0 ? a.text(0) : std::string_view());
                      r.Manager().Play();
                      return Ret::ok();
                  })
            .doc("(file) plays a recording back, drawing its boxes frame by frame; after a pause goes on"),
        M::method("pauseani",
                  [](CHBxRec& r, MemberArgs&)
                  {
                      r.Manager().Pause();
                      return Ret::ok();
                  })
            .doc("() holds the frame reached"),
        M::method("prestep",
                  [](CHBxRec& r, MemberArgs&)
                  {
                      r.Manager().PreFrame();
                      return Ret::ok();
                  })
            .doc("() one recorded frame back"),
        M::method("nxtstep",
                  [](CHBxRec& r, MemberArgs&)
                  {
                      r.Manager().NxtFrame();
                      return Ret::ok();
                  })
            .doc("() one recorded frame forward"),
    });
    return t;
}
