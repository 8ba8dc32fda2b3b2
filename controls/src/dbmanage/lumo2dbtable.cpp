// Lumo2DBTable: binding to a table or a select, delivering rows to scripts,
// whole-table writes and the "OnAddData" notice.
#include "lumo2dbtable.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "common/scriptcalls.h"
#include "ixprobe.h"
#include "textsplit.h"

using script::MemberArgs;
using script::Ret;
using TBDATA::CDBRow;
using TBDATA::CDBTable;
using namespace dbobjects;

namespace
{
// ("Release", shared with the row object, is interned in common/membernames.)
const bool g_interned = Lumo2CtrlInternNames({"Lumo2DBTable", "Init", "Select", "ReadData", "ReadData2",
                                              "ReadSeek", "GetSize", "SetSaveDBRow", "SubDbRowRef", "Sum",
                                              "SetBOOLAllData", "SetIntAllData", "OnAddData"});

// Turns each text into one script argument, in order, so the number of parameters a script
// procedure receives follows from the number of fields chosen.
script::ARGS textArgs(const std::vector<std::string>& texts)
{
    script::ARGS args;
    for (const std::string& text : texts)
        args.add(text.c_str());
    return args;
}
} // namespace

Lumo2DBTable::Lumo2DBTable()
{
    enableUpdate(0);
}

// m_bRegistered and m_retired are left out of the list and start at their defaults, so neither the
// destructor nor dropView of a copy removes a registration that the copy never made. The Item base
// is built fresh too, so item state is not carried over. A new data member has to be added both
// here and in the assignment.
Lumo2DBTable::Lumo2DBTable(const Lumo2DBTable& other)
    : Item(), TBDATA::CDBEvent(), m_pCDBTable(other.m_pCDBTable), m_vFieldList(other.m_vFieldList),
      m_nReadPos(other.m_nReadPos), m_nRowCount(other.m_nRowCount), m_mapSaveRow(other.m_mapSaveRow),
      m_bSaveDBRow(other.m_bSaveDBRow)
{
    enableUpdate(0);
}

Lumo2DBTable& Lumo2DBTable::operator=(const Lumo2DBTable& other)
{
    if (this == &other)
        return *this;
    // When both objects already share the view, this object's registration with it stays.
    // Otherwise dropView must run before the pointer is replaced, because it removes the
    // registration through the old pointer. Afterwards this object holds the other's view
    // unregistered, as a copy does.
    if (m_pCDBTable != other.m_pCDBTable)
    {
        dropView();
        m_pCDBTable = other.m_pCDBTable;
    }
    m_vFieldList = other.m_vFieldList;
    m_nReadPos = other.m_nReadPos;
    m_nRowCount = other.m_nRowCount;
    m_mapSaveRow = other.m_mapSaveRow;
    m_bSaveDBRow = other.m_bSaveDBRow;
    return *this;
}

// The view may live on through copies or other holders, and it was given a plain pointer to this
// object, so the registration has to go before the object does.
Lumo2DBTable::~Lumo2DBTable()
{
    if (m_pCDBTable && m_bRegistered)
        m_pCDBTable->DelEvent(this);
}

// With wholeTable the view is built on the named table. Without it an empty view is made, which
// Select then fills, and neither db nor table is read. The flag set at the end is what later
// allows DelEvent, so it must go together with AddEvent.
void Lumo2DBTable::makeView(bool wholeTable, const char* db, const char* table)
{
    m_pCDBTable = wholeTable ? new CDBTable(db, table, true) : new CDBTable();
    m_pCDBTable->AddEvent(this, __FILE__, __LINE__);
    m_bRegistered = true;
}

// Removes the registration first, while the pointer still names the view, then hands the view to
// m_retired. A script run by OnAddData may call Release while that same view is still announcing a
// change, which is why the reference goes through the list that OnTableDataChang opens its scope
// on.
void Lumo2DBTable::dropView()
{
    if (m_pCDBTable && m_bRegistered)
        m_pCDBTable->DelEvent(this);
    m_bRegistered = false;
    m_retired.retire(m_pCDBTable);
}

