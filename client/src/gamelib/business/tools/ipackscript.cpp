// IPack's script methods: each converts its arguments, asks the package or
// the shared game functions and wraps the answer. Methods that read fewer
// arguments than they need fail without any effect.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "gamelib/business/tools/ipack.h"
#include "gamelib/business/tools/ipacktexts.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "tbdata.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// A role or serial given as text (or as a number, through its text).
int64_t arg64(const MemberArgs& a, int i)
{
    // Parsing text keeps all 64 bits, which a long cannot do where it has 32. Text that does not
    // start with a number gives 0, and anything after the digits is ignored.
    return std::strtoll(a.cstr(i), nullptr, 10);
}
int32_t arg32(const MemberArgs& a, int i)
{
    // Keeps the low 32 bits, enough for entries, pack ids and columns; full 64-bit serials go
    // through arg64.
    return static_cast<int32_t>(a.toLong(i));
}
bool isOne(const MemberArgs& a, int i)
{
    // Stricter than nonZero: an argument of 2 is false here but true there. Choose the helper by
    // which of the two a script relies on.
    return a.toLong(i) == 1;
}
bool nonZero(const MemberArgs& a, int i)
{
    return a.toLong(i) != 0;
}

// The script function named by argument i, run on the calling object.
void callBack(MemberArgs& a, int i, const script::ARGS& args)
{
    // The callback is optional, so a missing argument, an empty name or no calling object quietly
    // does nothing, and the method still returns its answer.
    if (a.count() <= i)
        return;
    // Copied into a string because scriptprc needs terminated text.
    const std::string name(a.text(i));
    if (name.empty())
        return;
    if (script::ScrivoObject* caller = a.caller())
        caller->scriptprc(name.c_str(), args);
}

Ret clockText(IPack& p, MemberArgs& a, bool withDateByDefault)
{
    // Without arguments the answer is formatted text. Given a first argument, any value other than
    // 1 selects the raw seconds.
    const bool asText = a.count() > 0 ? isOne(a, 0) : true;
    const bool withDate = a.count() > 1 ? isOne(a, 1) : withDateByDefault;
    const int64_t now = p.GetServerNow();
    // Even the raw seconds go out as text, which keeps the full 64-bit value whatever the size of
    // a long.
    if (!asText)
        return Ret::text(std::to_string(now));
    return Ret::text(ipack::TimeText(now, withDate));
}

Ret itemCount(IPack&, MemberArgs& a)
{
    // Serves both GetItemNum and get, so a change here reaches both script names.
    if (a.count() < 2)
        return Ret::err();
    // The pack type defaults to -1 and the pack id to 1, matching the defaults promised in the doc
    // texts below.
    const int packType = a.count() > 2 ? arg32(a, 2) : -1;
    const int packId = a.count() > 3 ? arg32(a, 3) : 1;
    return Ret::integer(CGameStatic::GetItemCountNum(arg64(a, 0), arg32(a, 1), packType, packId));
}

// Buying window: column 30 (start) or 31 (end) of the entry's ItemLimit row.
Ret buyTime(MemberArgs& a, int column)
{
    if (a.count() < 1)
        return Ret::err();
    const bool asText = a.count() > 1 && isOne(a, 1);
    const int32_t entry = arg32(a, 0);
    TBDATA::CDBRow limit(CGameStatic::kGoodsDb, "ItemLimit", 0, &entry, 0);
    // A missing row and an empty field both end as a null pointer, so the code below has a single
    // "no time" case.
    const DbDateTime* when = limit.IsValid() ? limit.GetDateTime(column) : nullptr;
    // An empty field reads as the zero date: nothing to show.
    if (when && when->wYear == 0 && when->wMonth == 0 && when->wDay == 0)
        when = nullptr;
    // With no time the text form answers an empty string and the number form 0, so scripts must
    // treat 0 as unlimited or unset rather than as a date.
    if (asText)
        return Ret::text(when ? ipack::DateTimeText(*when, true) : std::string());
    return Ret::integer(when ? long(ipack::DateTimeSeconds(*when)) : 0);
}

