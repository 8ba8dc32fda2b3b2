// Lumo2DBRow: binding, typed reads and writes, and the change procedure.
#include "lumo2dbrow.h"

#include <algorithm>
#include <string>

#include "common/scriptcalls.h"
#include "ixprobe.h"

using script::MemberArgs;
using script::Ret;
using TBDATA::CDBRow;
using namespace dbobjects;

namespace
{
// The member names other code compares ids with, interned at load
// ("Release", shared with the table object, in common/membernames).
const bool g_interned = Lumo2CtrlInternNames(
    {"Lumo2DBRow",    "InitByInt", "InitByBigInt", "InitByString", "IsReady",    "GetData",    "GetFieldName",
     "GetFieldIndex", "SetInt",    "SetSmallInt",  "SetInt2",      "SetBOOL",    "SetByte",    "SetString",
     "SetFloat",      "SetBigInt", "UpdateEnd",    "SaveDataToDB", "AddDBEvent", "DelDBEvent"});

// Numbers that stand for row objects where a script or a field holds one:
// counted up from 1, never an address.
int32_t nextObjectHandle()
{
    // The static keeps one count for the whole program: the first object gets 1, the next 2. The
    // copy constructor draws from it too, so a copy has a number of its own.
    static int32_t next = 1;
    return next++;
}

// A setter's refusal for want of a row or of arguments.
Ret refused(const char* method, MemberArgs& a, bool traced)
{
    // One message covers both reasons for a refusal, a missing row and too few arguments; a count
    // of 2 or more at its end points to the row. Setters that pass false write no trace, but the
    // script gets the same error.
    if (traced)
        ixprobe::getInstance()->trace("Lumo2DBRow::fun:%s:m_pCDBRow==NULL 或者 参数个数不对=[%d]\n", method,
                                      a.count());
    return Ret::err();
}

// The checks every setter makes: a row held and two arguments.
bool setterReady(const xref<CDBRow>& row, MemberArgs& a)
{
    return row && a.count() >= 2;
}
} // namespace

Lumo2DBRow::Lumo2DBRow() : m_nHandle(nextObjectHandle())
{
    enableUpdate(0);
}

// Shares the row and copies the procedure with its field list, but not the registrations, which
// the database knows under the other object's address. The copy's procedure stays quiet until
// AddDBEvent is called on the copy. The Item base starts fresh, so the body has to switch updating
// off again.
Lumo2DBRow::Lumo2DBRow(const Lumo2DBRow& other)
    : Item(), TBDATA::CDBEvent(), m_pCDBRow(other.m_pCDBRow), m_strDBEventFun(other.m_strDBEventFun),
      m_vDBEventField(other.m_vDBEventField), m_nHandle(nextObjectHandle())
{
    enableUpdate(0);
}

Lumo2DBRow& Lumo2DBRow::operator=(const Lumo2DBRow& other)
{
    if (this == &other)
        return *this;
    // Registrations on the row this object lets go of stay removable.
    if (m_pCDBRow && m_nRowEvents > 0 && m_pCDBRow != other.m_pCDBRow)
    {
        // With 2 registrations on row A and an assignment from an object holding row B, the pair
        // (A, 2) goes into m_vDetached and the count restarts at 0 for B. When both objects hold
        // the same row the count stays, since it still belongs to that row.
        m_vDetached.emplace_back(m_pCDBRow, m_nRowEvents);
        m_nRowEvents = 0;
    }
    // m_nHandle is left out, so the object keeps the number SetInt2 may already have written into
    // a field.
    m_pCDBRow = other.m_pCDBRow;
    m_strDBEventFun = other.m_strDBEventFun;
    m_vDBEventField = other.m_vDBEventField;
    return *this;
}

Lumo2DBRow::~Lumo2DBRow()
{
    // Both calls are needed: m_nRowEvents counts for the row held now, m_vDetached for rows let go
    // by assignment or Release. A registration left behind would have the database call a
    // destroyed object.
    unregisterAll();
    unregisterDetached();
}

void Lumo2DBRow::unregisterAll()
{
    // The local reference keeps the row alive through the loop, in which each counted AddEvent
    // gets its own DelEvent. The procedure and its field list are kept.
    xref<CDBRow> row = m_pCDBRow;
    for (; m_nRowEvents > 0; --m_nRowEvents)
        if (row)
            row->DelEvent(this);
    m_nRowEvents = 0;
}

void Lumo2DBRow::unregisterDetached()
{
    std::vector<std::pair<xref<CDBRow>, int>> detached;
    // The member list is emptied before the first DelEvent, so a nested or repeated call finds
    // nothing to remove a second time.
    detached.swap(m_vDetached);
    for (auto& [row, count] : detached)
        for (int i = 0; i < count; ++i)
            row->DelEvent(this);
}

