// Rows the game writes for its panels: the task panel's TaskUI rows from the
// server's task list and the achievement rows of AchieveData from the
// server's achievement messages. Plain code over the tables, so that the
// fuzz targets build it alone.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamestatic3d.h"
#include "ixprobe.h"
#include "system.h"
#include "tbdata.h"
#include "util/runtables.h"

namespace
{
const char kUiDb[] = "GameUI.mdb";
const char kGameDb[] = "game.mdb";

// Every AchieveData row made here: the database lets a made row go with its
// last reference, and the achievement panel reads them for the whole run.
// Never destroyed (the database may be gone before static destructors run):
// let go at the run's end.
std::vector<xref<CDBRowInterface>>& keptRows()
{
    static auto& rows = *new std::vector<xref<CDBRowInterface>>();
    return rows;
}
[[maybe_unused]] const bool keptRowsReleased = ksc::releaseAtRunEnd([] { keptRows().clear(); });

// The pieces of text between separators; a run of separators counts as one.
std::vector<std::string> splitRuns(const char* text, char separator)
{
    std::vector<std::string> out;
    std::string piece;
    for (const char* p = text; *p; ++p)
    {
        if (*p != separator)
        {
            piece += *p;
            continue;
        }
        if (!piece.empty())
            out.push_back(piece);
        piece.clear();
    }
    if (!piece.empty())
        out.push_back(piece);
    return out;
}

int32_t readInt32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

void SetTaskFaceInfo(const char* text)
{
    if (!text)
        return;
    ixprobe::getInstance()->traceLevel(320, "SetTaskFaceInfo 设置任务信息[%s]\n", text);
    System::Print("SetTaskFaceInfo 设置任务信息[%s]\n", text);
    TBDATA::CDBRow row;
    for (const std::string& entry : splitRuns(text, ';'))
    {
        const int taskId = std::atoi(entry.c_str());
        row.Open(kGameDb, "TaskUI", 0, &taskId, 0);
        if (!row.IsValid())
            continue;
        ixprobe::getInstance()->traceLevel(323, "SetTaskFaceInfo 设置[%d]任务的信息[%s]\n", taskId, entry.c_str());
        // Empty parts count here: "5::7" is a task with an empty a.
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;)
        {
            const size_t colon = entry.find(':', start);
            parts.push_back(entry.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        if (parts.size() < 2)
            continue;
        const int a = std::atoi(parts[1].c_str());
        const int c = parts.size() >= 4 ? std::atoi(parts[3].c_str()) : 0;
        row.SetInt(4, c);
        row.SetBOOL(2, true);
        row.SetInt(9, a);
        ixprobe::getInstance()->traceLevel(323, "SetTaskFaceInfo 设置[%d]任务的信息\n", taskId);
        row.Update();
    }
}

int ApplyAchieveData(const void* data, size_t size)
{
    if (!data || size < 4)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const int32_t owner = readInt32(bytes);
    const size_t entries = (size - 4) / 8;
    int first = 0;
    for (size_t k = 0; k < entries; ++k)
    {
        const uint8_t* e = bytes + 4 + 8 * k;
        const uint16_t id = static_cast<uint16_t>(e[0] | (e[1] << 8));
        uint32_t word;
        std::memcpy(&word, e + 4, 4);
        if (k == 0)
            first = id;
        uint8_t key[8];
        const int32_t wideId = id;
        std::memcpy(key, &owner, 4);
        std::memcpy(key + 4, &wideId, 4);
        TBDATA::CDBRow row;
        row.Open(kUiDb, "AchieveData", 0, key, 0);
        if (!row.IsValid())
        {
            row.Open(kUiDb, "AchieveData", 0, key, 1);
            if (!row.IsValid())
                continue;
            keptRows().push_back(xref<CDBRowInterface>(row.GetRowInterface()));
        }
        row.SetInt(1, wideId);
        row.SetInt(2, owner);
        row.SetInt(3, static_cast<int32_t>(word >> 1));
        row.SetBOOL(4, (word & 1) != 0);
    }
    return first;
}

size_t KeptAchieveRowCount()
{
    return keptRows().size();
}
