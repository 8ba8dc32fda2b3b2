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
    // The default covers an argument that was left out; one passed as empty text stays empty and
    // does not get the default.
    return i < a.count() ? std::string(a.text(i)) : std::string(otherwise);
}

// Number counterpart of textOr: the default is used when the call has too few arguments, and a
// given value is narrowed to 32 bits.
int32_t intOr(const MemberArgs& a, int i, int32_t otherwise)
{
    return i < a.count() ? static_cast<int32_t>(a.toLong(i)) : otherwise;
}

// Makes an owned copy of an argument. It does not look at the count, so callers check that first.
// Where a method passes text(a, 0).c_str() straight into a call, the temporary string lives until
// that call returns, which is long enough for the callee to read it but not to keep the pointer.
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
    // Called by the script layer in place of the bare method. F is a type, not a stored object, so
    // each call creates a fresh F and nothing can be remembered between calls.
    Ret operator()(FriendSys& f, MemberArgs& a) const
    {
        // Must be a named local declared before the call: it is then released after F has returned
        // and its result has been made. An unnamed temporary would be gone before the method ran.
        FriendSys::EntryHold hold(f);
        return F{}(f, a);
    }
};

// Registers a method wrapped in Held. The second parameter has no name because just its type is
// used, to choose the Held instance. The lambdas given here must therefore capture nothing, as F{}
// has to build them from the type alone; default construction of such lambdas needs C++20. A new
// method should be added through this helper, or it runs without the entry hold.
template <class F>
script::MemberEntry heldMethod(std::string_view name, F)
{
    return script::Members<FriendSys>::method(name, Held<F>{});
}
} // namespace

