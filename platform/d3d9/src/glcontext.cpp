// OpenGL contexts: SDL2 for a window, surfaceless EGL otherwise.
#include "glcontext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <mutex>

namespace d3d9_impl
{
namespace
{
// The context this layer last made current on the thread. EGL and SDL each
// remember only their own current context, so a device's context is made
// current again whenever another of ours was made current since.
thread_local const GLContext* t_current = nullptr;

// Creates OpenGL 3.3 core contexts, bound to an SDL window or without any surface through EGL, and
// hands them out behind GLContext. Each factory makes its new context current before returning it,
// so it is ready for use on the calling thread. MakeCurrent skips the switch only when both
// t_current and the library's own record agree that nothing has changed. A failed creation returns
// null and leaves the reason, with the EGL or SDL error, in the caller's string.
std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// The surfaceless display is initialised once and kept for the process:
// terminating it while another device still holds a context would pull the
// context from under it.
EGLDisplay SurfacelessDisplay(std::string* error)
{
    static std::mutex lock;
    static EGLDisplay display = EGL_NO_DISPLAY;
    // Held through initialisation, so two threads cannot both set up the display. A failure is not
    // remembered, and the next call tries again.
    std::lock_guard<std::mutex> guard(lock);
    if (display != EGL_NO_DISPLAY)
        return display;
    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY)
    {
        *error = "eglGetPlatformDisplay(surfaceless) failed, EGL error " + Hex(unsigned(eglGetError()));
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor))
    {
        *error = "eglInitialize failed, EGL error " + Hex(unsigned(eglGetError()));
        return EGL_NO_DISPLAY;
    }
    display = d;
    return display;
}

// Owns the context but not the display, which is shared. With no surface there is no default
// framebuffer to show, so the window operations do nothing or return false.
class EGLHeadless final : public GLContext
{
public:
    EGLHeadless(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~EGLHeadless() override
    {
        // Otherwise a later context allocated at the same address could be taken for the current
        // one.
        if (t_current == this)
            t_current = nullptr;
        // EGL puts off destroying a context that is still current, so it is unbound first.
        if (eglGetCurrentContext() == m_context)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    bool MakeCurrent() override
    {
        // EGL does not notice an SDL context made current since, which t_current does; the EGL
        // query catches a change made outside this layer.
        if (t_current == this && eglGetCurrentContext() == m_context)
            return true;
        if (eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) != EGL_TRUE)
            return false;
        t_current = this;
        return true;
    }
    bool WindowSize(int*, int*) override { return false; }
    void Swap() override {}
    void SetSwapInterval(int) override {}
    bool ShowIn(void*, const std::function<void(int, int)>&) override { return false; }

private:
    EGLDisplay m_display;
    EGLContext m_context;
};

// Owns the context but only borrows the window, which must outlive it because the destructor may
// still use it.
class SDLWindowContext final : public GLContext
{
public:
    SDLWindowContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    ~SDLWindowContext() override
    {
        if (t_current == this)
            t_current = nullptr;
        if (SDL_GL_GetCurrentContext() == m_context)
            SDL_GL_MakeCurrent(m_window, nullptr);
        SDL_GL_DeleteContext(m_context);
    }
    bool MakeCurrent() override
    {
        // The window is compared too, since ShowIn binds this same context to another window.
        if (t_current == this && SDL_GL_GetCurrentContext() == m_context &&
            SDL_GL_GetCurrentWindow() == m_window)
            return true;
        if (SDL_GL_MakeCurrent(m_window, m_context) != 0)
            return false;
        t_current = this;
        return true;
    }
    bool WindowSize(int* width, int* height) override
    {
        // The size is in pixels, which can differ from the window's size on a high-density
        // display.
        SDL_GL_GetDrawableSize(m_window, width, height);
        return true;
    }
    void Swap() override { SDL_GL_SwapWindow(m_window); }
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    bool ShowIn(void* sdlWindow, const std::function<void(int, int)>& draw) override
    {
        SDL_Window* other = static_cast<SDL_Window*>(sdlWindow);
        if (SDL_GL_MakeCurrent(other, m_context) != 0)
        {
            // Goes back to the device's own window, so a failed switch does not leave the thread
            // without its context.
            MakeCurrent();
            return false;
        }
        // The context is now on the other window, so the record is cleared and the closing
        // MakeCurrent really switches back.
        t_current = nullptr;
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(other, &width, &height);
        draw(width, height);
        SDL_GL_SwapWindow(other);
        // False here means the own window could not be bound again, although the picture has
        // already been shown.
        return MakeCurrent();
    }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

std::unique_ptr<GLContext> CreateHeadless(std::string* error)
{
    EGLDisplay display = SurfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    // EGL creates OpenGL ES contexts by default. The choice is kept per thread, so it is made on
    // each creation, before eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        *error = "eglBindAPI(OpenGL) failed, EGL error " + Hex(unsigned(eglGetError()));
        return nullptr;
    }
    // Without the surface type of 0, EGL would ask for configurations that support windows, which
    // a surfaceless display need not have.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    // The call can succeed with no match, so the count is checked as well; the message then shows
    // 0x3000, which is EGL_SUCCESS.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &found) || found < 1)
    {
        *error = "eglChooseConfig found no OpenGL configuration, EGL error " + Hex(unsigned(eglGetError()));
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
    {
        *error = "eglCreateContext(OpenGL 3.3 core) failed, EGL error " + Hex(unsigned(eglGetError()));
        return nullptr;
    }
    // The object owns the context from here on, so the failure return below destroys it.
    auto made = std::make_unique<EGLHeadless>(display, context);
    if (!made->MakeCurrent())
    {
        *error = "eglMakeCurrent(surfaceless) failed, EGL error " + Hex(unsigned(eglGetError()));
        return nullptr;
    }
    return made;
}

std::unique_ptr<GLContext> CreateForWindow(SDL_Window* window, std::string* error)
{
    // SDL keeps these attributes globally and reads them when a context is created, so they are
    // set before each creation.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
    {
        *error = std::string("SDL_GL_CreateContext(OpenGL 3.3 core) failed: ") + SDL_GetError();
        return nullptr;
    }
    auto made = std::make_unique<SDLWindowContext>(window, context);
    if (!made->MakeCurrent())
    {
        *error = std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError();
        return nullptr;
    }
    return made;
}
} // namespace

std::unique_ptr<GLContext> GLContext::Create(void* sdlWindow, std::string* error)
{
    // A null window selects the headless path. The error string is required, as the failure paths
    // write to it without a check.
    if (sdlWindow)
        return CreateForWindow(static_cast<SDL_Window*>(sdlWindow), error);
    return CreateHeadless(error);
}
} // namespace d3d9_impl
