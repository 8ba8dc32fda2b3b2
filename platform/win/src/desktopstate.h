#pragma once
// The desktop back-end's own state, guarded by the layer lock like the rest.
#include <SDL.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codepage.h"
#include "windebug.h"
#include "windesktop.h"
#include "winstate.h"

namespace platform_win::detail
{
// What SDL shows for a top-level window, as last applied.
struct Shown
{
    SDL_Window* window = nullptr;
    Uint32 id = 0;
    std::string title; // UTF-8
    RECT client{};     // on the screen
    LONG style = 0;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool framesRead = false;
    // The shape as last applied, with the client size and frame it was cut to.
    std::shared_ptr<const Region> shape;
    SIZE shapeSize{};
    RECT shapeInsets{};
    bool shaped = false; // the desktop holds a shape for the window
    // The layer draws the client area (windraw.h); the drawing generation
    // last shown (0: never).
    bool layerDrawn = false;
    uint64_t drawn = 0;
};

struct Warp
{
    SDL_Window* window;
    int x;
    int y;
};

struct Desktop
{
    bool chosen = false;
    bool asked = false;
    bool active = false; // SDL is the back-end
    std::shared_ptr<ThreadQueue> driver;
    Uint32 wakeEvent = 0;
    std::atomic<bool> wakePending{false};
    std::map<HWND, Shown> shown;
    std::vector<SDL_Window*> doomed;         // freed on another thread
    std::optional<Warp> pendingWarp;         // asked on another thread
    std::optional<std::string> clipboardOut; // UTF-8, set on another thread
    HWND raised = nullptr;                   // the foreground last given to SDL
    std::string cursorName;
    bool cursorHidden = false;
    std::map<int, SDL_Cursor*> cursors;
    // Colour cursors made from animated cursors' pictures, by cursor handle
    // and picture; the picture on show (-1: none) and how long until the
    // animation's next step (UINT64_MAX: no animation on show).
    std::map<std::pair<HCURSOR, int>, SDL_Cursor*> colourCursors;
    int colourShown = -1;
    uint64_t cursorStepIn = UINT64_MAX;
    std::optional<RECT> clipApplied;
    SDL_Window* clipWindow = nullptr;
    TextEditingHook editing;
};

Desktop& desktop();
// The calling thread drives SDL.
bool onDriverLocked();
HWND windowOfSdlLocked(Uint32 id, Shown** shown);
void desktopSyncLocked();
// Gives the SDL window the layer window's shape when it changed
// (desktopshape.cpp).
void syncShapeLocked(const WindowRec& w, Shown& sh);
void readDesktopScreenLocked();
// Turns one SDL event into the layer's input and window actions; called on
// the driving thread without the lock.
void handleDesktopEvent(const SDL_Event& e);
} // namespace platform_win::detail