// Makes the CDBRow on the first call and reopens the same one afterwards. The key is an untyped
// pointer: to the characters of a text, or to a 32-bit or 64-bit number, so the caller's choice
// has to suit the key field. A later call leaves the procedure without a registration, and
// AddDBEvent has to be called again to hear the new row.
void Lumo2DBRow::Init(const char* db, const char* table, int keyField, const void* key, bool create)
{
    if (!m_pCDBRow)
    {
        m_pCDBRow = new CDBRow(db, table, keyField, key, create ? 1 : 0, -1, -1);
        return;
    }
    // Every registration goes before the wrapper moves to another row: one
    // left behind could no longer be removed.
    unregisterAll();
    xref<CDBRow> row = m_pCDBRow;
    row->Open(db, table, keyField, key, create ? 1 : 0);
}

bool Lumo2DBRow::OnDelete()
{
    // Removal comes before the row is let go, because unregisterAll reaches it through m_pCDBRow.
    // The destructor makes the same two calls later and then finds nothing left.
    unregisterAll();
    unregisterDetached();
    m_pCDBRow = nullptr;
    return true;
}

void Lumo2DBRow::getLmlstring(const char* name, qfx_singlebyte::XString& out)
{
    script::ScrivoObject::getLmlstring(name, out);
    if (!m_pCDBRow)
        return;
    // The name of field 0 serves as the label: if it is Id, " [Id] " is appended to the base text;
    // without a name the brackets stay empty.
    const char* field = m_pCDBRow->GetFieldName(0);
    out += " [";
    out += field ? field : "";
    out += "] ";
}

void Lumo2DBRow::OnFieldDataChang(CDBRow* row, int field)
{
    if (m_strDBEventFun.GetLength() == 0 || m_vDBEventField.empty())
        return;
    if (std::find(m_vDBEventField.begin(), m_vDBEventField.end(), field) == m_vDBEventField.end())
        return;
    // The procedure may bind again or watch other fields while it runs.
    const qfx_singlebyte::XString procedure = m_strDBEventFun;
    const std::vector<int32_t> watched = m_vDBEventField;
    script::ARGS args;
    // The changed field's index goes first, then the texts of the whole list in its order, changed
    // or not. Watching 2 and 5, a change of 5 passes 5, the text of 2 and the text of 5.
    args.add(long(field));
    for (int32_t index : watched)
        args.add(fieldText(row, index, 1024).c_str());
    scriptprc(procedure, args);
}

Ret Lumo2DBRow::initByInt(Lumo2DBRow& self, MemberArgs& a)
{
    if (a.count() != 4 && a.count() != 5)
        return Ret::err();
    const int32_t key = argInt(a, 3);
    // With four arguments create is false and a missing row is not made. The ok below tells just
    // that the argument count was right; the script has to ask IsReady whether a row was found.
    self.Init(argText(a, 0).c_str(), argText(a, 1).c_str(), argInt(a, 2), &key,
              a.count() == 5 && argInt(a, 4));
    return Ret::ok();
}

Ret Lumo2DBRow::initByBigInt(Lumo2DBRow& self, MemberArgs& a)
{
    if (a.count() != 4 && a.count() != 5)
        return Ret::err();
    const int64_t key = a.count() == 5 ? int64_t(argInt(a, 3)) : readBigInt(argText(a, 3));
    self.Init(argText(a, 0).c_str(), argText(a, 1).c_str(), argInt(a, 2), &key,
              a.count() == 5 && argInt(a, 4));
    return Ret::ok();
}

Ret Lumo2DBRow::initByString(Lumo2DBRow& self, MemberArgs& a)
{
    if (a.count() != 4 && a.count() != 5)
        return Ret::err();
    // Init gets the characters themselves here, not the address of a variable as with the number
    // keys.
    const std::string key = argText(a, 3);
    self.Init(argText(a, 0).c_str(), argText(a, 1).c_str(), argInt(a, 2), key.c_str(),
              a.count() == 5 && argInt(a, 4));
    return Ret::ok();
}