// The first call builds a view on the whole table. Later calls keep the same view, and with it the
// registration, and run a select on it: table "goods" gives "SELECT * FROM goods". Unlike Select,
// this leaves the read cursor where it was.
void Lumo2DBTable::Init(const char* db, const char* table)
{
    m_retired.flush();
    if (!m_pCDBTable)
        makeView(true, db, table);
    else
    {
        const std::string statement = std::string("SELECT * FROM ") + (table ? table : "");
        // A local reference keeps the view alive for the whole call, even if a script started by a
        // notice lets go of the member meanwhile. That is also why m_pCDBTable is tested again
        // before the row count is taken.
        xref<CDBTable> view = m_pCDBTable;
        view->Select(db, statement.c_str(), nullptr, true);
    }
    // This count is a snapshot, and ReadSeek measures from it when asked to seek from the end.
    // GetSize asks the view itself instead.
    if (m_pCDBTable)
        m_nRowCount = m_pCDBTable->GetRowCount();
}

void Lumo2DBTable::Select(const char* db, const char* statement)
{
    m_retired.flush();
    if (!m_pCDBTable)
        makeView(false, db, nullptr);
    // The local reference serves both calls below, so the second still has a view to work on if
    // m_pCDBTable was let go during the first.
    xref<CDBTable> view = m_pCDBTable;
    // The cursor goes back before the statement runs, so a script started by a notice during the
    // select already reads from the first row.
    m_nReadPos = 0;
    view->Select(db, statement, nullptr, true);
    view->NotifySelectEnd();
}

// An empty list means fields 0 to fieldCount - 1. Otherwise fieldCount is ignored and each entry
// is read as a decimal index: the list "0", "2", "3" gives three texts, from fields 0, 2 and 3. An
// entry without leading digits reads as field 0, as atoi returns 0 for it.
std::vector<std::string> Lumo2DBTable::rowTexts(const CDBRow* row, const std::vector<std::string>& list,
                                                int fieldCount, size_t bufSize)
{
    std::vector<std::string> texts;
    if (list.empty())
        for (int field = 0; field < fieldCount; ++field)
            texts.push_back(fieldText(row, field, bufSize));
    else
        for (const std::string& entry : list)
            texts.push_back(fieldText(row, std::atoi(entry.c_str()), bufSize));
    return texts;
}

// Runs the procedure once per row from the cursor on, then leaves the cursor one before the place
// where the loop stopped. With 5 rows and the cursor at 0, rows 0 to 4 are delivered, i ends at 5
// and the cursor becomes 4, so a following call begins with the last row again. A null field list
// keeps the stored one.
void Lumo2DBTable::ReadData(const char* procedure, const char* fieldList)
{
    xref<CDBTable> view = m_pCDBTable;
    if (!view)
        return;
    if (fieldList)
    {
        // A new list stands for the fields wanted now.
        m_vFieldList.clear();
        SplitQuotedAnyOfStd(fieldList, ",", m_vFieldList, true);
    }
    // The procedure may itself call ReadData, ReadSeek or Release on this object. The list, the
    // row count and the start are therefore copied here, and this pass goes on with its own values
    // whatever the script changes.
    const std::vector<std::string> list = m_vFieldList;
    const int fieldCount = list.empty() ? view->GetFieldCount() : int(list.size());
    const int rows = view->GetRowCount();
    const std::string name = procedure ? procedure : "";
    const int32_t start = m_nReadPos;
    // A cursor before the first row reads from the first.
    int32_t i = start < 0 ? 0 : start;
    bool delivered = false;
    for (; i < rows; ++i)
    {
        xref<CDBRow> row = view->GetRow(i);
        if (!row)
            break;
        scriptprc(name.c_str(), textArgs(rowTexts(row, list, fieldCount, 512)));
        delivered = true;
    }
    // Wide, then held: a cursor sought to the lowest position stays there.
    const int64_t next = delivered ? int64_t(i) - 1 : int64_t(start) - 1;
    m_nReadPos = int32_t(std::max<int64_t>(next, std::numeric_limits<int32_t>::min()));
}