// Sums of the inspected (or compared) item.
const ItemPropSum* sums(IPack& p, bool compared)
{
    const IPack::_tagItemDataRow& record = compared ? p.compareInfo : p.itemInfo;
    // Points into the package's own record rather than at a copy. Null stands for a record that is
    // not ready, which the getters below turn into 0 or empty text.
    return record.ready ? &record.props : nullptr;
}
} // namespace

const script::MemberTable& IPack::scriptMemberTable()
{
    using M = script::Members<IPack>;
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid. Each entry ties a script name to a function that checks its argument
    // count, calls the package and wraps the result.
    static const script::MemberTable t = script::MemberTable::make<IPack, Item>({
        M::method("GetItemNum", itemCount)
            .doc("(role, entry[, pack type = -1, pack id = 1]) how many of the entry the role's pack holds"),
        M::method("get", itemCount).doc("(role, entry[, pack type = -1, pack id = 1]) the same as GetItemNum"),
        M::method("use",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The value is echoed back whether or not the message could be sent, so the
                      // answer says nothing about success.
                      const int32_t value = arg32(a, 0);
                      p.UseGoods(value);
                      return Ret::integer(value);
                  })
            .doc("(value) tells the server to use goods (\"UseGoods\"); answers the value"),
        M::method("GetDateTimeStr", [](IPack& p, MemberArgs& a) { return clockText(p, a, false); })
            .doc("([as text = 1, with date = 0]) the server's time: seconds, or \"9:05:00\" with the date before it"),
        M::method("GetCurrServerTime", [](IPack& p, MemberArgs& a) { return clockText(p, a, true); })
            .doc("([as text = 1, with date = 1]) the server's time, as GetDateTimeStr with the date by default"),
        M::method("OnPackDataChange",
                  [](IPack& p, MemberArgs& a)
                  {
                      // Every argument goes on unchanged to the bound objects.
                      script::ARGS args;
                      // There is no count check: a call without arguments passes on an empty list.
                      for (int i = 0; i < a.count(); ++i)
                      {
                          VREF v = a.value(i);
                          args.add(v.get());
                      }
                      return Ret(p.OnPackDataChange(args));
                  })
            .doc("(key, ...) calls \"OnPackDataChange\" with the arguments on the roots of the objects bound to the key"),
        M::method("RegisterBindingArticle",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      p.RegisterBindingArticle(std::string(a.text(0)), arg32(a, 1));
                      return Ret::ok();
                  })
            .doc("(name, key) binds the page object that \"FindBindObj\"(name) finds to the key"),
        M::method("GetItemList",
                  [](IPack&, MemberArgs& a)
                  {
                      // The pack type is required here, while GetItemNum lets it default to -1.
                      if (a.count() < 3)
                          return Ret::err();
                      std::vector<int64_t> serials;
                      CGameStatic::GetItemList(serials, arg64(a, 0), arg32(a, 1), arg32(a, 2),
                                               a.count() > 3 ? arg32(a, 3) : 1);
                      std::string out;
                      for (size_t i = 0; i < serials.size(); ++i)
                      {
                          // The comma goes before every serial but the first: 12 and 15 give
                          // "12,15", and no items give an empty string.
                          if (i)
                              out += ',';
                          out += std::to_string(serials[i]);
                      }
                      return Ret::text(out);
                  })
            .doc("(role, entry, pack type[, pack id = 1]) the serials of the entry's items, joined by \",\""),
        M::method("GetDeadLine",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Both times are in seconds. With 150 seconds left the answer is 2, since
                      // the started minute is not counted.
                      return Ret::integer(long(ipack::DeadLineMinutes(int64_t(a.toLong(0)), p.GetServerNow())));
                  })
            .doc("(deadline in seconds) whole minutes left by the server's clock, 0 once past"),
        M::method("SetPackTime",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Read through arg64, so the time may be given as text and is not cut to the
                      // size of a long.
                      p.SetPackTime(arg64(a, 0));
                      return Ret::ok();
                  })
            .doc("(server time) sets the server's clock"),
        M::method("GetRepairPrice",
                  [](IPack&, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // More than four arguments answer a price of 0 rather than an error, unlike
                      // the case of too few.
                      if (a.count() > 4)
                          return Ret::integer(0);
                      return Ret::integer(ipack::RepairPrice(arg32(a, 0), arg32(a, 1), arg32(a, 2),
                                                             a.count() > 3 ? arg32(a, 3) : 10));
                  })
            .doc("(current, maximum, unit price[, step = 10]) the price of repairing the missing whole steps"),
        M::method("GetTableHascord",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // A failure inside the package arrives as its negative code in an ordinary
                      // integer answer, not as a script error.
                      return Ret::integer(p.GetTableHascord(a.cstr(0), a.cstr(1)));
                  })
            .doc("(database, table) the table's hash code"),
        M::method("GetPackHascord",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The role is read as 64 bits and the pack id as 32. As with
                      // GetTableHascord, a failed query shows up as the negative code.
                      return Ret::integer(p.GetPackHascord(arg64(a, 0), arg32(a, 1)));
                  })
            .doc("(role, pack id) the hash code of the role's unequipped items in the pack"),
        M::method("SaveTable",
                  [](IPack&, MemberArgs& a)
                  {
                      // One argument must be present although its value is not read.
                      if (a.count() < 1)
                          return Ret::err();
                      ixprobe::getInstance()->trace(">>保存数据库");
                      return Ret::integer(1);
                  })
            .doc("writes a trace line only"),
        M::method("SaveTableToFile",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The role is read as a 32-bit number and then widened, unlike the methods
                      // that take it through arg64.
                      const int64_t role = int64_t(arg32(a, 0));
                      const std::string db(a.text(1));
                      // The argument count picks the form: three save a table by name, four save
                      // the rows of a select text and ignore the third argument. The unused form
                      // is passed as null. The temporary strings live until the call has returned.
                      if (a.count() == 3)
                          p.SaveTableToFile(role, db.c_str(), std::string(a.text(2)).c_str(), nullptr);
                      else if (a.count() == 4)
                          p.SaveTableToFile(role, db.c_str(), nullptr, std::string(a.text(3)).c_str());
                      // Answers 1 however the save went, so a script cannot learn of a failure
                      // here.
                      return Ret::integer(1);
                  })
            .doc("(role, database, table) or (role, database, -, select text) saves rows to the role's file"),
        M::method("LoadFileToTable",
                  [](IPack& p, MemberArgs& a)
                  {
                      // The third argument must be present but is not read, which keeps the call
                      // shaped like SaveTableToFile.
                      if (a.count() < 3)
                          return Ret::err();
                      p.LoadFileToTable(int64_t(arg32(a, 0)), std::string(a.text(1)).c_str());
                      return Ret::integer(1);
                  })
            .doc("(role, database, -) applies the rows of the role's save file"),
        M::method("GetPackSearchSQL",
                  [](IPack& p, MemberArgs& a)
                  {
                      // Too few arguments answer empty text, the same answer as a search that
                      // finds nothing, so scripts have one case to handle.
                      if (a.count() < 3)
                          return Ret::text("");
                      return Ret::text(p.GetPackSearchSQL(a.text(0), arg64(a, 1), arg32(a, 2)));
                  })
            .doc("(name part, role, pack id) the select text of the pack's items whose name holds the text"),
        M::method("GetDefRoleParts",
                  [](IPack&, MemberArgs& a)
                  {
                      // Missing arguments and an unknown role both answer 0 instead of an error.
                      if (a.count() < 3)
                          return Ret::integer(0);
                      const int32_t role = arg32(a, 0);
                      TBDATA::CDBRow row(CGameStatic::kServerDb, "rolesvp", 0, &role, 0);
                      if (!row.IsValid())
                          return Ret::integer(0);
                      // Column 15 holds the role's look as one packed integer; the variant and
                      // look slot choose which part GetBInfoParts takes out of it.
                      return Ret::integer(CGameStatic::GetBInfoParts(row.GetInt(15), arg32(a, 1), arg32(a, 2)));
                  })
            .doc("(role, variant, look slot) the model part of the role's look"),
        M::method("InitEquipList",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      p.InitEquipList(arg64(a, 0));
                      return Ret::ok();
                  })
            .doc("(role) reads the role's equipped items"),
        M::method("InitItemInfoList",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 6)
                          return Ret::err();
                      // The last two flags count only when they are exactly 1. The answer is 0 on
                      // every completed call; results are read through the getters that follow,
                      // which use itemInfo and compareInfo.
                      p.InitItemInfoList(arg64(a, 0), arg64(a, 1), arg32(a, 2), arg32(a, 3), isOne(a, 4), isOne(a, 5));
                      return Ret::integer(0);
                  })
            .doc("(role, serial, entry, quality, extra, merge) inspects an item and the equipped one of its slot"),
        M::method("GetItemTableData",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const bool compared = nonZero(a, 0);
                      // The first argument chooses the record: 0 reads the inspected item,
                      // anything else the compared one.
                      const IPack::_tagItemDataRow& record = compared ? p.compareInfo : p.itemInfo;
                      const int column = arg32(a, 2);
                      // Starts empty so that an unready record, an unknown table or a null row all
                      // answer empty text. The buffer size is passed on to bound the copy.
                      char text[512] = "";
                      if (record.ready)
                      {
                          // Uses find rather than indexing, so asking for an unknown table does
                          // not add an entry to the record.
                          auto it = record.tableRows.find(std::string(a.text(1)));
                          if (it != record.tableRows.end() && it->second)
                              it->second->GetDataToString(column, text, int32_t(sizeof text));
                      }
                      // The callback gets the column, the text and the compared flag reduced to 0
                      // or 1, so one handler can serve several requests.
                      script::ARGS args;
                      args.add(long(column));
                      args.add(text);
                      args.add(long(compared ? 1 : 0));
                      // Runs before the method returns, and also when the text is empty.
                      callBack(a, 3, args);
                      return Ret::text(text);
                  })
            .doc("(compared, table, column[, callback]) a column of the inspected item's row of that table as text"),
        M::method("GetItemAttribute",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      long value = 0;
                      // An unready record leaves the value at 0.
                      if (const ItemPropSum* s = sums(p, nonZero(a, 0)))
                      {
                          // The second argument picks between the extra sums and the ordinary
                          // ones; the two are kept apart and not added together here.
                          const auto& attrs = nonZero(a, 1) ? s->extraAttrs : s->attrs;
                          auto it = attrs.find(std::string(a.text(2)));
                          // An attribute the item lacks answers 0, which cannot be told from a sum
                          // of 0.
                          value = it == attrs.end() ? 0 : it->second;
                      }
                      callBack(a, 3, script::ARGS(value));
                      return Ret::integer(value);
                  })
            .doc("(compared, extra, name[, callback]) the summed named attribute of the inspected item"),
        M::method("GetItemSkill",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      long value = 0;
                      if (const ItemPropSum* s = sums(p, nonZero(a, 0)))
                      {
                          const auto& skills = nonZero(a, 1) ? s->extraSkills : s->skills;
                          // Works like GetItemAttribute, except that skills are keyed by number
                          // and not by name.
                          auto it = skills.find(arg32(a, 2));
                          value = it == skills.end() ? 0 : it->second;
                      }
                      // The callback receives only the value, without the skill id, so the handler
                      // must know what was asked.
                      callBack(a, 3, script::ARGS(value));
                      return Ret::integer(value);
                  })
            .doc("(compared, extra, skill id[, callback]) the summed skill value of the inspected item"),
        M::method("GetItemSkillList",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      std::string text;
                      // Lists the whole chosen skill map; an unready record gives empty text.
                      if (const ItemPropSum* s = sums(p, nonZero(a, 0)))
                          text = ipack::PairList(nonZero(a, 1) ? s->extraSkills : s->skills);
                      script::ARGS args;
                      args.add(text.c_str());
                      // The callback is argument 2 here, one place earlier than in the getters
                      // above, because no id or name is passed.
                      callBack(a, 2, args);
                      return Ret::text(text);
                  })
            .doc("(compared, extra[, callback]) the inspected item's skills as \"id,value\" pairs"),
        M::method("GetChatItemsStr",
                  [](IPack&, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The script's order is turned round: its third argument, the entry, goes
                      // first in the call and its first argument goes last.
                      return Ret::text(CGameStatic::GetChatItemsStr(arg32(a, 2), arg64(a, 1), arg32(a, 0)));
                  })
            .doc("(a, serial, entry) the item's chat text"),
        M::method("GetItemData", [](IPack& p, MemberArgs& a) { return p.ItemDataMember(a); })
            .doc("(key, column name[, table = \"Items\"]) a column of the item's definition row"),
        M::method("GetItemDataEx", [](IPack& p, MemberArgs& a) { return p.ItemDataMember(a); })
            .doc("(key, column name[, table = \"Items\"]) the same as GetItemData"),
        M::method("GetEquipedItemId",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The serial is 64 bits wide and is therefore returned as text; a script
                      // compares it with "-1" for none.
                      return Ret::text(std::to_string(p.GetEquipedItemId(arg32(a, 0))));
                  })
            .doc("(entry) the serial of the equipped item in the entry's slot, -1 for none"),
        M::method("GetEquipPackageCount",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The -1 for an unknown set reaches the script as a plain integer, so only a
                      // missing argument is an error.
                      return Ret::integer(p.GetEquipPackageCount(arg32(a, 0)));
                  })
            .doc("(set id) how many equipped items belong to the set, -1 for an unknown set"),
        M::method("GetItemPackageSkill",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // An unknown set, no pieces or a step beyond the row's last column all come
                      // back as empty text.
                      return Ret::text(p.GetItemPackageSkill(arg32(a, 0), arg32(a, 1)));
                  })
            .doc("(set id, pieces) the skills the set grants at that many pieces beyond one piece fewer"),
        M::method("IsEquipedItem",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Two negative texts are possible: "-1" when the equipped table is not ready
                      // and "-2147467259" when the entry is not equipped. Testing for a negative
                      // number covers both.
                      return Ret::text(std::to_string(p.IsEquipedItem(arg32(a, 0))));
                  })
            .doc("(entry) the serial of the equipped item of the entry, or a negative code"),
        M::method("TrimPackItem",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      p.TrimPackItem(arg64(a, 0), arg32(a, 1));
                      // Empty text is the whole answer; the tidied pack is not available when the
                      // call returns.
                      return Ret::text("");
                  })
            .doc("(role, pack id) asks the server to tidy the pack (\"TrimPackItem\")"),
        M::method("GetMailAttachInfo",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The role is not needed, since the mail id is the key. Unreadable mail
                      // gives empty text.
                      return Ret::text(p.GetMailAttachInfo(arg64(a, 0), arg32(a, 1)));
                  })
            .doc("(mail id, pack value) the mail's attachments as temporary item rows"),
        M::method("GetAuctionInfo",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // An empty table name counts as none: it becomes null, and the package then
                      // uses "Auction".
                      const std::string table = a.count() > 1 ? std::string(a.text(1)) : std::string();
                      // The returned key is a small running number, not the listing's serial, so
                      // 32 bits are enough. A negative listing key restarts that numbering from 0.
                      return Ret::integer(
                          int32_t(p.GetAuctionInfo(arg64(a, 0), table.empty() ? nullptr : table.c_str())));
                  })
            .doc("(listing key[, table = \"Auction\"]) the listing's item as a temporary item row; its key"),
        M::method("GetEquipWeapon",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The result is not passed on, so the script gets ok even when the entry is
                      // not equipped and the current weapon stays as it was.
                      p.GetEquipWeapon(arg32(a, 0));
                      return Ret::ok();
                  })
            .doc("(entry) makes the equipped item of the entry the current weapon"),
        M::method("GetWeaponAmmoEntryList",
                  [](IPack& p, MemberArgs& a)
                  {
                      std::vector<int> ids;
                      // Any weapon below 1 means the current one, so a missing argument is passed
                      // as -1. A failed lookup leaves the list empty and is not reported.
                      p.GetWeaponAmmoEntryList(a.count() > 0 ? arg32(a, 0) : -1, ids);
                      return Ret::text(ipack::JoinIds(ids));
                  })
            .doc("([weapon entry = current]) the ammunition entries the weapon takes, joined by \";\""),
        M::method("GetAmmoTypeEntryList",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      std::vector<int> ids;
                      // The package appends to the list, so it starts out fresh for each call.
                      p.GetAmmoTypeEntryList(arg32(a, 0), ids);
                      return Ret::text(ipack::JoinIds(ids));
                  })
            .doc("(ammunition type) the entries of that type, joined by \";\""),
        M::method("GetWeaponAmmoType",
                  [](IPack& p, MemberArgs& a)
                  {
                      std::string text;
                      // A failure becomes empty text; otherwise the stored list goes out unparsed,
                      // for example "1;2".
                      if (p.GetWeaponAmmoTypeStr(a.count() > 0 ? arg32(a, 0) : -1, text) != 0)
                          text.clear();
                      return Ret::text(text);
                  })
            .doc("([weapon entry = current]) the weapon's ammunition types as stored"),
        M::method("GetWeaponAmmoMaxNum",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The script gives the type first because the weapon is optional, while the
                      // package method takes the weapon first. An unknown type answers the
                      // negative failure code.
                      return Ret::integer(p.GetWeaponAmmoMaxNum(a.count() > 1 ? arg32(a, 1) : -1, arg32(a, 0)));
                  })
            .doc("(ammunition type[, weapon entry = current]) how many of that type the weapon holds"),
        M::method("GetAmmoTypeByAmmoEntryId",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // An entry without an ItemExtend row answers the negative failure code as an
                      // integer.
                      return Ret::integer(p.GetAmmoTypeByAmmoEntryId(arg32(a, 0)));
                  })
            .doc("(ammunition entry) its ammunition type"),
        M::method("GetAmmoMaxNumByAmmoEntryId",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Needs GetEquipWeapon to have set the weapon first; a type the weapon does
                      // not take answers the negative code.
                      return Ret::integer(p.GetAmmoMaxNumByAmmoEntryId(arg32(a, 0)));
                  })
            .doc("(ammunition entry) how many of its type the current weapon holds"),
        M::method("ResetShortcutMenu",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // "ResetShortcutMenuFinish" is called once for each bar read, after that bar
                      // has been handled, and before this answer returns. An unknown role answers
                      // the failure code and calls nothing.
                      return Ret::integer(p.ResetShortcutMenu(arg64(a, 0)));
                  })
            .doc("(role) writes the role's shortcut bars into their rows, then calls \"ResetShortcutMenuFinish\""),
        M::method("GetShortcutData",
                  [](IPack& p, MemberArgs& a)
                  { return Ret::text(a.count() > 0 ? p.GetShortcutText(arg32(a, 0)) : p.GetShortcutText()); })
            .doc("([bar]) the shortcut text of one bar, or of all bars"),
        M::method("GetSlotItemData",
                  [](IPack& p, MemberArgs& a) { return Ret::text(p.GetSlotItemData(arg64(a, 0))); })
            .doc("(serial) the item text of a shortcut slot"),
        M::method("GetDisplayConfig",
                  [](IPack&, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The package method is static and reads the role's row directly, so no
                      // state of the object matters. Its -1 for a missing row becomes a script
                      // error here, which keeps 0 for "off".
                      const int on = IPack::GetDisplayConfig(arg32(a, 0), arg32(a, 1));
                      return on < 0 ? Ret::err() : Ret::integer(on);
                  })
            .doc("(role, index) 1 when display setting 0 or 1 of the role is on"),
        M::method("SetDisplayConfig",
                  [](IPack&, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // Answers failure once the setting changed, as the pages expect.
                      return IPack::SetDisplayConfig(arg32(a, 0), arg32(a, 1), isOne(a, 2)) == 0 ? Ret::ok()
                                                                                                : Ret::err();
                  })
            .doc("(role, index, on) asks the server to change a display setting (\"_SetDisCfg\")"),
        M::method("GetItemsFlageType",
                  [](IPack&, MemberArgs& a) { return Ret::integer(ipack::ItemsFlagType(a.toLong(0), a.toLong(1))); })
            .doc("(flags, kind) 1 when the flags hold nothing beyond the kind's mask"),
        M::method("GetBuyItemStartTime", [](IPack&, MemberArgs& a) { return buyTime(a, 30); })
            .doc("(entry[, as text = 0]) when the entry can first be bought"),
        M::method("GetBuyItemEndTime", [](IPack&, MemberArgs& a) { return buyTime(a, 31); })
            .doc("(entry[, as text = 0]) when the entry can last be bought"),
        M::method("GetAnalysisTime",
                  [](IPack& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // 31104000 is 360 times 86400 seconds. The sum is worked out in 64 bits and
                      // narrowed at the end: a server time of 1000000 and t of 500000 give
                      // 31604000.
                      return Ret::integer(long(p.GetServerNow() + 31104000 - int64_t(a.toLong(0))));
                  })
            .doc("(t) the server's time 360 days on, less t"),
    });
    return t;
}

