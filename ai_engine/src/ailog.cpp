// Decision logs: one line per scored candidate, and writing them out.
#include "ailog.h"

#include <atomic>
#include <cstdio>

#include "aienginetypes.h"
#include "logfile.h"

namespace
{
// The line formats by kind; they differ only in the drive's label.
const char* const kLineFormats[8] = {
    "[无聊] [事件ID=%d] [( %f + %f + ( %f=(%f,%f ) * %f = %f]\n",
    "[好奇] [事件ID=%d] [( %f + %f + ( %f=(%f,%f ) * %f = %f]\n",
    "[荣誉] [事件ID=%d] [( %f + %f + ( %f=(%f,%f ) * %f = %f]\n",
    "[安全] [事件ID=%d] [( %f + %f + ( %f=(%f,%f ) * %f = %f]\n",
    "[饥饿] [事件ID=%d] [( %f + %f + ( %f=(%f,%f ) * %f = %f]\n",
    "[口渴] [事件ID=%d] [( %f + %f + ( %f=(%f,%f ) * %f = %f]\n",
    "[虚弱] [事件ID=%d] [( %f + %f + ( %f=(%f,%f ) * %f = %f]\n",
    "[仇恨] [事件ID=%d] [( %f + %f + ( %f=(%f,%f ) * %f = %f]\n",
};

// Log files stop growing here; a debugging aid must not fill the disk.
std::atomic<size_t> g_logFileLimit{64u * 1024 * 1024};
} // namespace

AINpcLog::AINpcLog(int id) : npcId(id) {}

bool AINpcLog::AddLogInfo(int kind, int id, float npcValue, float eventValue, float distance, float angle,
                          float weight, float score)
{
    LogInfo info;
    info.kind = kind;
    info.id = id;
    info.npcValue = npcValue;
    info.eventValue = eventValue;
    info.distance = distance;
    info.angle = angle;
    info.weight = weight;
    info.score = score;
    if (kind >= 0 && kind <= 7)
    {
        // The printed distance term includes the facing angle; the score
        // beside it is the one that was computed.
        const float maxRange = AIEngConfig::Instance().maxRange;
        const double term = (maxRange - (distance + angle * distance)) * 0.05f;
        // A value of 1e38 prints 39 digits: cut what does not fit a line.
        char buf[kLineBytes + 1];
        const int n = std::snprintf(buf, sizeof buf, kLineFormats[kind], id, double(npcValue), double(eventValue),
                                    term, double(distance), double(angle), double(weight), double(score));
        // A cut line still ends its line, or the next would run on in the file.
        if (n > int(kLineBytes))
            buf[kLineBytes - 1] = '\n';
        info.text = buf;
    }
    lines[score] = std::move(info);
    return true;
}

void AINpcLog::ClearMap()
{
    lines.clear();
}

bool AINpcLog::FindMaxNpcLog(LogInfo& out) const
{
    if (lines.empty())
        return false;
    out = lines.rbegin()->second;
    return true;
}

std::string AINpcLog::FormatText() const
{
    std::string text;
    for (const auto& [score, info] : lines)
        text += info.text;
    return text;
}

void AINpcLog::PrintfLogToDisk(const char* path) const
{
    mindcore::AppendTextToFile(path, FormatText(), GetLogFileLimit());
}

long AINpcLog::addRef()
{
    return ++refCount;
}

long AINpcLog::release(const char*, unsigned, const char*)
{
    if (--refCount <= 0)
    {
        delete this;
        return 0;
    }
    return refCount;
}

size_t AINpcLog::GetLogFileLimit()
{
    return g_logFileLimit.load();
}

void AINpcLog::SetLogFileLimit(size_t bytes)
{
    g_logFileLimit.store(bytes);
}

bool AILogManager::AddNpcLog(AINpcLog* log)
{
    if (!log || log->npcId == -1)
        return false;
    logs[log->npcId] = log;
    return true;
}

bool AILogManager::RemoveNpcLog(int npcId)
{
    return logs.erase(npcId) > 0;
}

AINpcLog* AILogManager::FindNpcLog(int npcId) const
{
    auto it = logs.find(npcId);
    return it == logs.end() ? nullptr : it->second.get();
}

void AILogManager::ClearNpcLog()
{
    logs.clear();
}

void AILogManager::PrintfLogToDisk(const char* path) const
{
    std::string text;
    for (const auto& [id, log] : logs)
        if (log)
            text += log->FormatText();
    mindcore::AppendTextToFile(path, text, AINpcLog::GetLogFileLimit());
}