// Delivers a fixed range and leaves the cursor and the stored field list alone. With first 2 and
// count 3 it covers rows 2, 3 and 4. With first -2 and count 5 the end is 3, so rows 0, 1 and 2
// are delivered. A negative count gives an empty range.
void Lumo2DBTable::ReadData2(const char* procedure, const char* fieldList, int first, int count)
{
    xref<CDBTable> view = m_pCDBTable;
    if (!view)
        return;
    const int rows = view->GetRowCount();
    // This also catches an empty view with first 0, since 0 >= 0, so asking for rows of an empty
    // table leaves a trace line.
    if (first >= rows)
    {
        ixprobe::getInstance()->trace("Lumo2DBTable::ReadData2:需要读取的数量大于实际数量\n");
        return;
    }
    // The sum is taken in 64 bits because first + count can exceed the int range. After the cut to
    // the row count, each index in the loop fits an int again.
    int64_t end = int64_t(first) + count;
    if (end > rows)
        end = rows;
    std::vector<std::string> list;
    SplitQuotedAnyOfStd(fieldList ? fieldList : "", ",", list, true);
    const std::string name = procedure ? procedure : "";
    // Indices before the first row name no row and are passed over.
    for (int64_t i = first < 0 ? 0 : first; i < end; ++i)
    {
        xref<CDBRow> row = view->GetRow(int(i));
        if (!row)
            break;
        std::vector<std::string> texts;
        for (const std::string& entry : list)
            texts.push_back(fieldText(row, std::atoi(entry.c_str()), 512));
        scriptprc(name.c_str(), textArgs(texts));
    }
}

// The reference in the map keeps the row in memory. Neither dropView nor a new select clears the
// map, so kept rows outlast the view they came from until OnDelete or an assignment replaces them.
// A second row with an id already present is not taken.
void Lumo2DBTable::SaveRow(CDBRow* row)
{
    if (!row)
        return;
    const int32_t id = row->GetRowId();
    if (m_mapSaveRow.find(id) == m_mapSaveRow.end())
        m_mapSaveRow.emplace(id, xref<CDBRow>(row));
}

// Called on a change in the view. Rows are kept first, whatever the kind of change. After that
// just the value -1, a change of a whole row, goes on to the script.
void Lumo2DBTable::OnTableDataChang(CDBTable* table, CDBRow* row, int value)
{
    // Opened before anything else so that it spans the script call below, during which the view
    // that is calling this method may be released.
    dbobjects::NoticeScope scope(m_retired);
    if (!row)
        return;
    if (m_bSaveDBRow)
        SaveRow(row);
    if (value != -1 || !table)
        return;
    // The texts are complete before OnAddData starts, so nothing is read from the row or the field
    // list after the script has had a chance to change them.
    std::vector<std::string> texts;
    if (m_vFieldList.empty())
    {
        m_nRowCount = table->GetRowCount();
        texts = rowTexts(row, {}, table->GetFieldCount(), 10240);
    }
    else
        texts = rowTexts(row, m_vFieldList, 0, 10240);
    scriptprc("OnAddData", textArgs(texts));
}

bool Lumo2DBTable::OnDelete()
{
    // If the base class refuses the deletion, the view, its registration and the kept rows stay as
    // they were.
    if (!ItemActive::OnDelete())
        return false;
    m_mapSaveRow.clear();
    // dropView puts the view on the retired list, so the flush has to follow it to take in this
    // view as well.
    dropView();
    m_retired.flush();
    return true;
}

// Adds the table name to the base text, for example " [goods] ". Without a view the base text
// stands alone, and a null table name leaves the brackets empty.
void Lumo2DBTable::getLmlstring(const char* name, qfx_singlebyte::XString& out)
{
    script::ScrivoObject::getLmlstring(name, out);
    if (!m_pCDBTable)
        return;
    const char* table = m_pCDBTable->GetTableName();
    out += " [";
    out += table ? table : "";
    out += "] ";
}

// Serves both the Init method and the Init setter of the member table. The strings argText returns
// live until the end of the call expression, so the pointers taken from them hold for the whole of
// Init.
Ret Lumo2DBTable::init(Lumo2DBTable& self, MemberArgs& a)
{
    if (a.count() != 2)
        return Ret::err();
    self.Init(argText(a, 0).c_str(), argText(a, 1).c_str());
    return Ret::ok();
}

