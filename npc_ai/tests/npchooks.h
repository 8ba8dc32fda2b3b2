/*
 * Constructing the object puts in two hooks that append message boxes and log lines to its public
 * vectors, and destroying it hands the earlier hooks back. Boxes are answered IDOK at once, so the
 * code under test runs on. The hooks hold the object's address, which is why it cannot be copied.
 */
#pragma once
// What a test of the NPC AI's data side sees: the note boxes shown and the
// common log's lines, caught for the test's lifetime.
#include <string>
#include <vector>

#include "kitlog.h"
#include "winmsgbox.h"

class NpcHooks
{
public:
    NpcHooks()
    {
        m_oldBox = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                boxes.emplace_back(call.text);
                captions.emplace_back(call.caption);
                types.push_back(call.type);
                return IDOK;
            });
        m_oldLog = SetKitLogHook([this](std::string_view line) { logs.emplace_back(line); });
    }
    ~NpcHooks()
    {
        platform_win::SetMessageBoxHook(m_oldBox);
        SetKitLogHook(m_oldLog);
    }
    NpcHooks(const NpcHooks&) = delete;
    NpcHooks& operator=(const NpcHooks&) = delete;

    void Reset()
    {
        boxes.clear();
        captions.clear();
        types.clear();
        logs.clear();
    }
    bool Logged(const std::string& part) const
    {
        for (const std::string& line : logs)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Entries at the same index in boxes, captions and types belong to one message box.
    std::vector<std::string> boxes;
    std::vector<std::string> captions;
    std::vector<unsigned> types;
    std::vector<std::string> logs;

private:
    platform_win::MessageBoxHook m_oldBox;
    KitLogHook m_oldLog;
};
