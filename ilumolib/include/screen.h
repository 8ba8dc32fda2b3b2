#pragma once
// Screen: the root item of the runtime, the one Window that owns the main
// window. Screen::screen points at it while it exists.
#include "window.h"

class LUMO2_API Screen : public Window
{
    LUMO_SCRIPT_CLASS(Screen, "Screen", Window, Window)

public:
    Screen() = default;
    ~Screen() override;

    // The one screen; null before it is made and after teardown.
    static Screen* screen;
};
