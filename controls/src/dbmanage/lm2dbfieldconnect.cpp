// LM2DbFieldConnect: direct and deferred bindings, waiting for a row, and
// the reports to the parent.
#include "lm2dbfieldconnect.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/scriptcalls.h"

using script::MemberArgs;
using script::Ret;
using TBDATA::CDBRow;
using TBDATA::CDBTable;
using namespace dbobjects;

namespace
{
const bool g_interned = Lumo2CtrlInternNames(
    {"LM2DbFieldConnect", "LM2DbFieldBinding", "BindingByString", "BindingByInt", "BindingByBigInt",
     "ReBinding", "SetBindingIndex", "OnBindERR", "OnDataExchange", "OnDataExchange2"});

// Whether a text key can stand between quotes in a select text without
// changing it: the select reader splits at blanks (also inside quotes) and
// ends a quoted word at the next quote, and has no escape for either.
bool quotableKey(const char* key)
{
    // A null key is refused before strchr could read it. The key Ann passes, while "Ann Lee" fails
    // on the blank; an empty key passes and is compared as ''.
    return key && !std::strchr(key, '\'') && !std::strchr(key, ' ');
}
} // namespace

// Takes over the row, the keys and the waiting view but leaves both registration counts at 0,
// since the database knows the other object's address and not this one's. The copy hears no
// changes until a binding is made on it. The Item base starts fresh as well.
LM2DbFieldConnect::LM2DbFieldConnect(const LM2DbFieldConnect& other)
    : Item(), TBDATA::CDBEvent(), Row(other.Row), FieldIndex(other.FieldIndex), WaitKind(other.WaitKind),
      DbName(other.DbName), TableName(other.TableName), KeyFieldIndex(other.KeyFieldIndex),
      KeyText(other.KeyText), KeyInt(other.KeyInt), KeyBigInt(other.KeyBigInt), Deferred(other.Deferred),
      WaitTable(other.WaitTable), IndexList(other.IndexList), FullReport(other.FullReport)
{
}

LM2DbFieldConnect& LM2DbFieldConnect::operator=(const LM2DbFieldConnect& other)
{
    if (this == &other)
        return *this;
    // This object's registrations belong to what it held.
    unregisterRow();
    unregisterWait();
    // Row and WaitTable are overwritten from here on, so both unregister calls have to come first:
    // they reach the row and the view through these members.
    Row = other.Row;
    FieldIndex = other.FieldIndex;
    WaitKind = other.WaitKind;
    DbName = other.DbName;
    TableName = other.TableName;
    KeyFieldIndex = other.KeyFieldIndex;
    KeyText = other.KeyText;
    KeyInt = other.KeyInt;
    KeyBigInt = other.KeyBigInt;
    Deferred = other.Deferred;
    // The old view may be the one whose notice is running right now, so it is handed to m_retired
    // before the next line replaces it.
    m_retired.retire(WaitTable);
    WaitTable = other.WaitTable;
    IndexList = other.IndexList;
    FullReport = other.FullReport;
    return *this;
}

LM2DbFieldConnect::~LM2DbFieldConnect()
{
    unregisterRow();
    unregisterWait();
}

void LM2DbFieldConnect::unregisterRow()
{
    // The local reference keeps the row alive while DelEvent runs. Each counted AddEvent gets its
    // own DelEvent; with no row held the count just runs down to 0.
    xref<CDBRow> row = Row;
    for (; m_nRowEvents > 0; --m_nRowEvents)
        if (row)
            row->DelEvent(this);
    m_nRowEvents = 0;
}

void LM2DbFieldConnect::unregisterWait()
{
    xref<CDBTable> view = WaitTable;
    for (; m_nWaitEvents > 0; --m_nWaitEvents)
        if (view)
            view->DelEvent(this);
    m_nWaitEvents = 0;
}

void LM2DbFieldConnect::parentPrc(const char* name, const script::Argument& args)
{
    if (Item* parent = getParent())
        parent->scriptprc(name, args);
}

const void* LM2DbFieldConnect::keyOf(int kind) const
{
    // The result points into this object, so it holds only while the key members stay unchanged. A
    // text is handed over as its characters, a number by its address. Any other kind, KEY_NONE
    // included, yields the int key.
    switch (kind)
    {
    case KEY_TEXT:
        return static_cast<const char*>(KeyText);
    case KEY_BIGINT:
        return &KeyBigInt;
    default:
        return &KeyInt;
    }
}

CDBRow* LM2DbFieldConnect::openRow(int kind)
{
    // The 0 is the create argument, as in Lumo2DBRow::Init: a missing row is not made, and IsValid
    // tells whether it exists. The caller has to put the new object into an xref.
    return new CDBRow(DbName, TableName, KeyFieldIndex, keyOf(kind), 0, -1, -1);
}

