// KsPart: a part's rows and its accumulators (kspart.h).
#include "kspart.h"

#include <string>
#include <utility>

#include "ixprobe.h"

KsPart::KsPart(int32_t partId, std::string dbName) : m_iPartsId(partId), m_strDbName(std::move(dbName)) {}

// An invalid row changes nothing. Otherwise the id is taken from the row before the relations are
// looked up, so a row without relations still names the part.
void KsPart::Init(const TBDATA::CDBRow& row)
{
    if (!row.IsValid())
        return;
    m_iPartsId = row.GetInt(0);
    xref<TBDATA::CRelateTable> relate = row.GetRelateTable();
    if (!relate)
    {
        ixprobe::getInstance()->traceLevel(440, "KsPart 初始化部件 得到RelateTable 失败!\n");
        return;
    }
    // Both lists are emptied before their relation is selected, so a relation that cannot be
    // selected leaves an empty list and not the former rows. Existing accumulators are not
    // cleared.
    m_vecResist.clear();
    if (relate->SelectRelate("PARTSRES"))
        relate->GetRelatedRows(m_vecResist);
    m_vecCritical.clear();
    if (relate->SelectRelate("PARTSCRITCAL"))
        relate->GetRelatedRows(m_vecCritical);
    ixprobe::getInstance()->traceLevel(440, "KsPart 初始化部件[%d] 抗性[%d] 积累[%d]\n", m_iPartsId,
                                       int(m_vecResist.size()), int(m_vecCritical.size()));
    InitCrical();
}

// No partsdef row is read here, so the id is the one given to the constructor. KsPartsMgr::Addup
// calls this when it first needs the whole-body part.
void KsPart::InitPart()
{
    m_vecCritical.clear();
    const std::string sql = "SELECT * FROM parts_criticaldef WHERE partsid=" + std::to_string(m_iPartsId);
    TBDATA::CDBTable rows;
    rows.Select(m_strDbName.c_str(), sql.c_str());
    for (int i = 0; i < rows.GetRowCount(); ++i)
        if (xref<TBDATA::CDBRow> row = rows.GetRow(i); row && row->IsValid())
            m_vecCritical.push_back(row);
    ixprobe::getInstance()->traceLevel(440, "KsPart 初始化全身部件[%d] 积累[%d]\n", m_iPartsId,
                                       int(m_vecCritical.size()));
    InitCrical();
}

// The first row of a type wins: rows of types 1, 1 and 2 give two accumulators, and the second row
// of type 1 stays in the list without one. A repeated call adds only missing types, so sums
// already built up survive.
void KsPart::InitCrical()
{
    for (const xref<TBDATA::CDBRow>& row : m_vecCritical)
    {
        if (!row)
            continue;
        const int32_t type = row->GetInt(2);
        if (FindAmount(type))
            continue;
        auto amount = std::make_unique<AddupAmount>(type, m_strDbName);
        // The type stays as set above: if NextRow later moves this row to one with another column
        // 2, the accumulator still answers to its first type.
        amount->SetRow(row);
        m_vecAmount.push_back(std::move(amount));
    }
}

// The accumulators are owned through unique_ptr, so a returned pointer stays good when the vector
// grows.
AddupAmount* KsPart::FindAmount(int32_t type) const
{
    for (const std::unique_ptr<AddupAmount>& amount : m_vecAmount)
        if (amount->Type() == type)
            return amount.get();
    return nullptr;
}

// The text in what goes into the trace alone, to tell which operation asked for the missing type.
AddupAmount* KsPart::amountOrTrace(int32_t type, const char* what) const
{
    AddupAmount* amount = FindAmount(type);
    if (!amount)
        ixprobe::getInstance()->traceLevel(443, "KsPart %s 部件[%d] 没有类型[%d]\n", what, m_iPartsId, type);
    return amount;
}

void KsPart::SetAccumulateState(int32_t type, bool on)
{
    if (AddupAmount* amount = amountOrTrace(type, "clearAccumulate"))
        amount->SetEnable(on);
}

void KsPart::SetMaxAt(int32_t type, int32_t value)
{
    if (AddupAmount* amount = amountOrTrace(type, "MaxAt"))
        amount->SetMaxAt(value);
}

void KsPart::SetCurAt(int32_t type, int32_t value)
{
    if (AddupAmount* amount = amountOrTrace(type, "CurAt"))
        amount->SetCurAt(value);
}

void KsPart::NextRow(int32_t type, int32_t rowId)
{
    if (AddupAmount* amount = amountOrTrace(type, "NextRow"))
        amount->NextRow(rowId);
}

void KsPart::AddMaxDt(int32_t type, int32_t change, int32_t limit)
{
    if (AddupAmount* amount = amountOrTrace(type, "AddMaxDt"))
        amount->AddMaxDt(change, limit);
}

// Null means either that the type has no accumulator or that nothing overflowed; only the trace
// tells the two apart.
const char* KsPart::Accumulate(int32_t type, float amount, std::string& out)
{
    AddupAmount* a = amountOrTrace(type, "Accumulate");
    return a ? a->MyAddup(amount, out) : nullptr;
}

// The answer is 0 for a type without an accumulator and also before the first overflow.
float KsPart::GetLastAt(int32_t type) const
{
    AddupAmount* a = amountOrTrace(type, "GetLastAt");
    return a ? a->GetLastAt() : 0;
}

// Nothing is added, so an instance that receives a sum from another can ask for its reaction
// without counting the damage a second time.
const char* KsPart::CheckOverflow(int32_t type, float value, std::string& out)
{
    AddupAmount* a = amountOrTrace(type, "CheckOverflow");
    return a ? a->CheckOverflow(value, out) : nullptr;
}
