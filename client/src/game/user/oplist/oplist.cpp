// OPList: the user database's rows to the designers' button scripts
// (oplist.h).
#include "game/user/oplist/oplist.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "game/user/selfitems.h"
#include "gamelib/config/myconfig.h"
#include "interface/skillinfoui/gamingskillicon.h"
#include "kscutil.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
using script::MemberArgs;
using script::Ret;

constexpr char kTable[] = "OPList";
constexpr char kStateTable[] = "statedef";
constexpr char kButton[] = "OPListBtn";
constexpr char kButtonState[] = "_curState";
// The definition ids that have a user database.
constexpr int kLastDefId = 100;
// The list types and the common type each fills when the definition is set.
constexpr int kCommonList = 1;
constexpr int kCommonListType = 101;
constexpr int kFightList = 2;
constexpr int kFightListType = 2;
// The fight type every common fill is followed by.
constexpr int kFightType = 101;

// Null and empty both count as no text, so callers can test a raw column pointer without a
// separate null check.
bool hasText(const char* s)
{
    return s && *s;
}
} // namespace

// The script methods: each needs its argument, or answers ERR.
struct OPListMembers
{
    // The list type must be set first with SetOPLType, because it picks the fill: type 1 fills
    // common type 101, type 2 fills 2. With the initial list type 0 nothing is filled, yet
    // CommonTPEnd is still called.
    static Ret SetDefId(OPList& o, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        o.m_DefId = int32_t(a.toLong(0));
        // Binding comes before the fill, since SetCommonType selects from the database named in
        // m_UserMdb and finds nothing while that is empty.
        o.getUserMdb(o.m_DefId);
        if (o.m_OPLType == kCommonList)
            o.SetCommonType(kCommonListType);
        else if (o.m_OPLType == kFightList)
            o.SetCommonType(kFightListType);
        o.scriptprc("CommonTPEnd");
        return Ret::ok();
    }
    static Ret SetOPCommonType(OPList& o, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        o.SetCommonType(int(a.toLong(0)));
        // The fight fill is fixed at 101 whatever common type was passed. SetDefIDEnd follows even
        // when neither select gave rows, so the script can rely on it as the end mark.
        o.SetFightType(kFightType);
        o.scriptprc("SetDefIDEnd");
        return Ret::ok();
    }
    static Ret SetVisibleState(OPList& o, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        // Hiding needs no button item, so it succeeds even where the other branch would answer
        // ERR.
        if (a.toLong(0) == 0)
        {
            o.setVisible(false);
            return Ret::ok();
        }
        Item* button = o.ButtonItem();
        if (!button)
            return Ret::err();
        o.RestoreButtonState(button);
        return Ret::ok();
    }
};

