#pragma once
// AddupAmount: one damage type's accumulator of a breakable part.
//
// It adds up the amounts it is given against the maximum of its
// parts_criticaldef row (column 1). When the sum reaches the maximum it
// counts an overflow, keeps the sum as the last value, starts again from
// zero and runs its own operation named after the "|" of column 3 (raise or
// set the maximum, set the sum, switch itself off, move to another row by
// column 4), so that a part goes through stages; the text before the "|" is
// handed back for the caller to run on the character. Column 5 is the
// clients' reaction text, given for a received value at or above the
// maximum.
//
// The row wrapper is the one the part keeps in its list of critical rows:
// moving to another row re-opens that same wrapper. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "tbdata.h"

class AddupAmount
{
public:
    AddupAmount(int32_t type, std::string dbName);

    // Binds the row; a row that is not valid empties the reference (the
    // accumulator then adds nothing). The sum and counters stay.
    void SetRow(xref<TBDATA::CDBRow> row);
    // Adds the amount. Null when nothing overflowed (also without a row or
    // while switched off: the amount is dropped); else the outside script,
    // which is also left in out.
    const char* MyAddup(float amount, std::string& out);
    // Column 5 (left in out) when value is at or above the maximum; null
    // below it or without a row.
    const char* CheckOverflow(float value, std::string& out);
    // One own operation by its interned name; the arguments are the text
    // between the parentheses, split at ",".
    void RunOperation(int nameId, const std::string& arguments);
    // Re-opens the row on the parts_criticaldef row whose column 4 is id;
    // without one the accumulator loses its row.
    void NextRow(int32_t id);
    // Raises the maximum by change, held at limit (a limit below the
    // maximum lowers it).
    void AddMaxDt(int32_t change, int32_t limit);
    void SetEnable(bool on) { m_bEnable = on; }
    void SetMaxAt(int32_t v) { m_fMaxAt = float(v); }
    void SetCurAt(int32_t v) { m_fCurAt = float(v); }
    float GetLastAt() const { return m_fLastAt; }

    int32_t Type() const { return m_iType; }
    float CurAt() const { return m_fCurAt; }
    float MaxAt() const { return m_fMaxAt; }
    int32_t Level() const { return m_iLevel; }
    bool Enabled() const { return m_bEnable; }
    TBDATA::CDBRow* Row() const { return m_row.get(); }

    // The arguments of an own operation: the text split at "," (quotes
    // kept together), each read as a leading decimal number; at least one.
    static std::vector<int32_t> OperationArguments(const std::string& text);

private:
    int32_t m_iType;
    float m_fCurAt = 0;
    float m_fLastAt = 0;
    float m_fMaxAt = 0;
    bool m_bEnable = true;
    int32_t m_iLevel = 0;
    xref<TBDATA::CDBRow> m_row;
    std::string m_strDbName;
};