Ret Lumo2DBTable::select(Lumo2DBTable& self, MemberArgs& a)
{
    if (a.count() != 2)
        return Ret::err();
    self.Select(argText(a, 0).c_str(), argText(a, 1).c_str());
    return Ret::ok();
}

Ret Lumo2DBTable::readData(Lumo2DBTable& self, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // A null list and an empty one differ for ReadData: null keeps the stored fields, while an
    // empty text replaces them. The list counts with exactly two arguments and is otherwise passed
    // as null.
    const std::string list = a.count() == 2 ? argText(a, 1) : std::string();
    self.ReadData(argText(a, 0).c_str(), a.count() == 2 ? list.c_str() : nullptr);
    return Ret::ok();
}

// Moves the cursor without checking it against the rows: ReadData treats a negative cursor as row
// 0 and delivers nothing from one past the end. With a stored count of 10, from 2 and offset -3
// give 7, so ReadData starts at row 7. An unknown origin is an error and leaves the cursor
// unchanged.
Ret Lumo2DBTable::readSeek(Lumo2DBTable& self, MemberArgs& a)
{
    if (a.count() != 2)
        return Ret::err();
    const int32_t offset = argInt(a, 1);
    switch (argInt(a, 0))
    {
    case 0:
        self.m_nReadPos = offset;
        return Ret::ok();
    case 1:
        // Added as unsigned numbers, so an extreme offset wraps around where signed overflow would
        // be undefined.
        self.m_nReadPos = int32_t(uint32_t(self.m_nReadPos) + uint32_t(offset));
        return Ret::ok();
    case 2:
        self.m_nReadPos = int32_t(uint32_t(self.m_nRowCount) + uint32_t(offset));
        return Ret::ok();
    default:
        return Ret::err();
    }
}

