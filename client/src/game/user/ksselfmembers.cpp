// ksSelf's script members.
#include <algorithm>
#include <climits>

#include "ksself.h"
#include "ksselfmembers.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<ksSelf>;
} // namespace

const script::MemberTable& ksSelf::scriptMemberTable()
{
    // The requests (ksselfrequests.cpp), then the methods of the other sources.
    static const script::MemberTable t = []
    {
        std::vector<script::MemberEntry> entries = selfRequestMembers();
        std::vector<script::MemberEntry> own = {
            // Chat information, tips and battle viewing (ksselfchat.cpp, ksselfview.cpp).
            M::method("GetChatInfo",
                      [](ksSelf& s, MemberArgs& a)
                      {
                          // No argument check: a missing id reads as 0.
                          s.QueueChatInfo(int(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(character id) queues the other player for the next chat-information request (village "
                     "only)"),
            M::method("CfgChatInfo",
                      [](ksSelf& s, MemberArgs& a)
                      {
                          // No argument check: a missing value reads as 0. A
                          // negative interval would wrap the due time; a batch
                          // needs one id at least.
                          s.m_ChatInfoInterval = int32_t(std::clamp<long>(a.toLong(0), 0, INT32_MAX));
                          s.m_ChatInfoBatch = int32_t(std::clamp<long>(a.toLong(1), 1, INT32_MAX));
                          return Ret::ok();
                      })
                .doc("(interval ms, batch) least time between chat-information requests and most ids in one"),
            M::method("ClewMsg",
                      [](ksSelf& s, MemberArgs& a)
                      {
                          if (a.count() >= 1)
                              s.ShowTipById(int(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(tip id) shows the tip (ids -29999 to -1 show tip -30000)"),
            M::method("ViewBattle",
                      [](ksSelf& s, MemberArgs&)
                      {
                          s.ViewBattle();
                          return Ret::ok();
                      })
                .doc("while dead: the camera follows the next living teammate"),
            M::method("ResetVBCam",
                      [](ksSelf& s, MemberArgs&)
                      {
                          s.ResetVBCam();
                          return Ret::ok();
                      })
                .doc("ends battle viewing: back to the own area and camera"),
            // Setting the name goes through the character's own "name" method.
            M::setter("name",
                      [](ksSelf& s, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return false;
                          const char* text = a.cstr(0);
                          s.fun("name", script::ARGS(text ? text : ""));
                          return true;
                      })
                .doc("the character's name (set through its name method)"),
        };
        entries.insert(entries.end(), own.begin(), own.end());
        return script::MemberTable::make<ksSelf, KscCharacter>(std::move(entries));
    }();
    return t;
}
