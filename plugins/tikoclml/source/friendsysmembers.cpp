// The script methods of FriendSys: each checks its argument count, reads
// its arguments and hands the work to the object that does it. Methods whose
// object does not exist (another edition, before "SetEdition") do nothing
// and still answer done.
#include <string>

#include "friendsys.h"
#include "friendsysfillmdbpart.h"
#include "friendsysfriendpart.h"
#include "friendsysmsgpart.h"
#include "friendtables.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// An argument's text, or the default when it is missing.
std::string textOr(const MemberArgs& a, int i, const char* otherwise)
{
    return i < a.count() ? std::string(a.text(i)) : std::string(otherwise);
}

int32_t intOr(const MemberArgs& a, int i, int32_t otherwise)
{
    return i < a.count() ? static_cast<int32_t>(a.toLong(i)) : otherwise;
}

std::string text(const MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

// A method run under the friend system's entry hold: a row update inside it
// may run a table listener's script that deletes the item or sets a new
// edition, and the objects this method is inside must outlive that.
template <class F>
struct Held
{
    Ret operator()(FriendSys& f, MemberArgs& a) const
    {
        FriendSys::EntryHold hold(f);
        return F{}(f, a);
    }
};

template <class F>
script::MemberEntry heldMethod(std::string_view name, F)
{
    return script::Members<FriendSys>::method(name, Held<F>{});
}
} // namespace

