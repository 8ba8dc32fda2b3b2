#pragma once
// KsPart: one breakable part of a character: its id, its resistance rows
// (relation PARTSRES of its partsdef row), its parts_criticaldef rows
// (relation PARTSCRITCAL, or the rows selected by part id for the
// whole-body part 100) and one accumulator per damage type, bound to the
// first critical row of that type. The per-type operations forward to that
// accumulator and only trace a type it does not have. Owned by the parts
// manager; main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "addupamount.h"
#include "tbdata.h"

class KsPart
{
public:
    KsPart(int32_t partId, std::string dbName);

    // From the part's partsdef row: its id, its relations' rows, then the
    // accumulators. A row without relations leaves the part without them.
    void Init(const TBDATA::CDBRow& row);
    // The whole-body part: its critical rows selected by its id.
    void InitPart();
    // An accumulator for each damage type (column 2) not yet covered.
    void InitCrical();

    AddupAmount* FindAmount(int32_t type) const;
    void SetAccumulateState(int32_t type, bool on);
    void SetMaxAt(int32_t type, int32_t value);
    void SetCurAt(int32_t type, int32_t value);
    void NextRow(int32_t type, int32_t rowId);
    void AddMaxDt(int32_t type, int32_t change, int32_t limit);
    // AddupAmount::MyAddup of the type's accumulator; null without one.
    const char* Accumulate(int32_t type, float amount, std::string& out);
    float GetLastAt(int32_t type) const;
    const char* CheckOverflow(int32_t type, float value, std::string& out);
    // The resistance rows are kept but enter no result.
    float GetResist(int32_t type) const
    {
        (void)type;
        return 0;
    }

    int32_t Id() const { return m_iPartsId; }
    const std::vector<xref<TBDATA::CDBRow>>& ResistRows() const { return m_vecResist; }
    const std::vector<xref<TBDATA::CDBRow>>& CriticalRows() const { return m_vecCritical; }
    size_t AmountCount() const { return m_vecAmount.size(); }

private:
    // The type's accumulator, or null with the trace that it was not found.
    AddupAmount* amountOrTrace(int32_t type, const char* what) const;

    int32_t m_iPartsId;
    std::vector<xref<TBDATA::CDBRow>> m_vecResist;
    std::vector<xref<TBDATA::CDBRow>> m_vecCritical;
    std::vector<std::unique_ptr<AddupAmount>> m_vecAmount;
    std::string m_strDbName;
};