// Shared by GetItemData and GetItemDataEx. Too few arguments or an unknown column name are errors,
// while a missing row or a column type without a conversion answers norun.
Ret IPack::ItemDataMember(MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const int32_t key = arg32(a, 0);
    // The table may be any in the goods database that takes a 32-bit key.
    const std::string table = a.count() > 2 ? std::string(a.text(2)) : std::string("Items");
    TBDATA::CDBRow row(CGameStatic::kGoodsDb, table.c_str(), 0, &key, 0);
    if (!row.IsValid())
        return Ret::norun();
    // The column is looked up by name on the opened row, so the row must be valid before this
    // step.
    const int column = row.GetFieldIndex(std::string(a.text(1)).c_str());
    if (column < 0)
        return Ret::err();
    // The stored type picks the matching getter, so scripts get a number or text without naming
    // the type.
    switch (row.GetFieldType(column))
    {
    case DBTYPE_INTEGER:
        return Ret::integer(row.GetInt(column));
    case DBTYPE_CHAR:
    case DBTYPE_WCHAR:
    case DBTYPE_VARCHAR:
    case DBTYPE_VARWCHAR:
    {
        const char* text = row.GetString(column);
        // A null field is turned into empty text.
        return Ret::text(text ? text : "");
    }
    case DBTYPE_SMALLINT:
        return Ret::integer(row.GetSmallInt(column));
    case DBTYPE_BOOLEAN:
        return Ret::integer(row.GetBOOL(column) ? 1 : 0);
    case DBTYPE_UNSIGNEDTINYINT:
        return Ret::integer(row.GetByte(column));
    // Other column types, dates among them, have no conversion here; the buying times are read
    // through buyTime instead.
    default:
        return Ret::norun();
    }
}