const script::MemberTable& Lumo2DBTable::scriptMemberTable()
{
    using M = script::Members<Lumo2DBTable>;
    // Built once, at the first call, and shared by all objects of the class. The setters reuse the
    // static handlers of the methods through runAsMethod, so a change to one of those handlers
    // affects both forms.
    static const script::MemberTable t = script::MemberTable::make<Lumo2DBTable, Item>({
        M::event("OnAddData", "(texts...) a row came into the table: the texts of its fields (the ReadData fields when given)"),
        M::method("Init", &Lumo2DBTable::init).doc("(database, table) takes all the rows of the table"),
        M::method("Select", &Lumo2DBTable::select).doc("(database, sql) takes the rows the SQL selects; reading starts again at the first"),
        M::method("ReadData", &Lumo2DBTable::readData).doc("(procedure, fields) runs the procedure once for each row from the reading place to the end, with the texts of the listed fields (\"0,2,3\"; all when left out)"),
        M::method("ReadData2",
                  [](Lumo2DBTable& self, MemberArgs& a)
                  {
                      if (a.count() != 4)
                      {
                          ixprobe::getInstance()->trace("ReadData2:参数数量错误，正确数量是4\n");
                          return Ret::err();
                      }
                      self.ReadData2(argText(a, 0).c_str(), argText(a, 1).c_str(), argInt(a, 2), argInt(a, 3));
                      return Ret::ok();
                  }).doc("(procedure, fields, first, count) as ReadData, for count rows from the first"),
        M::method("ReadSeek", &Lumo2DBTable::readSeek).doc("(from, offset) moves the reading place: from 0 the first row, 1 where it is, 2 the end"),
        M::method("GetSize",
                  [](Lumo2DBTable& self, MemberArgs&)
                  { return Ret::integer(self.m_pCDBTable ? self.m_pCDBTable->GetRowCount() : 0); }).doc("() how many rows the object holds"),
        M::method("SetSaveDBRow",
                  [](Lumo2DBTable& self, MemberArgs&)
                  {
                      // Set before the loop, so rows announced later are kept by OnTableDataChang
                      // too. The loop takes in the rows already present.
                      self.m_bSaveDBRow = true;
                      xref<CDBTable> view = self.m_pCDBTable;
                      if (view)
                          for (int i = 0; i < view->GetRowCount(); ++i)
                              self.SaveRow(view->GetRow(i));
                      return Ret::ok();
                  }).doc("() keeps every row it reads, so they stay in memory"),
        M::method("Release",
                  [](Lumo2DBTable& self, MemberArgs&)
                  {
                      // Only the view goes. Kept rows, the field list and the cursor stay, and the
                      // next Init or Select makes a new view.
                      self.dropView();
                      return Ret::ok();
                  }).doc("() lets go of the rows"),
        M::method("SubDbRowRef", [](Lumo2DBTable&, MemberArgs&) { return Ret::ok(); }).doc("() does nothing"),
        M::method("Sum",
                  [](Lumo2DBTable& self, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      xref<CDBTable> view = self.m_pCDBTable;
                      if (!view)
                          return Ret::integer(-1);
                      const int field = argInt(a, 0);
                      // Summed unsigned so that a large total wraps instead of overflowing.
                      // Negative fields still come out right: -5 and 3 add up to 4294967294, which
                      // converts back to -2. A bound view without rows gives 0, while -1 stands
                      // for no view.
                      uint32_t sum = 0;
                      for (int i = 0; i < view->GetRowCount(); ++i)
                          if (xref<CDBRow> row = view->GetRow(i))
                              sum += uint32_t(row->GetInt(field));
                      return Ret::integer(int32_t(sum));
                  }).doc("(field) the total of the field over the rows (-1 when there are none)"),
        M::method("SetBOOLAllData",
                  [](Lumo2DBTable& self, MemberArgs& a)
                  {
                      xref<CDBTable> view = self.m_pCDBTable;
                      if (a.count() != 2 || !view)
                          return Ret::err();
                      const int field = argInt(a, 0);
                      const bool value = argInt(a, 1) != 0;
                      // The rows are gathered first, because a write may set off notices that
                      // change the view while it is being walked.
                      std::vector<xref<CDBRow>> rows;
                      for (int i = 0; i < view->GetRowCount(); ++i)
                          rows.push_back(view->GetRow(i));
                      for (const xref<CDBRow>& row : rows)
                          if (row)
                              row->SetBOOL(field, value);
                      return Ret::ok();
                  }).doc("(field, on) writes the yes/no value into the field of every row"),
        M::method("SetIntAllData",
                  [](Lumo2DBTable& self, MemberArgs& a)
                  {
                      xref<CDBTable> view = self.m_pCDBTable;
                      if (a.count() != 3 || !view)
                          return Ret::err();
                      const int field = argInt(a, 0);
                      const int32_t value = argInt(a, 1);
                      // The rows as they are now: announcing a row that no
                      // longer fits takes it out of the view.
                      std::vector<xref<CDBRow>> rows;
                      for (int i = 0; i < view->GetRowCount(); ++i)
                          rows.push_back(view->GetRow(i));
                      // All the values are written before the first row is announced, so a script
                      // run by an announcement finds the new number in the other gathered rows as
                      // well.
                      for (const xref<CDBRow>& row : rows)
                          if (row)
                              row->SetInt(field, value);
                      if (argInt(a, 2))
                          for (const xref<CDBRow>& row : rows)
                              if (row)
                                  row->Update();
                      return Ret::ok();
                  }).doc("(field, value, tell) writes the number into the field of every row; tell 1 tells what is bound to the rows"),
        M::setter("Init", [](Lumo2DBTable& self, MemberArgs& a)
                  { return runAsMethod(self, a, "ss", &Lumo2DBTable::init); }).doc("\"database,table\" as Init"),
        M::setter("Select", [](Lumo2DBTable& self, MemberArgs& a)
                  { return runAsMethod(self, a, "ss", &Lumo2DBTable::select); }).doc("\"database,sql\" as Select"),
        M::setter("ReadData", [](Lumo2DBTable& self, MemberArgs& a)
                  { return runAsMethod(self, a, "ss", &Lumo2DBTable::readData); }).doc("\"procedure,fields\" as ReadData"),
        M::setter("ReadSeek", [](Lumo2DBTable& self, MemberArgs& a)
                  { return runAsMethod(self, a, "dd", &Lumo2DBTable::readSeek); }).doc("\"from,offset\" as ReadSeek"),
    });
    return t;
}
