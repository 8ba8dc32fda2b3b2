/*
 * Puts its own hooks in place of the message box and the process exit, so code that would stop for
 * an answer or end the process runs on and leaves a record. The destructor puts the earlier hooks
 * back, so nested captures must end in reverse order.
 */
#pragma once
// Captures message boxes and process ends for the duration of a test.
#include <string>
#include <vector>

#include "winmsgbox.h"
#include "winprocess.h"

struct CapturedBox
{
    std::string text;
    std::string caption;
    UINT type;
};

class BoxAndExitCapture
{
public:
    explicit BoxAndExitCapture(int answer)
    {
        // Both hooks keep this object's address, so it must not be copied or moved while they are
        // installed.
        m_oldBox = platform_win::SetMessageBoxHook(
            [this, answer](const platform_win::MessageBoxCall& call)
            {
                boxes.push_back({std::string(call.text), std::string(call.caption), call.type});
                return answer;
            });
        m_oldExit = platform_win::SetExitProcessHook(
            [this](UINT code)
            {
                exits.push_back(code);
                return true; // the process goes on
            });
    }
    ~BoxAndExitCapture()
    {
        platform_win::SetMessageBoxHook(m_oldBox);
        platform_win::SetExitProcessHook(m_oldExit);
    }

    std::vector<CapturedBox> boxes;
    std::vector<UINT> exits;

private:
    platform_win::MessageBoxHook m_oldBox;
    platform_win::ExitProcessHook m_oldExit;
};