void LM2DbFieldConnect::registerAndReport()
{
    // The report runs the parent's script, which may bind again and replace Row; this reference
    // keeps the reported row alive until the end.
    xref<CDBRow> row = Row;
    if (!row)
        return;
    if (row->IsValid())
    {
        row->AddEvent(this, __FILE__, __LINE__);
        ++m_nRowEvents;
    }
    // Makes OnFieldDataChang report each listed field instead of just the changed one. With
    // IndexList {2, 5} a new binding raises OnDataExchange2 for 2 and for 5; with an empty list
    // the FieldIndex passed here matches and OnDataExchange is raised once.
    FullReport = 1;
    OnFieldDataChang(row, FieldIndex);
    FullReport = 0;
}

Ret LM2DbFieldConnect::binding(LM2DbFieldConnect& self, MemberArgs& a, KeyKind kind)
{
    // Checked before anything changes, so a call with the wrong count leaves the present binding
    // working. This is the one case that returns an error to the script; a missing row still
    // returns ok.
    if (a.count() != 5)
    {
        self.parentPrc("OnBindERR", script::Argument());
        return Ret::err();
    }
    self.m_retired.flush();
    // Must come before Row is replaced, since the row is reached through it. From here on the old
    // row's changes are no longer reported, even when the new binding has to wait.
    self.unregisterRow();
    self.FieldIndex = argInt(a, 4);
    self.DbName = argText(a, 0).c_str();
    self.TableName = argText(a, 1).c_str();
    self.KeyFieldIndex = argInt(a, 2);
    if (kind == KEY_TEXT)
        self.KeyText = argText(a, 3).c_str();
    else if (kind == KEY_INT)
        self.KeyInt = argInt(a, 3);
    else
        self.KeyBigInt = readBigInt(argText(a, 3));
    if (self.Deferred)
        self.bindDeferred(kind);
    else
        self.bindDirect(kind);
    return Ret::ok();
}

void LM2DbFieldConnect::bindDirect(KeyKind kind)
{
    Row = openRow(kind);
    if (!Row->IsValid())
    {
        // The invalid row stays held; the next binding replaces it.
        parentPrc("OnBindERR", script::Argument());
        return;
    }
    registerAndReport();
}

void LM2DbFieldConnect::bindDeferred(KeyKind kind)
{
    if (!WaitTable)
        WaitTable = new CDBTable();
    xref<CDBTable> view = WaitTable;
    const char* keyName = TBDATA::GetDBSetInterface()->GetFieldName(DbName, TableName, KeyFieldIndex);
    std::string statement = std::string("SELECT * FROM ") + static_cast<const char*>(TableName);
    // For table Users, key field Name and key Ann, the text becomes SELECT * FROM Users WHERE
    // Name='Ann'; the int key 7 in field Id gives WHERE Id=7. The key "Ann Lee" takes the NOCOPY
    // form, as does a key field without a name.
    bool selectsKey = keyName && *keyName && (kind != KEY_TEXT || quotableKey(KeyText));
    if (!selectsKey)
        // A key the select text cannot hold as it is: the view hears every
        // row of the table and the row is looked up by its key instead.
        statement += " WHERE NOCOPY";
    else if (kind == KEY_TEXT)
        statement += std::string(" WHERE ") + keyName + "='" + static_cast<const char*>(KeyText) + "'";
    else if (kind == KEY_INT)
        statement += std::string(" WHERE ") + keyName + "=" + std::to_string(KeyInt);
    else
        statement += std::string(" WHERE ") + keyName + "=" + std::to_string(KeyBigInt);
    view->Select(DbName, statement.c_str(), nullptr, true);

    // In the NOCOPY form the row count says nothing about this key, so a temporary row is opened,
    // without creating one, and dropped at the end of the expression.
    const bool found = selectsKey ? view->GetRowCount() > 0 : xref<CDBRow>(openRow(kind))->IsValid();
    if (found)
    {
        // Nothing waits any more: a wait left from an earlier binding ends.
        unregisterWait();
        Row = openRow(kind);
        registerAndReport();
        return;
    }
    // One registration serves however many bindings wait on the view.
    if (m_nWaitEvents == 0)
    {
        view->AddEvent(this, __FILE__, __LINE__);
        ++m_nWaitEvents;
    }
    WaitKind = kind;
}

// Ends a wait: when the view reports a row with the awaited key, that row is opened, registered on
// and reported, and the view's registration is taken back. The key is compared again here because
// in the NOCOPY form rows with other keys are reported too.
void LM2DbFieldConnect::OnTableDataChang(CDBTable*, CDBRow* row, int value)
{
    NoticeScope scope(m_retired);
    if (!Deferred || value != -1 || !row)
        return;
    switch (WaitKind)
    {
    case KEY_TEXT:
    {
        // A null text must not reach strcmp; such a row counts as not matching.
        const char* key = row->GetString(KeyFieldIndex);
        if (!key || std::strcmp(key, KeyText) != 0)
            return;
        break;
    }
    case KEY_INT:
        if (row->GetInt(KeyFieldIndex) != KeyInt)
            return;
        break;
    case KEY_BIGINT:
        if (row->GetBigInt(KeyFieldIndex) != KeyBigInt)
            return;
        break;
    default:
        return;
    }
    unregisterRow();
    // Row can still hold the object of an earlier binding, since a waiting binding does not clear
    // it; that object is then reopened on the new key.
    if (!Row)
        Row = openRow(WaitKind);
    else
        Row->Open(DbName, TableName, KeyFieldIndex, keyOf(WaitKind), 0);
    registerAndReport();
    Deferred = 0;
    unregisterWait();
    // The view is sending this notice: it is let go once the notice is over.
    m_retired.retire(WaitTable);
}