const script::MemberTable& FriendSys::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<FriendSys, Item>({
        heldMethod("SetJidAndNkName",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() != 2)
                          return Ret::err();
                      f.SetJidAndNkName(text(a, 0).c_str(), text(a, 1).c_str());
                      return Ret::ok();
                  }),
        heldMethod("Open",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      std::string address = textOr(a, 0, "");
                      if (f.m_connect)
                          f.m_connect->Login(address);
                      return Ret::ok();
                  }),
        heldMethod("LoginU",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      if (f.m_connect)
                          f.m_connect->LoginU(text(a, 0).c_str(), static_cast<int32_t>(a.toLong(1)));
                      return Ret::ok();
                  }),
        heldMethod("AddFriend",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->SendAddFriend(text(a, 0).c_str(), static_cast<int32_t>(a.toLong(1)));
                      return Ret::ok();
                  }),
        heldMethod("DelFriend",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->SendDelFriend(text(a, 0).c_str(), 1);
                      return Ret::ok();
                  }),
        heldMethod("ShowPage",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      if (f.m_pageShow)
                          f.m_pageShow->ShowPage(static_cast<int32_t>(a.toLong(0)), text(a, 1).c_str());
                      return Ret::ok();
                  }),
        heldMethod("SendMsg",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->SendChatMessage(text(a, 0).c_str(), text(a, 2).c_str(), text(a, 1).c_str(), 0,
                                                    intOr(a, 4, 0), text(a, 3).c_str(), nullptr, nullptr, nullptr);
                      return Ret::ok();
                  }),
        heldMethod("OffLine",
                  [](FriendSys& f, MemberArgs&)
                  {
                      f.OffLine();
                      return Ret::ok();
                  }),
        heldMethod("OffLineU",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      f.OffLineU(0);
                      return Ret::ok();
                  }),
        heldMethod("GetMsg", [](FriendSys&, MemberArgs&) { return Ret::ok(); }),
        heldMethod("CheckRelation",
                  [](FriendSys&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::integer(-1);
                      const std::string nickname = text(a, 0);
                      xref<TBDATA::CDBRow> row = friendtables::OpenFriendByName(nickname.c_str(), false);
                      if (!row->IsValid())
                          return Ret::integer(-1);
                      return Ret::integer(row->GetInt(friendtables::fdRelation));
                  }),
        heldMethod("SetPageNum",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (f.m_pageShow)
                          f.m_pageShow->SetPageNum(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }),
        heldMethod("SendMsgForGM",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      f.SendMsgForGM(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(), 1);
                      return Ret::ok();
                  }),
        heldMethod("SendRequestMsg",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->SendChatMessage(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(), 5, 0,
                                                    text(a, 3).c_str(), nullptr, nullptr, nullptr);
                      return Ret::ok();
                  }),
        heldMethod("SendUserInfo", [](FriendSys&, MemberArgs&) { return Ret::ok(); }),
        heldMethod("SetJidCollector",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      f.setJidCollector(itemOf(a.object(0)));
                      return Ret::ok();
                  }),
        heldMethod("SendMessage",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->SendChatMessage(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(),
                                                    intOr(a, 3, 0), intOr(a, 4, 0), textOr(a, 5, "").c_str(),
                                                    textOr(a, 6, "").c_str(), textOr(a, 7, "fr").c_str(),
                                                    textOr(a, 8, "").c_str());
                      return Ret::ok();
                  }),
        heldMethod("SendMessage2",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->SendChatMessage2(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(),
                                                     intOr(a, 3, 0), intOr(a, 4, 0), textOr(a, 5, "").c_str(),
                                                     textOr(a, 6, "").c_str(), textOr(a, 7, "fr").c_str(),
                                                     nullptr);
                      return Ret::ok();
                  }),
        heldMethod("SendAllServerMessage",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 6)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->SendChatMessage(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(),
                                                    static_cast<int32_t>(a.toLong(3)),
                                                    static_cast<int32_t>(a.toLong(4)), nullptr, nullptr, nullptr,
                                                    text(a, 5).c_str());
                      return Ret::ok();
                  }),
        heldMethod("SetEdition",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      f.setEdition(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }),
        heldMethod("SendToServer",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string stanza = text(a, 0);
                      if (f.m_connect)
                          f.m_connect->SendToSelf(stanza.c_str(), static_cast<int32_t>(stanza.size()));
                      return Ret::ok();
                  }),
        heldMethod("SendModifyGroupName",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->SendModifyGroupName(static_cast<int32_t>(a.toLong(0)), text(a, 1).c_str());
                      return Ret::ok();
                  }),
        heldMethod("SendTypeMessage",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      f.SendTypeMessage(text(a, 0).c_str(), text(a, 1).c_str(), textOr(a, 2, "").c_str(),
                                        textOr(a, 3, "").c_str(), textOr(a, 4, "").c_str(), textOr(a, 5, "").c_str(),
                                        textOr(a, 6, "").c_str());
                      return Ret::ok();
                  }),
        heldMethod("SetGroupResultReceiver",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      f.m_groupResultReceiver = itemOf(a.object(0));
                      return Ret::ok();
                  }),
        heldMethod("DelUser",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->SendAuthIq(text(a, 0).c_str(), "", true);
                      return Ret::ok();
                  }),
        heldMethod("SendGetFriendInfo",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      if (f.m_user)
                          f.m_user->RequestFriendInfo(text(a, 0).c_str(), text(a, 1).c_str());
                      return Ret::ok();
                  }),
        heldMethod("FUN_WriteRow",
                  [](FriendSys&, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The row arrives as a script handle, never an address;
                      // an unknown handle gives no row.
                      xref<TBDATA::CDBRow> row(TBDATA::RowFromHandle(a.toLong(1)));
                      WriteRow(text(a, 0).c_str(), row);
                      return Ret::ok();
                  }),
        heldMethod("ClearWarteam",
                  [](FriendSys& f, MemberArgs&)
                  {
                      if (f.m_fill)
                          f.m_fill->ClearWarteam();
                      return Ret::ok();
                  }),
        heldMethod("ClearTGInviteList",
                  [](FriendSys& f, MemberArgs&)
                  {
                      if (f.m_fill)
                          f.m_fill->ClearTGInviteList();
                      return Ret::ok();
                  }),
        heldMethod("ClearData",
                  [](FriendSys& f, MemberArgs&)
                  {
                      f.ClearData();
                      return Ret::ok();
                  }),
        heldMethod("IsConnect",
                  [](FriendSys& f, MemberArgs&) { return Ret::integer(f.m_connect && f.m_connect->IsConnect() ? 1 : 0); }),
        heldMethod("GetAllFriendInfo",
                  [](FriendSys& f, MemberArgs&)
                  {
                      if (f.m_friend)
                          f.m_friend->GetAllFriendInfo();
                      return Ret::ok();
                  }),
        heldMethod("DelMsgChatReceiveRow",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (f.m_msg)
                          f.m_msg->DelMsgChatReceiveRow(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }),
        heldMethod("DelMsgRequestRow",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (f.m_msg)
                          f.m_msg->DelMsgRequestRow(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }),
        heldMethod("ClearFamilyOrderList",
                  [](FriendSys& f, MemberArgs&)
                  {
                      if (f.m_fill)
                          f.m_fill->ClearFamilyOrderList();
                      return Ret::ok();
                  }),
        heldMethod("ClearFamilyPageList",
                  [](FriendSys& f, MemberArgs&)
                  {
                      if (f.m_fill)
                          f.m_fill->ClearFamilyPageList();
                      return Ret::ok();
                  }),
        heldMethod("SetScriptReceiver",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      f.m_scriptReceiver = itemOf(a.object(0));
                      return Ret::ok();
                  }),
        heldMethod("FillMdb",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (f.m_fill)
                          f.m_fill->FillMdb(text(a, 0).c_str());
                      return Ret::ok();
                  }),
        heldMethod("NotConnect",
                  [](FriendSys& f, MemberArgs&) { return Ret::integer(f.m_connect && f.m_connect->IsConnect() ? 0 : 1); }),
        heldMethod("TestTest",
                  [](FriendSys& f, MemberArgs&)
                  {
                      if (f.m_fill)
                          f.m_fill->FillMdb(FriendSysFillMdbPart::SampleRecord());
                      return Ret::ok();
                  }),
    });
    return t;
}
