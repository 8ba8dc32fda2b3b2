// The assertion hook.
#include "xassert.h"
#include "qfxdiskname.h"

#include <string>
#include <unistd.h>

#include "qfxformat.h"
#include "qfxmodule.h"
#include "windebug.h"
#include "winmsgbox.h"
#include "winprocess.h"

namespace
{
int assertMode()
{
    // The file is looked for once per process, on the first xassert call; creating or removing it
    // later changes nothing. Mode 1 shows a box, mode -1 only writes debug output.
    static const int mode = qfx::disk::Access("xassert.txt", F_OK) == 0 ? 1 : -1;
    return mode;
}

void stopInDebugger()
{
    if (IsDebuggerPresent())
        DebugBreak();
}
} // namespace

int xassert(bool condition, const char* expression, const char* file, int line)
{
    int mode = assertMode();
    // The mode is returned for a true condition too, so a passing call also tells the caller which
    // mode is active.
    if (condition)
        return mode;
    if (!expression)
        expression = "";
    if (!file)
        file = "";

    if (mode < 0)
    {
        std::string text = _qfxFormatStringA("xassert failed: %s, file %s, line %d\r\n", expression, file, line);
        OutputDebugStringA(text.c_str());
        stopInDebugger();
        return mode;
    }

    std::string text = _qfxFormatStringA("Assertion failed!\r\n\r\nProgram: %s\r\nFile: %s\r\nLine: %d\r\n\r\n"
                                         "Expression: %s",
                                         qfxGetProgramPath().c_str(), file, line, expression);
    // The third button, Ignore, is the default. It matches neither branch below, so execution
    // simply carries on after the assertion.
    int answer = MessageBoxA(nullptr, text.c_str(), "xassert",
                             MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3 | MB_TASKMODAL);
    if (answer == IDABORT)
        ExitProcess(platform_win::kFatalExitCode);
    else if (answer == IDRETRY)
        stopInDebugger();
    return mode;
}