Ret Lumo2DBRow::getData(Lumo2DBRow& self, MemberArgs& a)
{
    xref<CDBRow> row = self.m_pCDBRow;
    // Without a row or a field argument the answer is the number 0, not an error.
    if (!row || a.count() < 1)
        return Ret::integer(0);
    const int field = argInt(a, 0);
    switch (row->GetFieldType(field))
    {
    case DBTYPE_SMALLINT:
        return Ret::integer(row->GetSmallInt(field));
    case DBTYPE_INTEGER:
        return Ret::integer(row->GetInt(field));
    case DBTYPE_SINGLE:
        return Ret::real(double(row->GetFloat(field)));
    case DBTYPE_DOUBLE:
        return Ret::real(row->GetDouble(field));
    case DBTYPE_BOOLEAN:
        // True goes out as -1, not 1, so a script should test for nonzero. SetBOOL takes any
        // nonzero value as true, so the -1 can be written back as it is.
        return Ret::integer(row->GetBOOL(field) ? -1 : 0);
    case DBTYPE_UNSIGNEDTINYINT:
        return Ret::integer(row->GetByte(field));
    case DBTYPE_CHAR:
    case DBTYPE_WCHAR:
    case DBTYPE_VARCHAR:
    case DBTYPE_VARWCHAR:
    // Long texts are texts too: the database's text getter serves them.
    case DBTYPE_LONGVARWCHAR:
    {
        const char* text = row->GetString(field);
        return Ret::text(text ? text : "");
    }
    case DBTYPE_DATE:
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
    case DBTYPE_DBTIMESTAMP:
        return Ret::text(fieldText(row, field, 512));
    default:
        // A type without a case above gives the text 0, whereas a missing row gave the number 0.
        return Ret::text("0");
    }
}

// Sets what OnFieldDataChang needs and registers for the row's changes. An object has one
// procedure and one field list: a further call replaces both but adds another registration,
// counted so that unregisterAll can take each one back.
Ret Lumo2DBRow::addDBEvent(Lumo2DBRow& self, MemberArgs& a)
{
    xref<CDBRow> row = self.m_pCDBRow;
    if (a.count() < 2 || !row)
        return Ret::err();
    self.m_vDBEventField.clear();
    // The database keeps a registration only for a row that is ready.
    if (row->IsValid())
    {
        row->AddEvent(&self, __FILE__, __LINE__);
        ++self.m_nRowEvents;
    }
    // Stored even when the row was not ready and nothing was registered. The call then still
    // returns ok, but the procedure hears that row only after another AddDBEvent once it is ready.
    self.m_strDBEventFun = argText(a, 0).c_str();
    for (int i = 1; i < a.count(); ++i)
        self.m_vDBEventField.push_back(argInt(a, i));
    return Ret::ok();
}