void LM2DbFieldConnect::OnFieldDataChang(CDBRow* row, int field)
{
    // Once a list is set it takes the place of FieldIndex, even for that field. With an empty
    // list, a change of another field falls through and stops at the search below, which finds
    // nothing.
    if (field == FieldIndex && IndexList.empty())
    {
        script::ARGS args;
        args.add(fieldText(row, field, 512).c_str());
        parentPrc("OnDataExchange", args);
        return;
    }
    // The list may change while the parent's functions run.
    const std::vector<int32_t> list = IndexList;
    if (!FullReport)
    {
        if (std::find(list.begin(), list.end(), field) == list.end())
            return;
        script::ARGS args;
        args.add(fieldText(row, field, 512).c_str());
        args.add(long(field));
        parentPrc("OnDataExchange2", args);
        return;
    }
    for (int32_t index : list)
    {
        script::ARGS args;
        args.add(fieldText(row, index, 512).c_str());
        args.add(long(index));
        parentPrc("OnDataExchange2", args);
    }
}

bool LM2DbFieldConnect::OnDelete()
{
    unregisterRow();
    Row = nullptr;
    FieldIndex = -1;
    // A deleted binding waits no longer: a row arriving later would report
    // to a parent that is going away.
    Deferred = 0;
    unregisterWait();
    m_retired.retire(WaitTable);
    m_retired.flush();
    return true;
}

const script::MemberTable& LM2DbFieldConnect::scriptMemberTable()
{
    using M = script::Members<LM2DbFieldConnect>;
    static const script::MemberTable t = script::MemberTable::make<LM2DbFieldConnect, Item>({
        M::event("OnDataExchange", "(text) raised on the parent item: the bound field's value, when bound and when it changes"),
        M::event("OnDataExchange2", "(text, field) raised on the parent item for each field SetBindingIndex listed: its value and index"),
        M::event("OnBindERR", "() raised on the parent item: the binding's arguments were wrong or its row does not exist"),
        M::method("BindingByString",
                  [](LM2DbFieldConnect& self, MemberArgs& a) { return binding(self, a, KEY_TEXT); }).doc("(database, table, key field, key, field) binds the row whose key field holds the text key and reports the field to the parent item (OnDataExchange)"),
        M::method("BindingByInt", [](LM2DbFieldConnect& self, MemberArgs& a) { return binding(self, a, KEY_INT); }).doc("(database, table, key field, key, field) as BindingByString, for a number key"),
        M::method("BindingByBigInt",
                  [](LM2DbFieldConnect& self, MemberArgs& a) { return binding(self, a, KEY_BIGINT); }).doc("(database, table, key field, key, field) as BindingByString, for a 64-bit key given as text"),
        M::method("ReBinding",
                  [](LM2DbFieldConnect& self, MemberArgs&)
                  {
                      // The flag outlasts the binding call itself: it is cleared when an awaited
                      // row arrives, or in OnDelete.
                      self.Deferred = 1;
                      return Ret::ok();
                  }).doc("() the next binding waits for its row when the row does not exist yet"),
        M::method("SetBindingIndex",
                  [](LM2DbFieldConnect& self, MemberArgs& a)
                  {
                      // A call without arguments empties the list and so returns to reporting
                      // FieldIndex alone. Nothing is reported from here; the new list counts from
                      // the next change or binding.
                      self.IndexList.clear();
                      for (int i = 0; i < a.count(); ++i)
                          self.IndexList.push_back(argInt(a, i));
                      return Ret::ok();
                  }).doc("(fields...) reports these fields instead (OnDataExchange2 for each)"),
        M::setter("BindingByString",
                  [](LM2DbFieldConnect& self, MemberArgs& a)
                  {
                      return runAsMethod(self, a, "ssisi", +[](LM2DbFieldConnect& s, MemberArgs& m)
                                         { return binding(s, m, KEY_TEXT); });
                  }).doc("\"database,table,key field,key,field\" as BindingByString"),
        M::setter("BindingByInt",
                  [](LM2DbFieldConnect& self, MemberArgs& a)
                  {
                      return runAsMethod(self, a, "ssiii", +[](LM2DbFieldConnect& s, MemberArgs& m)
                                         { return binding(s, m, KEY_INT); });
                  }).doc("\"database,table,key field,key,field\" as BindingByInt"),
        M::setter("BindingByBigInt",
                  [](LM2DbFieldConnect& self, MemberArgs& a)
                  {
                      // The format has one letter for each of the five arguments binding insists
                      // on; the key is an s here because binding reads a 64-bit key from text.
                      return runAsMethod(self, a, "ssisi", +[](LM2DbFieldConnect& s, MemberArgs& m)
                                         { return binding(s, m, KEY_BIGINT); });
                  }).doc("\"database,table,key field,key,field\" as BindingByBigInt"),
    });
    return t;
}