const script::MemberTable& OPList::scriptMemberTable()
{
    using M = script::Members<OPList>;
    // Built once, on the first call, and shared by all instances; each entry therefore receives
    // its object as a parameter and captures nothing.
    static const script::MemberTable t = script::MemberTable::make<OPList, Item>({
        M::method("GetOPLType", [](OPList& o) { return long(o.m_OPLType); })
            .doc("the list type"),
        M::method("SetOPLType",
                  [](OPList& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      o.m_OPLType = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(type) the list type: 1 fills common type 101, 2 common type 2 when the definition is set"),
        M::method("GetCurComType", [](OPList& o) { return long(o.m_CurComType); })
            .doc("the common type filled last"),
        M::method("SetDefId", [](OPList& o, MemberArgs& a) { return OPListMembers::SetDefId(o, a); })
            .doc("(definition id) binds a0NNuser.mdb, fills the list type's common type, then calls the "
                 "item's CommonTPEnd()"),
        M::method("SetOPCommonType",
                  [](OPList& o, MemberArgs& a) { return OPListMembers::SetOPCommonType(o, a); })
            .doc("(type) fills the common type and fight type 101, then calls the item's SetDefIDEnd()"),
        M::method("SetOPListState",
                  [](OPList&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (Myconfig* config = Myconfig::GetInstance())
                      {
                          config->m_iOPListState = int32_t(a.toLong(0));
                          Myconfig::Save();
                      }
                      return Ret::ok();
                  })
            .doc("(state) the button item's state in the client settings, saved"),
        M::method("SetVisibleState",
                  [](OPList& o, MemberArgs& a) { return OPListMembers::SetVisibleState(o, a); })
            .doc("(flag) 0 hides the item; otherwise the saved state goes to \"OPListBtn\" (its SetOPState()), "
                 "ERR without that item"),
        M::method("SetCurState",
                  [](OPList& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return o.SetCurState(int(a.toLong(0))) ? Ret::ok() : Ret::err();
                  })
            .doc("(state id) the item's CurState(name) and the button's Flash(state, statedef column 3) for "
                 "the first row listing the state; ERR without one"),
    });
    return t;
}

OPList::OPList() = default;

OPList::~OPList() = default;

void OPList::OnCreated()
{
    // A window without the button item is accepted: the saved state then stays in the settings
    // untouched.
    if (Item* button = ButtonItem())
        RestoreButtonState(button);
}

bool OPList::OnDelete()
{
    // Every link may be missing: the button, its variable or the settings. Nothing is saved then
    // and the earlier setting stands. The lookup goes through the window, so it runs before
    // Item::OnDelete.
    if (Item* button = ButtonItem())
        if (VREF state = button->getOwnVar(kButtonState))
            if (Myconfig* config = Myconfig::GetInstance())
            {
                config->m_iOPListState = int32_t(state->to_long());
                Myconfig::Save();
            }
    return Item::OnDelete();
}

void OPList::getUserMdb(int id)
{
    // The limit is inclusive: 100 still binds, 101 returns with both the name and the table left
    // as they were.
    if (id > kLastDefId)
        return;
    m_UserMdb = GamingSkillIcon::MakeUserDBName(id);
    // Replaced together with m_UserMdb, because SetCurState searches this table but reads statedef
    // through the name; both must mean the same database.
    m_OPListTable = xref<TBDATA::CDBTable>(new TBDATA::CDBTable(m_UserMdb.c_str(), kTable, true));
}

xref<TBDATA::CDBTable> OPList::SelectType(int type) const
{
    if (m_UserMdb.empty())
        return {};
    xref<TBDATA::CDBTable> rows(new TBDATA::CDBTable());
    // The type is a number turned into text, so the statement needs no quoting: type 101 ends in
    // "WHERE OPType=101".
    const std::string sql = std::string("SELECT * FROM ") + kTable + " WHERE OPType=" + std::to_string(type);
    rows->Select(m_UserMdb.c_str(), sql.c_str(), nullptr, true);
    return rows->IsReady() ? rows : xref<TBDATA::CDBTable>();
}

void OPList::SetCommonType(int type)
{
    // Recorded before the select, so GetCurComType reports the requested type even when it has no
    // rows.
    m_CurComType = type;
    xref<TBDATA::CDBTable> rows = SelectType(type);
    if (!rows)
        return;
    // The script functions called below may delete this item. The reference keeps the object in
    // memory so that isDestroyed() can still be asked, and the loop stops once it answers true.
    script::VREFT<Item> keep(this);
    for (int i = 0; i < rows->GetRowCount() && !isDestroyed(); ++i)
    {
        xref<TBDATA::CDBRow> row = rows->GetRow(i);
        // A row needs both keys here, unlike in SetFightType, which passes empty texts on.
        if (!row || !row->IsValid() || !hasText(row->GetString(2)) || !hasText(row->GetString(3)))
            continue;
        // Copied out of the row before any translation or script call, so nothing below depends on
        // the row's own pointers.
        const std::string nameKey = row->GetString(2), imagesKey = row->GetString(3);
        const std::string name = Translate(nameKey.c_str());
        const std::string images = Translate(imagesKey.c_str());
        script::ARGS args{static_cast<long>(type)};
        args.add(name.c_str());
        args.add(images.c_str());
        scriptprc("SetCommonType", args);
        // The script above got the whole image list; the button gets one call per piece, so "a,b"
        // leads to two calls of SetOPImg. The button is looked up again for each piece because the
        // previous call may have destroyed it.
        for (const std::string& piece : SplitString(images, ",", 0))
            if (Item* button = Button(name, 5))
                selfitems::call(button, "SetOPImg", script::ARGS(piece.c_str()));
    }
}

void OPList::SetFightType(int type)
{
    xref<TBDATA::CDBTable> rows = SelectType(type);
    if (!rows)
        return;
    // Held for the same reason as in SetCommonType: the item's script may delete it in the middle
    // of the loop.
    script::VREFT<Item> keep(this);
    for (int i = 0; i < rows->GetRowCount() && !isDestroyed(); ++i)
    {
        xref<TBDATA::CDBRow> row = rows->GetRow(i);
        if (!row || !row->IsValid())
            continue;
        auto text = [&](int column)
        {
            // A null column becomes an empty string, since building a std::string from null is
            // undefined.
            const char* s = row->GetString(column);
            return std::string(s ? s : "");
        };
        // An empty column stays empty: there is no key to translate.
        const std::string name = text(2).empty() ? std::string() : Translate(text(2).c_str());
        const std::string second = text(3).empty() ? std::string() : Translate(text(3).c_str());
        const std::string fourth = text(4), fifth = text(5);
        // The script's argument order is the type, columns 2 and 3 translated, then columns 4 and
        // 5 as stored.
        script::ARGS args{static_cast<long>(type)};
        for (const std::string* t : {&name, &second, &fourth, &fifth})
            args.add(t->c_str());
        scriptprc("SetFightType", args);
    }
}

bool OPList::SetCurState(int state)
{
    // Searches the table opened by getUserMdb instead of selecting afresh, so it fails until a
    // definition id has been bound.
    if (m_UserMdb.empty() || !m_OPListTable || !m_OPListTable->IsReady())
        return false;
    std::string nameKey;
    bool found = false;
    for (int i = 0; i < m_OPListTable->GetRowCount() && !found; ++i)
    {
        xref<TBDATA::CDBRow> row = m_OPListTable->GetRow(i);
        if (!row || !row->IsValid())
            continue;
        const char* list = row->GetString(6);
        // The first matching row wins; later rows listing the same state are not looked at.
        if (hasText(list) && MatchStateList(list, state))
        {
            const char* key = row->GetString(2);
            // The row reference ends with this pass of the loop, so the key is copied for use
            // after it.
            nameKey = key ? key : "";
            found = true;
        }
    }
    if (!found)
        return false;
    const std::string name = Translate(nameKey.c_str());
    const int32_t key = state;
    // The state id is the key of the statedef row. It is checked before any script runs, so a
    // state without a row returns false with no side effect.
    TBDATA::CDBRow stateRow(m_UserMdb.c_str(), kStateTable, 0, &key, 0);
    if (!stateRow.IsValid())
        return false;
    const long flash = stateRow.GetInt(3);
    script::VREFT<Item> keep(this);
    scriptprc("CurState", script::ARGS(name.c_str()));
    // CurState may have destroyed this item, which Button answers with null. A missing button
    // still counts as success, because the script has been told.
    if (Item* button = Button(name, 10))
        selfitems::call(button, "Flash", selfitems::ints({long(state), flash}));
    return true;
}

bool OPList::MatchStateList(const char* list, int n)
{
    if (!list)
        return false;
    // Example: "3,12" with n = 12 first tests "3", drops that piece and its comma, then tests "12"
    // and matches.
    std::string_view rest(list);
    for (;;)
    {
        const size_t comma = rest.find(',');
        // atoi needs a terminated text, which a view into the list is not, hence the copy. Without
        // a comma the length is npos and substr takes the whole rest.
        const std::string piece(rest.substr(0, comma));
        if (std::atoi(piece.c_str()) == n)
            return true;
        if (comma == std::string_view::npos)
            return false;
        rest.remove_prefix(comma + 1);
    }
}

std::string OPList::Translate(const char* key)
{
    Window* window = getWindow();
    // The empty result is what Button refuses, so a failed translation cannot pick a wrong item.
    if (!window || !key)
        return {};
    return selfitems::textResult(window->fun("TranslateLanguage", script::ARGS(key)));
}

Item* OPList::Button(const std::string& name, int depth)
{
    // An untranslated key names no button (an empty name would find any
    // unnamed item).
    if (name.empty() || isDestroyed())
        return nullptr;
    // The search may still return an item already marked as destroyed; it is treated as absent so
    // that no script is called on it.
    Item* found = find(name.c_str(), depth);
    return found && !found->isDestroyed() ? found : nullptr;
}

Item* OPList::ButtonItem()
{
    return selfitems::inWindow(this, kButton, 50);
}

// The button must not be null; both callers check it first.
void OPList::RestoreButtonState(Item* button)
{
    Myconfig* config = Myconfig::GetInstance();
    if (!config)
        return;
    // Set before SetOPState is called, so that the button's function finds the new value in its
    // variable.
    button->setVar(kButtonState, VREF(new script::LongObject(long(config->m_iOPListState))).get());
    selfitems::call(button, "SetOPState");
}