const script::MemberTable& Lumo2DBRow::scriptMemberTable()
{
    using M = script::Members<Lumo2DBRow>;
    static const script::MemberTable t = script::MemberTable::make<Lumo2DBRow, Item>({
        M::method("InitByInt", &Lumo2DBRow::initByInt).doc("(database, table, field, key, create) takes the row whose key field holds the number key (create 1: made when missing)"),
        M::method("InitByBigInt", &Lumo2DBRow::initByBigInt).doc("(database, table, field, key, create) as InitByInt, for a 64-bit key (given as text)"),
        M::method("InitByString", &Lumo2DBRow::initByString).doc("(database, table, field, key, create) as InitByInt, for a text key"),
        M::method("IsReady",
                  [](Lumo2DBRow& self, MemberArgs&)
                  { return Ret::integer(self.m_pCDBRow && self.m_pCDBRow->IsValid() ? 1 : 0); }).doc("() 1 when the object holds a row, else 0"),
        M::method("GetData", &Lumo2DBRow::getData).doc("(field) the value of the field at that index (a number, a real or a text, as the field's type is)"),
        M::method("GetFieldName",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      if (!self.m_pCDBRow || a.count() != 1)
                          return Ret::text("");
                      const char* name = self.m_pCDBRow->GetFieldName(argInt(a, 0));
                      return Ret::text(name ? name : "");
                  }).doc("(field) the name of the field at that index (\"\" when none)"),
        M::method("GetFieldIndex",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      // The -1 also stands for a missing row or a wrong argument count, so it does
                      // not prove that the name is unknown.
                      if (!self.m_pCDBRow || a.count() != 1)
                          return Ret::integer(-1);
                      return Ret::integer(self.m_pCDBRow->GetFieldIndex(argText(a, 0).c_str()));
                  }).doc("(name) the index of the named field (-1 when none)"),
        M::method("SetInt",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      // The setters share this pattern: a local reference to the row, the check,
                      // then the row's own write. None of them calls Update or SaveDataToDB; the
                      // script does so through UpdateEnd and SaveDataToDB when its writes are
                      // complete.
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (!setterReady(row, a))
                          return refused("SetInt", a, true);
                      row->SetInt(argInt(a, 0), argInt(a, 1));
                      return Ret::ok();
                  }).doc("(field, value) writes a whole number into the field"),
        M::method("SetSmallInt",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (!setterReady(row, a))
                          return refused("SetSmallInt", a, false);
                      // The cast keeps the low 16 bits: 70000 is written as 4464 and 40000 as
                      // -25536.
                      row->SetSmallInt(argInt(a, 0), int16_t(argInt(a, 1)));
                      return Ret::ok();
                  }).doc("(field, value) writes a 16-bit number into the field"),
        M::method("SetInt2",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (!setterReady(row, a))
                          return refused("SetInt2", a, true);
                      row->SetInt(argInt(a, 0), self.m_nHandle);
                      return Ret::ok();
                  }).doc("(field) writes this object's own number into the field"),
        M::method("SetBOOL",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (!setterReady(row, a))
                          return refused("SetBOOL", a, true);
                      row->SetBOOL(argInt(a, 0), argInt(a, 1) != 0);
                      return Ret::ok();
                  }).doc("(field, on) writes a yes/no value into the field"),
        M::method("SetByte",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (!setterReady(row, a))
                          return refused("SetByte", a, true);
                      // The cast keeps the low 8 bits, so 300 is written as 44 and -1 as 255.
                      row->SetByte(argInt(a, 0), uint8_t(argInt(a, 1)));
                      return Ret::ok();
                  }).doc("(field, value) writes a byte into the field"),
        M::method("SetString",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (!setterReady(row, a))
                          return refused("SetString", a, true);
                      row->SetString(argInt(a, 0), argText(a, 1).c_str());
                      return Ret::ok();
                  }).doc("(field, text) writes a text into the field"),
        M::method("SetFloat",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (!setterReady(row, a))
                          return refused("SetFloat", a, false);
                      row->SetFloat(argInt(a, 0), float(a.toDouble(1)));
                      return Ret::ok();
                  }).doc("(field, value) writes a real into the field"),
        M::method("SetBigInt",
                  [](Lumo2DBRow& self, MemberArgs& a)
                  {
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (!setterReady(row, a))
                          return refused("SetBigInt", a, false);
                      row->SetBigInt(argInt(a, 0), readBigInt(argText(a, 1)));
                      return Ret::ok();
                  }).doc("(field, value) writes a 64-bit number (given as text) into the field"),
        M::method("UpdateEnd",
                  [](Lumo2DBRow& self, MemberArgs&)
                  {
                      // Unlike the setters, this and SaveDataToDB answer ok without a row and do
                      // nothing.
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (row)
                          row->Update();
                      return Ret::ok();
                  }).doc("() tells everything bound to the row that it has changed"),
        M::method("SaveDataToDB",
                  [](Lumo2DBRow& self, MemberArgs&)
                  {
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (row)
                          row->SaveDataToDB();
                      return Ret::ok();
                  }).doc("() writes the row back into the database file"),
        M::method("AddDBEvent", &Lumo2DBRow::addDBEvent).doc("(procedure, fields...) runs the procedure when the row changes, with the changed field's index and the texts of the listed fields"),
        M::method("DelDBEvent",
                  [](Lumo2DBRow& self, MemberArgs&)
                  {
                      xref<CDBRow> row = self.m_pCDBRow;
                      if (!row)
                          return Ret::err();
                      // Takes back one registration, so after two AddDBEvent calls one is still
                      // counted. The row is asked even at a count of 0, and the guard below keeps
                      // the count from going negative. Registrations held in m_vDetached are not
                      // touched.
                      row->DelEvent(&self);
                      if (self.m_nRowEvents > 0)
                          --self.m_nRowEvents;
                      return Ret::ok();
                  }).doc("() stops the AddDBEvent procedure"),
        M::method("Release",
                  [](Lumo2DBRow& self, MemberArgs&)
                  {
                      // The registrations stay (the procedure still hears the
                      // row) until deletion removes them.
                      if (self.m_pCDBRow && self.m_nRowEvents > 0)
                          self.m_vDetached.emplace_back(self.m_pCDBRow, self.m_nRowEvents);
                      // The count has moved to m_vDetached together with its row. Left in place,
                      // it would make unregisterAll call DelEvent on whatever row a later Init
                      // brings, which never had those registrations.
                      self.m_nRowEvents = 0;
                      self.m_pCDBRow = nullptr;
                      return Ret::ok();
                  }).doc("() lets go of the row"),
        M::setter("InitByInt", [](Lumo2DBRow& self, MemberArgs& a)
                  { return runAsMethod(self, a, "ssddd", &Lumo2DBRow::initByInt); }).doc("\"database,table,field,key,create\" as InitByInt"),
        M::setter("InitByString", [](Lumo2DBRow& self, MemberArgs& a)
                  { return runAsMethod(self, a, "ssisi", &Lumo2DBRow::initByString); }).doc("\"database,table,field,key,create\" as InitByString"),
        M::setter("GetData", [](Lumo2DBRow& self, MemberArgs& a)
                  { return runAsMethod(self, a, "i", &Lumo2DBRow::getData); }).doc("as GetData(field)"),
    });
    return t;
}
