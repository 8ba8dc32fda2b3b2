#pragma once
// What the war-team and family fillers do alike with the rows they keep.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "friendsysfillmdbpart.h"
#include "friendtables.h"
#include "tbdata.h"

namespace subfm
{
// Whether a complete pair of the record names the field.
inline bool NamesField(const std::vector<std::string>& pieces, int field)
{
    for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        if (std::strtol(pieces[i].c_str(), nullptr, 10) == field)
            return true;
    return false;
}

// Opens (creating) the row of the server's table with the key, writes the
// record's fields into it and keeps it in rows; null when it cannot be opened.
inline xref<TBDATA::CDBRow> WriteKeptRow(const char* table, int32_t key, const std::vector<std::string>& pieces,
                                         const PseudoField* map, int pairCount,
                                         std::vector<xref<TBDATA::CDBRow>>& rows)
{
    xref<TBDATA::CDBRow> row = friendtables::OpenKeyRow(friendtables::kServerDb, table, key, true);
    if (!row->IsValid())
        return xref<TBDATA::CDBRow>();
    WriteRowFields(pieces, row, map, pairCount);
    rows.push_back(row);
    return row;
}

// Sets the column of every kept row to 0, each followed by its update notice.
// A notice's listener may run a script that clears the kept rows again, so
// the rows are walked in a copy.
inline void ZeroColumn(std::vector<xref<TBDATA::CDBRow>>& rows, int column)
{
    const std::vector<xref<TBDATA::CDBRow>> walked = rows;
    for (const xref<TBDATA::CDBRow>& row : walked)
    {
        row->SetInt(column, 0);
        row->Update();
    }
}
} // namespace subfm
