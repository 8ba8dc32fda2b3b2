#pragma once
// The OpenGL 3.3 core context of one device: the SDL2 GL context of its
// window, or a surfaceless EGL context when there is no native window. GL
// calls go straight to glvnd's libOpenGL, which dispatches to whichever
// context is current.
#include <functional>
#include <memory>
#include <string>

namespace d3d9_impl
{
class GLContext
{
public:
    virtual ~GLContext() = default;
    // Makes the context current on this thread (nothing when it is).
    virtual bool MakeCurrent() = 0;
    // The window's drawable size; false for a headless context.
    virtual bool WindowSize(int* width, int* height) = 0;
    // Shows the window's back buffer (default framebuffer 0).
    virtual void Swap() = 0;
    virtual void SetSwapInterval(int interval) = 0;
    // Draws into another window's default framebuffer with this context
    // (draw gets the window's drawable size), shows it and makes this
    // context current on its own again; false when this context cannot
    // draw there (a headless one).
    virtual bool ShowIn(void* sdlWindow, const std::function<void(int width, int height)>& draw) = 0;

    // sdlWindow: an SDL_Window made with SDL_WINDOW_OPENGL, or null for a
    // surfaceless context. Null with the reason in error when it cannot be
    // made.
    static std::unique_ptr<GLContext> Create(void* sdlWindow, std::string* error);
};
} // namespace d3d9_impl