// Builds the table that ties script names to this class, with Item as the base it is made with.
// The events come first and carry only a name and a description; the methods follow, each with a
// lambda that does the work. Ret::err() answers too few arguments in most methods, while a missing
// part is passed over and answered with Ret::ok(), so a script cannot tell from the answer that a
// part did not exist.
const script::MemberTable& FriendSys::scriptMemberTable()
{
    // A function static: the table is built on the first call and the same object is returned from
    // then on, so the reference stays valid for callers that keep it.
    static const script::MemberTable t = script::MemberTable::make<FriendSys, Item>({
        script::Members<FriendSys>::event("LoginOK", "() the chat server accepted the login"),
        script::Members<FriendSys>::event("LoginErr", "() the chat server refused the login (also when the same player logged in elsewhere)"),
        script::Members<FriendSys>::event("QuitToLogin", "(code) the chat server ended the session: back to the login"),
        script::Members<FriendSys>::event("scr_ReceiveFriendAllInfo", "(text) a friend's information arrived"),
        script::Members<FriendSys>::event("scr_GetSelfInfo", "() a friend asks for the player's information: answer it as a text"),
        script::Members<FriendSys>::event("OnTikoRecvMessage", "(type, text, from, to, sender, colour) a chat message arrived (also run on the SetScriptReceiver item)"),
        script::Members<FriendSys>::event("DisposeHornNotChat", "(text, mark, sender, from, type) a horn or game master message that is not a chat arrived"),
        script::Members<FriendSys>::event("MsgReturnProcess", "(name, type, values...) the chat server answered a request (also run on the SetScriptReceiver item)"),
        script::Members<FriendSys>::event("wt_invite", "(values...) an invitation into a war team arrived"),
        script::Members<FriendSys>::event("wt_info", "(values...) a war team's information arrived and was written into the tables"),
        script::Members<FriendSys>::event("scr_OperateReport", "(code, text) the outcome of a friend operation"),
        script::Members<FriendSys>::event("scr_OperateReportNew", "(code, text) the outcome of a friend operation, in the newer form"),
        script::Members<FriendSys>::event("NoFamily", "() the player belongs to no family"),
        script::Members<FriendSys>::event("HaveFamily", "(family) the player belongs to the family of that number"),
        script::Members<FriendSys>::event("ApplyCome", "() someone applied to join the player's family"),
        script::Members<FriendSys>::event("NoWarTeam", "() the player belongs to no war team"),
        script::Members<FriendSys>::event("HaveWarTeam", "() the player belongs to a war team"),
        heldMethod("SetJidAndNkName",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      // Exactly two arguments are accepted here, whereas the other checks in this
                      // table set a minimum and ignore extra arguments.
                      if (a.count() != 2)
                          return Ret::err();
                      f.SetJidAndNkName(text(a, 0).c_str(), text(a, 1).c_str());
                      return Ret::ok();
                  }).doc("(id, nickname) the player's chat id and nickname"),
        heldMethod("Open",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      // The address is optional: without an argument, Login gets an empty string
                      // instead of the method answering an error.
                      std::string address = textOr(a, 0, "");
                      if (f.m_connect)
                          f.m_connect->Login(address);
                      return Ret::ok();
                  }).doc("(address) logs in to the chat server at the address"),
        heldMethod("LoginU",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The user number is read as a long and narrowed to 32 bits, as are the
                      // other numbers in this table apart from the row handle of FUN_WriteRow.
                      if (f.m_connect)
                          f.m_connect->LoginU(text(a, 0).c_str(), static_cast<int32_t>(a.toLong(1)));
                      return Ret::ok();
                  }).doc("(address, user) logs in to the chat server at the address as the user number"),
        heldMethod("AddFriend",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // This sends a request and returns. The ok below means the call was
                      // accepted, not that the friend was added; an outcome can reach scripts
                      // later through the report events above.
                      if (f.m_user)
                          f.m_user->SendAddFriend(text(a, 0).c_str(), static_cast<int32_t>(a.toLong(1)));
                      return Ret::ok();
                  }).doc("(id, group) asks to add the player of that chat id to a friend group"),
        heldMethod("DelFriend",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The second argument is fixed at 1, so scripts have no say in it. DelUser
                      // below takes another route, through SendAuthIq.
                      if (f.m_user)
                          f.m_user->SendDelFriend(text(a, 0).c_str(), 1);
                      return Ret::ok();
                  }).doc("(id) removes the friend of that chat id"),
        heldMethod("ShowPage",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The page number is handed on as the script gave it, counting from 1; no
                      // shift to a zero base happens here.
                      if (f.m_pageShow)
                          f.m_pageShow->ShowPage(static_cast<int32_t>(a.toLong(0)), text(a, 1).c_str());
                      return Ret::ok();
                  }).doc("(page, select) shows a page of the online friends (pages count from 1), asking for each friend's information"),
        heldMethod("SendMsg",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      // The script order (to, text, sender) differs from the order of
                      // SendChatMessage (to, sender, text), so arguments 1 and 2 are swapped on
                      // purpose. SendMsg("7", "hi", "Ann", "red") becomes SendChatMessage("7",
                      // "Ann", "hi", 0, 0, "red", ...). The fourth parameter, which SendMessage
                      // fills with its kind, is fixed at 0 here, and the optional fifth script
                      // argument lands in the parameter after it.
                      if (f.m_user)
                          f.m_user->SendChatMessage(text(a, 0).c_str(), text(a, 2).c_str(), text(a, 1).c_str(), 0,
                                                    intOr(a, 4, 0), text(a, 3).c_str(), nullptr, nullptr, nullptr);
                      return Ret::ok();
                  }).doc("(to, text, sender, colour, kind) sends a chat message"),
        heldMethod("OffLine",
                  [](FriendSys& f, MemberArgs&)
                  {
                      // Runs on the friend system itself, so there is no part to test for here.
                      f.OffLine();
                      return Ret::ok();
                  }).doc("() leaves the chat server"),
        heldMethod("OffLineU",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      // One argument is required although its value is never read: OffLineU is
                      // always given 0. A call without arguments answers an error and does not
                      // leave the server.
                      if (a.count() < 1)
                          return Ret::err();
                      f.OffLineU(0);
                      return Ret::ok();
                  }).doc("(anything) leaves the chat server"),
        heldMethod("GetMsg", [](FriendSys&, MemberArgs&) { return Ret::ok(); }).doc("() does nothing"),
        heldMethod("CheckRelation",
                  [](FriendSys&, MemberArgs& a)
                  {
                      // A missing argument answers -1 instead of an error, the same answer as for
                      // an unknown nickname, so scripts have one value to test.
                      if (a.count() < 1)
                          return Ret::integer(-1);
                      const std::string nickname = text(a, 0);
                      // Reads the friend table directly and uses no part of the friend system, so
                      // this method works before SetEdition too, provided the table can be opened.
                      xref<TBDATA::CDBRow> row = friendtables::OpenFriendByName(nickname.c_str(), false);
                      if (!row->IsValid())
                          return Ret::integer(-1);
                      return Ret::integer(row->GetInt(friendtables::fdRelation));
                  }).doc("(nickname) the relation to the friend of that nickname (-1 when not a friend)"),
        heldMethod("SetPageNum",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The size is handed to the same part that ShowPage uses. A call made while
                      // that part does not exist is dropped and not remembered, so scripts set the
                      // edition first and the page size after it.
                      if (f.m_pageShow)
                          f.m_pageShow->SetPageNum(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(size) how many friends one page of ShowPage holds"),
        heldMethod("SendMsgForGM",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The order here is to, sender, text, unlike SendMsg, and the last argument
                      // is fixed at 1.
                      f.SendMsgForGM(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(), 1);
                      return Ret::ok();
                  }).doc("(to, sender, text) sends a chat message with the game master's mark"),
        heldMethod("SendRequestMsg",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      // Kind 5 and type 0 are fixed, and the colour is required. The last three
                      // parameters are null where SendMessage would pass texts, so from, page and
                      // extra are not given.
                      if (f.m_user)
                          f.m_user->SendChatMessage(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(), 5, 0,
                                                    text(a, 3).c_str(), nullptr, nullptr, nullptr);
                      return Ret::ok();
                  }).doc("(to, sender, text, colour) sends a request message (a chat message of kind 5)"),
        heldMethod("SendUserInfo", [](FriendSys&, MemberArgs&) { return Ret::ok(); }).doc("() does nothing"),
        heldMethod("SetJidCollector",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Goes through a setter on the friend system rather than into a field,
                      // unlike the two receiver items set further down.
                      f.setJidCollector(itemOf(a.object(0)));
                      return Ret::ok();
                  }).doc("(item) the item that collects the chat ids of the players met"),
        heldMethod("SendMessage",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The fullest form of the chat call: its arguments are in the order of
                      // SendChatMessage, and those after the third are optional. With three
                      // arguments, kind and type are 0, colour, from and extra are empty, and page
                      // is "fr". An argument can be left out only from the end, so giving a page
                      // means giving the four before it as well.
                      if (f.m_user)
                          f.m_user->SendChatMessage(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(),
                                                    intOr(a, 3, 0), intOr(a, 4, 0), textOr(a, 5, "").c_str(),
                                                    textOr(a, 6, "").c_str(), textOr(a, 7, "fr").c_str(),
                                                    textOr(a, 8, "").c_str());
                      return Ret::ok();
                  }).doc("(to, sender, text, kind, type, colour, from, page, extra) sends a chat message; page is \"fr\" when left out"),
        heldMethod("SendMessage2",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // Takes the same arguments and defaults as SendMessage up to the page. There
                      // is no extra argument: the last parameter is null, and a ninth script
                      // argument is ignored.
                      if (f.m_user)
                          f.m_user->SendChatMessage2(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(),
                                                     intOr(a, 3, 0), intOr(a, 4, 0), textOr(a, 5, "").c_str(),
                                                     textOr(a, 6, "").c_str(), textOr(a, 7, "fr").c_str(),
                                                     nullptr);
                      return Ret::ok();
                  }).doc("(to, sender, text, kind, type, colour, from, page) as SendMessage, in the second message form"),
        heldMethod("SendAllServerMessage",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 6)
                          return Ret::err();
                      // The sixth script argument goes into the ninth parameter, the one
                      // SendMessage uses for extra; colour, from and page between them are null.
                      // All six arguments are required, so no defaults apply.
                      if (f.m_user)
                          f.m_user->SendChatMessage(text(a, 0).c_str(), text(a, 1).c_str(), text(a, 2).c_str(),
                                                    static_cast<int32_t>(a.toLong(3)),
                                                    static_cast<int32_t>(a.toLong(4)), nullptr, nullptr, nullptr,
                                                    text(a, 5).c_str());
                      return Ret::ok();
                  }).doc("(to, sender, text, kind, type, extra) sends a message to every server"),
        heldMethod("SetEdition",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The methods that work through a part have no effect until this has made
                      // the parts, so scripts call it before them. It may replace parts that are
                      // in use further up the call stack, which is one reason this method also
                      // runs under the entry hold.
                      f.setEdition(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(edition) which edition of the friend system runs; makes its parts"),
        heldMethod("SendToServer",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Kept in a local so that the pointer and the length passed below come from
                      // the same string. The length is in bytes and does not count the terminating
                      // zero.
                      const std::string stanza = text(a, 0);
                      if (f.m_connect)
                          f.m_connect->SendToSelf(stanza.c_str(), static_cast<int32_t>(stanza.size()));
                      return Ret::ok();
                  }).doc("(text) sends the text unchanged to the chat server"),
        heldMethod("SendModifyGroupName",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The group is passed by number and only the new name as text, so the old
                      // name is not needed.
                      if (f.m_user)
                          f.m_user->SendModifyGroupName(static_cast<int32_t>(a.toLong(0)), text(a, 1).c_str());
                      return Ret::ok();
                  }).doc("(group, name) renames a friend group"),
        heldMethod("SendTypeMessage",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Two arguments are required and the five values are optional:
                      // SendTypeMessage("a", "b") passes five empty strings, never null. Values
                      // can be left out only from the end.
                      f.SendTypeMessage(text(a, 0).c_str(), text(a, 1).c_str(), textOr(a, 2, "").c_str(),
                                        textOr(a, 3, "").c_str(), textOr(a, 4, "").c_str(), textOr(a, 5, "").c_str(),
                                        textOr(a, 6, "").c_str());
                      return Ret::ok();
                  }).doc("(element, type, p1, p2, p3, p4, p5) sends a typed message with up to five values"),
        heldMethod("SetGroupResultReceiver",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Stored in the friend system itself and not in a part, so it may be set
                      // before SetEdition. A later call replaces the earlier item.
                      f.m_groupResultReceiver = itemOf(a.object(0));
                      return Ret::ok();
                  }).doc("(item) the item told the results of group requests"),
        heldMethod("DelUser",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Uses SendAuthIq with an empty second text and true, not the SendDelFriend
                      // request behind DelFriend; the two methods are not interchangeable.
                      if (f.m_user)
                          f.m_user->SendAuthIq(text(a, 0).c_str(), "", true);
                      return Ret::ok();
                  }).doc("(id) removes the player of that chat id from the roster"),
        heldMethod("SendGetFriendInfo",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Sends the same request that a friend coming online triggers. The answer
                      // does not come back from this call: it arrives later, and scripts hear of
                      // it through scr_ReceiveFriendAllInfo.
                      if (f.m_user)
                          f.m_user->RequestFriendInfo(text(a, 0).c_str(), text(a, 1).c_str());
                      return Ret::ok();
                  }).doc("(id, name) asks for the information of a friend"),
        heldMethod("FUN_WriteRow",
                  [](FriendSys&, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The row arrives as a script handle, never an address;
                      // an unknown handle gives no row.
                      xref<TBDATA::CDBRow> row(TBDATA::RowFromHandle(a.toLong(1)));
                      // Works on the row alone and touches no part, so it does not depend on the
                      // edition. The handle was read at the full width of a long, without the
                      // narrowing used for ordinary numbers, so that no part of it is lost.
                      WriteRow(text(a, 0).c_str(), row);
                      return Ret::ok();
                  }).doc("(record, row) writes a record text's field pairs into the row (a row handle)"),
        heldMethod("ClearWarteam",
                  [](FriendSys& f, MemberArgs&)
                  {
                      // The three war team, invitation and family clearing groups and FillMdb
                      // share this part, which is why each of them tests the same pointer.
                      if (f.m_fill)
                          f.m_fill->ClearWarteam();
                      return Ret::ok();
                  }).doc("() resets the war team rows it wrote"),
        heldMethod("ClearTGInviteList",
                  [](FriendSys& f, MemberArgs&)
                  {
                      if (f.m_fill)
                          f.m_fill->ClearTGInviteList();
                      return Ret::ok();
                  }).doc("() resets the team invitation rows it wrote"),
        heldMethod("ClearData",
                  [](FriendSys& f, MemberArgs&)
                  {
                      // Acts on the whole friend system, while the other clearing methods in this
                      // table go to the fill part alone.
                      f.ClearData();
                      return Ret::ok();
                  }).doc("() forgets the friends, messages and rows it holds"),
        heldMethod("IsConnect",
                  [](FriendSys& f, MemberArgs&) { return Ret::integer(f.m_connect && f.m_connect->IsConnect() ? 1 : 0); }).doc("() 1 while connected to the chat server, else 0"),
        heldMethod("GetAllFriendInfo",
                  [](FriendSys& f, MemberArgs&)
                  {
                      // Sends one request for each listed friend that is online, so the cost grows
                      // with the list. With no friend part nothing is sent and the answer is still
                      // ok.
                      if (f.m_friend)
                          f.m_friend->GetAllFriendInfo();
                      return Ret::ok();
                  }).doc("() asks for the information of every friend online"),
        heldMethod("DelMsgChatReceiveRow",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Takes the row out of the message part's own list by its key column. The
                      // row in the database table is not deleted by this, and an id that is not in
                      // the list changes nothing.
                      if (f.m_msg)
                          f.m_msg->DelMsgChatReceiveRow(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(id) forgets the received chat message of that id"),
        heldMethod("DelMsgRequestRow",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Request messages have a list of their own, apart from the chat messages,
                      // so the same number may stand for a different message in
                      // DelMsgChatReceiveRow.
                      if (f.m_msg)
                          f.m_msg->DelMsgRequestRow(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(id) forgets the request message of that id"),
        heldMethod("ClearFamilyOrderList",
                  [](FriendSys& f, MemberArgs&)
                  {
                      if (f.m_fill)
                          f.m_fill->ClearFamilyOrderList();
                      return Ret::ok();
                  }).doc("() clears the order list mark of every family row"),
        heldMethod("ClearFamilyPageList",
                  [](FriendSys& f, MemberArgs&)
                  {
                      if (f.m_fill)
                          f.m_fill->ClearFamilyPageList();
                      return Ret::ok();
                  }).doc("() clears the page list mark of every family row"),
        heldMethod("SetScriptReceiver",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Kept beside the group result receiver as a plain field of the friend
                      // system, so it too can be set before the parts exist.
                      f.m_scriptReceiver = itemOf(a.object(0));
                      return Ret::ok();
                  }).doc("(item) the item whose procedures hear the chat server's messages"),
        heldMethod("FillMdb",
                  [](FriendSys& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The record text is handed on whole; splitting it into table and field
                      // pairs is left to the part.
                      if (f.m_fill)
                          f.m_fill->FillMdb(text(a, 0).c_str());
                      return Ret::ok();
                  }).doc("(record) writes a record text (comma-separated: table, then field pairs) into the friend tables"),
        heldMethod("NotConnect",
                  [](FriendSys& f, MemberArgs&) { return Ret::integer(f.m_connect && f.m_connect->IsConnect() ? 0 : 1); }).doc("() 1 while not connected to the chat server, else 0"),
        heldMethod("TestTest",
                  [](FriendSys& f, MemberArgs&)
                  {
                      // Takes the same path as FillMdb with a built-in record, so it writes into
                      // the live friend tables and not into a separate copy.
                      if (f.m_fill)
                          f.m_fill->FillMdb(FriendSysFillMdbPart::SampleRecord());
                      return Ret::ok();
                  }).doc("() writes a sample record into the friend tables, for tests"),
    });
    // The reference is to the static above, so it does not dangle.
    return t;
}
