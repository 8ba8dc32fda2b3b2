// AddupAmount: sums, overflows and the own operations (addupamount.h).
#include "addupamount.h"

#include <cstdlib>
#include <utility>

#include "ixprobe.h"
#include "kscutil.h"
#include "scrivomembers.h"

namespace
{
// NextRow searches this table. The first row does not come from here: KsPart hands it in through
// SetRow.
constexpr const char* kCriticalTable = "parts_criticaldef";

// The names are turned into ids at compile time, so RunOperation compares numbers. They are the
// names a row may use after the "|" of column 3, such as "MaxAt(500)".
constexpr int kClearAccumulate = script::idOf("clearAccumulate");
constexpr int kAddMaxDt = script::idOf("AddMaxDt");
constexpr int kMaxAt = script::idOf("MaxAt");
constexpr int kCurAt = script::idOf("CurAt");
constexpr int kNextRow = script::idOf("NextRow");

// A missing row or a null column reads as empty text, so callers can search or return the result
// without a null check.
std::string columnText(const TBDATA::CDBRow* row, int column)
{
    const char* text = row ? row->GetString(column) : nullptr;
    return text ? text : "";
}
} // namespace

AddupAmount::AddupAmount(int32_t type, std::string dbName) : m_iType(type), m_strDbName(std::move(dbName)) {}

void AddupAmount::SetRow(xref<TBDATA::CDBRow> row)
{
    // The row comes by value, so NextRow can pass m_row itself here and still have a reference
    // while the member is being replaced.
    m_row = std::move(row);
    if (m_row && m_row->IsValid())
    {
        m_fMaxAt = m_row->GetFloat(1);
        ixprobe::getInstance()->traceLevel(441, "AddupAmount 初始化DB[%s] 类型[%d] 最大值[%f]\n",
                                           m_strDbName.c_str(), m_iType, double(m_fMaxAt));
        return;
    }
    ixprobe::getInstance()->traceLevel(441, "AddupAmount 初始化DB 设置记录为空!\n");
    m_row = nullptr;
}

// With a maximum of 100 and a sum of 80, an amount of 50 makes 130: the level goes up by one, the
// last value is 130 and the sum restarts at 0. The 30 above the maximum is not carried over, and
// one amount counts at most one overflow.
const char* AddupAmount::MyAddup(float amount, std::string& out)
{
    if (!m_row || !m_bEnable)
        return nullptr;
    m_fCurAt += amount;
    ixprobe::getInstance()->traceLevel(442, "AddupAmount MyAddup 类型[%d] 增加[%f] 当前[%f] 最大[%f]\n", m_iType,
                                       double(amount), double(m_fCurAt), double(m_fMaxAt));
    // Reaching the maximum exactly already overflows: 100 against 100 passes this line.
    if (m_fMaxAt > m_fCurAt)
        return nullptr;
    ++m_iLevel;
    // The sum is saved and reset before the row's operation runs, so a CurAt(20) in the row
    // replaces the zero instead of being wiped by it.
    m_fLastAt = m_fCurAt;
    m_fCurAt = 0;
    out = columnText(m_row.get(), 3);
    // Keep the row alive: an own operation may move it to another row.
    xref<TBDATA::CDBRow> hold(m_row);
    const size_t bar = out.find('|');
    if (bar != std::string::npos)
    {
        // "Foo()|MaxAt(500)" gives the script "Foo()", the name "MaxAt" and the arguments "500)";
        // the closing parenthesis does no harm because atoi stops at it.
        const std::string script = out.substr(0, bar);
        const std::string operation = out.substr(bar + 1);
        const size_t open = operation.find('(');
        if (open != std::string::npos)
            RunOperation(script::idOf(operation.substr(0, open)), operation.substr(open + 1));
        else
            // Without "(" the text before the bar is taken as the name and
            // the whole operation as its arguments, as the designers' rows
            // were read; normally nothing matches.
            RunOperation(script::idOf(script), operation);
        out = script;
    }
    ixprobe::getInstance()->traceLevel(442, "AddupAmount MyAddup 对外操作[scp:%s] 级别[%d] 值[%f]\n", out.c_str(),
                                       m_iLevel, double(m_fLastAt));
    // The pointer is into the caller's string and holds only while that string lives unchanged.
    return out.c_str();
}

// This only compares: the sum, the level and the on/off switch are neither changed nor consulted.
const char* AddupAmount::CheckOverflow(float value, std::string& out)
{
    if (!m_row || m_fMaxAt > value)
        return nullptr;
    out = columnText(m_row.get(), 5);
    return out.c_str();
}

std::vector<int32_t> AddupAmount::OperationArguments(const std::string& text)
{
    std::vector<ksc::XString> pieces;
    SplitQuoted(text.c_str(), ',', pieces);
    std::vector<int32_t> out;
    // The result is never empty, which RunOperation relies on when it reads a[0] unchecked. Text
    // without a leading number counts as 0.
    if (pieces.empty())
    {
        out.push_back(int32_t(std::atoi(text.c_str())));
        return out;
    }
    for (const ksc::XString& piece : pieces)
        out.push_back(int32_t(std::atoi(static_cast<const char*>(piece))));
    return out;
}

void AddupAmount::RunOperation(int nameId, const std::string& arguments)
{
    const std::vector<int32_t> a = OperationArguments(arguments);
    // Only the number 1 switches the accumulator on; 0, 2 or unreadable text switches it off.
    if (nameId == kClearAccumulate)
        m_bEnable = a[0] == 1;
    else if (nameId == kAddMaxDt)
    {
        if (a.size() >= 2)
            AddMaxDt(a[0], a[1]);
    }
    else if (nameId == kMaxAt)
        SetMaxAt(a[0]);
    else if (nameId == kCurAt)
        SetCurAt(a[0]);
    else if (nameId == kNextRow)
    {
        if (m_row)
            NextRow(a[0]);
    }
    else
        ixprobe::getInstance()->traceLevel(443, "AddupAmount 脚本操作 失败[fun:%d][par:%s]\n", nameId,
                                           arguments.c_str());
}

void AddupAmount::NextRow(int32_t id)
{
    if (m_strDbName.size() < 3 || !m_row)
        return;
    m_row->Open(m_strDbName.c_str(), kCriticalTable, 4, &id, 0);
    // Passing the same wrapper through SetRow loads the new row's maximum, or drops the reference
    // when no row was found. The running sum goes on against the new maximum.
    SetRow(m_row);
}

void AddupAmount::AddMaxDt(int32_t change, int32_t limit)
{
    // A maximum of 100 with change 50 and limit 120 ends at 120, not 150.
    m_fMaxAt += float(change);
    if (m_fMaxAt > float(limit))
        m_fMaxAt = float(limit);
}
