#pragma once
// Decision logs: for each AI-driven NPC, one line per candidate of its last
// decision, keyed by the candidate's score, and the manager of all of them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "airefptr.h"
#include "mindcore_api.h"

struct MINDCORE_API LogInfo
{
    int32_t kind = 0;
    int32_t id = 0; // event id, or NPC id for kind 7
    float npcValue = 0;
    float eventValue = 0;
    float distance = 0;
    float angle = 0;
    float weight = 0;
    float score = 0;
    std::string text; // GBK, one line ending in '\n'; empty for a kind outside 0 to 7
};

class MINDCORE_API AINpcLog
{
public:
    int32_t npcId = -1;
    std::map<float, LogInfo> lines; // by score
    int32_t refCount = 0;

    // Longest text of a line, in bytes; a longer one is cut.
    static constexpr size_t kLineBytes = 255;

    AINpcLog() = default;
    explicit AINpcLog(int npcId);
    AINpcLog(const AINpcLog&) = delete;
    AINpcLog& operator=(const AINpcLog&) = delete;

    // Stores the line under score, replacing a line of exactly that score.
    bool AddLogInfo(int kind, int id, float npcValue, float eventValue, float distance, float angle,
                    float weight, float score);
    void ClearMap();
    // The line of the highest score; false when there is none.
    bool FindMaxNpcLog(LogInfo& out) const;
    // Appends the lines, lowest score first, to the file path (a system
    // name). A file that cannot be opened, or that would grow past the log
    // file limit, is left as it was; a failed write takes back what it added.
    void PrintfLogToDisk(const char* path) const;
    // The text of the lines, lowest score first.
    std::string FormatText() const;

    long addRef();
    long release(const char* file, unsigned line, const char* function);

    // The size a log file may reach through PrintfLogToDisk (bytes).
    static size_t GetLogFileLimit();
    static void SetLogFileLimit(size_t bytes);
};

class MINDCORE_API AILogManager
{
public:
    std::map<int, AIRefPtr<AINpcLog>> logs; // by npcId

    AILogManager() = default;
    AILogManager(const AILogManager&) = delete;
    AILogManager& operator=(const AILogManager&) = delete;

    // False for null or a log whose npcId is -1; replaces a log of the same id.
    bool AddNpcLog(AINpcLog* log);
    bool RemoveNpcLog(int npcId);
    AINpcLog* FindNpcLog(int npcId) const;
    void ClearNpcLog();
    // Appends every log, in ascending npcId, to one file: all of it or, on a
    // failure, nothing.
    void PrintfLogToDisk(const char* path) const;
};
