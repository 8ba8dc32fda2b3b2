// The sample game's title page, one frame at a time: the runtime drawing it
// against the same frame's draws replayed through plain OpenGL.
//
// The runtime runs as gamerun runs it (the launcher and the test game server
// on the built game's folder, headless, the OpenGL device on surfaceless
// EGL, the fake clock), on this program's main thread. Once the page has
// settled, the runtime's wait between frames holds it while the benchmark
// (on a thread of its own) asks for one frame at a time: the runtime's
// screen told to draw the whole page again rather than find it unchanged,
// then the frame timed on the runtime's thread from leaving its wait to its
// present finished (glFinish right after the device's present blit).
//
// The peer: one frame's draws are recorded as the OpenGL device hands them
// to OpenGL (this program interposes glDrawArrays, glClear and
// glBlitFramebuffer; the device is not touched): per draw the vertices, the
// attribute layout, the bound texture and sampler, the blend, depth and cull
// states, the program and its uniform values; then the programs' sources,
// the textures' pixels, the clear and the framebuffer's depth-stencil
// buffer. The replay runs on a context of its own on the same EGL display,
// with its own framebuffer, textures, programs and vertex buffer: clear, one
// buffer upload and draw per recorded draw, the blit to a presented image,
// glFinish. Before timing, the replayed image must equal the runtime's
// presented frame pixel for pixel; a mismatch fails the run.
//
// BM_TitleFrame reports runtime_ns, gl_ns and runtime_over_gl (below 1, the
// runtime is faster), runtime_wall_ns (the runtime's frame timed from the
// benchmark's thread, the hand-over between the threads included) and the
// runtime's frame split: rt_update_ns (leaving the wait to the first draw:
// the frame's update, layout, painting, batching and texture uploads),
// rt_submit_ns (the draws handed to OpenGL, to the present) and
// rt_raster_ns (the present to the frame finished: the rasteriser).
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "d3d9layer.h"
#include "gatehouse.h"
#include "traceoutput.h"
#include "testserver.h"
#include "winapi.h"
#include "winheadless.h"
#include "winwindow.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

namespace
{
// ---- what one frame hands OpenGL ----

constexpr GLuint kAttributes = 16; // every slot a device may feed

struct Attribute
{
    GLint enabled = 0;
    GLint size = 0;
    GLint type = 0;
    GLint normalized = 0;
    GLint stride = 0;
    uintptr_t offset = 0;
    float current[4] = {};
};

struct Uniform
{
    std::string name;
    GLenum type = 0;
    float f[16] = {};
    GLint i[4] = {};
};

struct Draw
{
    GLenum mode = 0;
    GLint first = 0;
    GLsizei count = 0;
    GLuint program = 0;
    GLuint texture = 0;
    GLuint sampler = 0; // the sampler object on unit 0, if the device binds one
    GLint blend = 0;
    GLint src = 0, dst = 0, srcAlpha = 0, dstAlpha = 0, equation = 0, equationAlpha = 0;
    GLboolean colourMask[4] = {};
    GLint depthTest = 0, depthFunc = 0, cull = 0, cullFace = 0, frontFace = 0;
    GLboolean depthMask = 0;
    std::vector<uint8_t> vertices;
    Attribute attributes[kAttributes];
    std::vector<Uniform> uniforms;
};

struct TextureCopy
{
    GLint width = 0, height = 0;
    GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    std::vector<uint8_t> bgra;
};

struct SamplerCopy
{
    GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
};

struct Recording
{
    int width = 0, height = 0;
    float clear[4] = {};
    // The clear that starts a frame (the device clears after each present)
    // and whether the device's framebuffer has a depth-stencil buffer.
    GLbitfield clearBits = GL_COLOR_BUFFER_BIT;
    float clearDepth = 1.0f;
    GLint clearStencil = 0;
    bool depthStencil = false;
    std::vector<Draw> draws;
    std::map<GLuint, std::pair<std::string, std::string>> programs; // vertex, fragment source
    std::map<GLuint, TextureCopy> textures;
    std::map<GLuint, SamplerCopy> samplers;
    std::vector<uint8_t> pixels; // the presented frame, BGRA, top row first
};

using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
DrawArraysFn realDrawArrays()
{
    static DrawArraysFn fn = reinterpret_cast<DrawArraysFn>(dlsym(RTLD_NEXT, "glDrawArrays"));
    return fn;
}

using BlitFn = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
BlitFn realBlit()
{
    static BlitFn fn = reinterpret_cast<BlitFn>(dlsym(RTLD_NEXT, "glBlitFramebuffer"));
    return fn;
}

uint64_t g_presents = 0; // the device's presents so far (its main thread)
// Within an asked frame (main thread): when its first draw and its present
// came.
bool g_inFrame = false;
std::chrono::steady_clock::time_point g_firstDraw, g_presented, g_finished;

bool g_recording = false; // on the runtime's main thread only
Recording g_recorded;

std::vector<Uniform> uniformsOf(GLuint program)
{
    std::vector<Uniform> out;
    GLint n = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &n);
    for (GLint u = 0; u < n; ++u)
    {
        char name[256];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(u), sizeof name, nullptr, &size, &type, name);
        std::string base = name;
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0)
            base.resize(base.size() - 3);
        for (GLint e = 0; e < size; ++e)
        {
            Uniform v;
            v.name = size > 1 ? base + "[" + std::to_string(e) + "]" : base;
            v.type = type;
            const GLint where = glGetUniformLocation(program, v.name.c_str());
            if (where < 0)
                continue;
            switch (type)
            {
            case GL_FLOAT:
            case GL_FLOAT_VEC2:
            case GL_FLOAT_VEC3:
            case GL_FLOAT_VEC4:
            case GL_FLOAT_MAT4:
                glGetUniformfv(program, where, v.f);
                break;
            default:
                glGetUniformiv(program, where, v.i);
                break;
            }
            out.push_back(std::move(v));
        }
    }
    return out;
}

void recordProgram(GLuint program)
{
    if (g_recorded.programs.count(program))
        return;
    GLuint shaders[4] = {};
    GLsizei n = 0;
    glGetAttachedShaders(program, 4, &n, shaders);
    std::pair<std::string, std::string> sources;
    for (GLsizei s = 0; s < n; ++s)
    {
        GLint type = 0, length = 0;
        glGetShaderiv(shaders[s], GL_SHADER_TYPE, &type);
        glGetShaderiv(shaders[s], GL_SHADER_SOURCE_LENGTH, &length);
        std::string text(size_t(std::max(length, 1)), '\0');
        glGetShaderSource(shaders[s], GLsizei(text.size()), nullptr, text.data());
        text.resize(std::strlen(text.c_str()));
        (type == GL_VERTEX_SHADER ? sources.first : sources.second) = text;
    }
    g_recorded.programs[program] = sources;
}

void recordDraw(GLenum mode, GLint first, GLsizei count)
{
    Draw d;
    d.mode = mode;
    d.first = first;
    d.count = count;
    GLint value = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    d.program = GLuint(value);
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    d.texture = GLuint(value);
    glGetIntegerv(GL_SAMPLER_BINDING, &value);
    d.sampler = GLuint(value);
    glActiveTexture(GLenum(unit));
    d.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &d.src);
    glGetIntegerv(GL_BLEND_DST_RGB, &d.dst);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &d.srcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &d.dstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &d.equation);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &d.equationAlpha);
    glGetBooleanv(GL_COLOR_WRITEMASK, d.colourMask);
    d.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_DEPTH_FUNC, &d.depthFunc);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &d.depthMask);
    d.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_CULL_FACE_MODE, &d.cullFace);
    glGetIntegerv(GL_FRONT_FACE, &d.frontFace);
    GLint buffer = 0, bytes = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    d.vertices.resize(size_t(bytes));
    if (buffer && bytes > 0)
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes, d.vertices.data());
    for (GLuint a = 0; a < kAttributes; ++a)
    {
        Attribute& at = d.attributes[a];
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &at.enabled);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_SIZE, &at.size);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_TYPE, &at.type);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &at.normalized);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &at.stride);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(a, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        at.offset = reinterpret_cast<uintptr_t>(pointer);
        glGetVertexAttribfv(a, GL_CURRENT_VERTEX_ATTRIB, at.current);
    }
    d.uniforms = uniformsOf(d.program);
    recordProgram(d.program);
    if (d.texture && !g_recorded.textures.count(d.texture))
        g_recorded.textures[d.texture] = TextureCopy{};
    if (d.sampler && !g_recorded.samplers.count(d.sampler))
    {
        SamplerCopy& c = g_recorded.samplers[d.sampler];
        glGetSamplerParameteriv(d.sampler, GL_TEXTURE_MIN_FILTER, &c.minFilter);
        glGetSamplerParameteriv(d.sampler, GL_TEXTURE_MAG_FILTER, &c.magFilter);
        glGetSamplerParameteriv(d.sampler, GL_TEXTURE_WRAP_S, &c.wrapS);
        glGetSamplerParameteriv(d.sampler, GL_TEXTURE_WRAP_T, &c.wrapT);
    }
    g_recorded.draws.push_back(std::move(d));
}

// The textures' pixels as they stand at the end of the frame.
void recordTextures()
{
    GLint unit = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (auto& [name, copy] : g_recorded.textures)
    {
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &copy.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &copy.height);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &copy.minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &copy.magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &copy.wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &copy.wrapT);
        copy.bgra.resize(size_t(copy.width) * size_t(copy.height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, copy.bgra.data());
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glActiveTexture(GLenum(unit));
}
} // namespace

// The device's draws come here first (this program exports the symbol).
extern "C" __attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    if (g_inFrame && g_firstDraw == std::chrono::steady_clock::time_point())
        g_firstDraw = std::chrono::steady_clock::now();
    if (g_recording)
        recordDraw(mode, first, count);
    realDrawArrays()(mode, first, count);
}

// The device's clears, as the frame after the recorded one begins.
extern "C" __attribute__((visibility("default"))) void glClear(GLbitfield mask)
{
    using ClearFn = void (*)(GLbitfield);
    static ClearFn real = reinterpret_cast<ClearFn>(dlsym(RTLD_NEXT, "glClear"));
    if (g_recording)
        g_recorded.clearBits = mask;
    real(mask);
}

// Headless, the device's Present is its one blit (the back buffer to the
// presented image): a frame presented.
extern "C" __attribute__((visibility("default"))) void glBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1,
                                                                         GLint srcY1, GLint dstX0, GLint dstY0,
                                                                         GLint dstX1, GLint dstY1, GLbitfield mask,
                                                                         GLenum filter)
{
    ++g_presents;
    if (g_inFrame)
        g_presented = std::chrono::steady_clock::now();
    realBlit()(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
    if (g_inFrame)
    {
        // Drawn to its end here, before the device clears for the next frame:
        // a wait after that clear would make the rasteriser run it alone
        // rather than fold it into the next frame's drawing, as it does when
        // nothing waits.
        glFinish();
        g_finished = std::chrono::steady_clock::now();
    }
}

namespace
{
// ---- the runtime, held between frames ----

enum class Ask
{
    None,
    Frame,
    Record,
    Quit
};

std::mutex g_lock;
std::condition_variable g_wake;
Ask g_ask = Ask::None;
bool g_ready = false;        // the title page has settled; the runtime waits for asks
bool g_frameDone = false;    // the asked frame was presented and the runtime waits again
uint64_t g_presentsAsked = 0; // presents when the current ask began
std::thread::id g_mainThread;
int g_exitCode = 0;
int g_standardOutput = 1; // as the program was started
// The last asked frame on the runtime's own thread: from leaving its wait to
// the frame presented and finished.
std::chrono::steady_clock::time_point g_released;
double g_frameNs = 0;
// Summed over asked frames: from leaving the wait to the first draw (update,
// layout, painting, batching, texture uploads), from there to the present
// (the draws handed to OpenGL), and from the present to the frame finished
// (the rasteriser).
double g_split[3] = {};
constexpr uint64_t kSettlePresents = 60;

// The whole page drawn again on the next frame rather than found unchanged:
// the runtime's screen is told it was uncovered, as the desktop tells it
// (through the runtime's exported window procedure; the launcher's frame
// window keeps its own paint messages).
void invalidateAll()
{
    using WindowProc = int32_t (*)(UINT, WPARAM, LPARAM);
    static WindowProc proc = []
    {
        void* runtime = dlopen("liblumo2.so", RTLD_NOW | RTLD_NOLOAD);
        return runtime ? reinterpret_cast<WindowProc>(dlsym(runtime, "LUMO_SCREENWNDPRC")) : nullptr;
    }();
    if (proc)
        proc(WM_PAINT, 0, 0);
}

void onPresent(UINT width, UINT height, const std::vector<uint8_t>& pixels)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_mainThread = std::this_thread::get_id();
    }
    if (g_recording)
    {
        recordTextures();
        g_recorded.width = int(width);
        g_recorded.height = int(height);
        g_recorded.pixels = pixels;
    }
}

// Between the runtime's frames, on its main thread.
void onIdle()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (std::this_thread::get_id() != g_mainThread)
            return;
    }
    std::unique_lock<std::mutex> hold(g_lock);
    if (!g_ready)
    {
        if (g_presents < kSettlePresents)
        {
            invalidateAll();
            return;
        }
        g_ready = true;
        g_wake.notify_all();
    }
    if (g_ask != Ask::None && g_presents > g_presentsAsked)
    {
        const auto end = std::chrono::steady_clock::now();
        auto ns = [](auto d) { return std::chrono::duration<double, std::nano>(d).count(); };
        g_inFrame = false;
        if (g_recording)
        {
            g_recording = false;
            GLint type = GL_NONE;
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
            g_recorded.depthStencil = type != GL_NONE;
            glGetFloatv(GL_DEPTH_CLEAR_VALUE, &g_recorded.clearDepth);
            glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &g_recorded.clearStencil);
        }
        g_frameNs = ns(end - g_released);
        const auto firstDraw = g_firstDraw == std::chrono::steady_clock::time_point() ? g_presented : g_firstDraw;
        g_split[0] += ns(firstDraw - g_released);
        g_split[1] += ns(g_presented - firstDraw);
        g_split[2] += ns(g_finished - g_presented);
        g_ask = Ask::None;
        g_frameDone = true;
        g_wake.notify_all();
    }
    if (g_ask != Ask::None)
        return; // the asked frame is not presented yet
    g_wake.wait(hold, [] { return g_ask != Ask::None; });
    if (g_ask == Ask::Quit)
    {
        std::fflush(stdout);
        game::stopTestServer();
        std::_Exit(g_exitCode);
    }
    g_presentsAsked = g_presents;
    if (g_ask == Ask::Record)
    {
        // The back buffer is cleared for the coming frame already: its clear
        // colour is the one in force.
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        std::memcpy(g_recorded.clear, clear, sizeof clear);
        g_recording = true;
    }
    invalidateAll();
    g_firstDraw = g_presented = std::chrono::steady_clock::time_point();
    g_inFrame = true;
    g_released = std::chrono::steady_clock::now();
}

// From the benchmark's thread: one frame of the runtime, to its present.
double runtimeFrame(Ask ask = Ask::Frame)
{
    std::unique_lock<std::mutex> hold(g_lock);
    g_frameDone = false;
    g_ask = ask;
    g_wake.notify_all();
    g_wake.wait(hold, [] { return g_frameDone; });
    return g_frameNs;
}

void quitRuntime(int code)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_exitCode = code;
    g_ask = Ask::Quit;
    g_wake.notify_all();
}

// ---- the peer: the recorded frame through plain OpenGL ----

class Replay
{
public:
    bool Start(const Recording& r, std::string* error)
    {
        m_r = &r;
        m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, &major, &minor) ||
            !eglBindAPI(EGL_OPENGL_API))
            return fail(error, "no surfaceless EGL display");
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (m_context == EGL_NO_CONTEXT ||
            !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            return fail(error, "no OpenGL 3.3 context of our own");
        for (const auto& [name, sources] : r.programs)
        {
            const GLuint p = link(sources.first, sources.second, error);
            if (!p)
                return false;
            m_programs[name] = p;
        }
        for (const auto& [name, t] : r.textures)
        {
            GLuint own = 0;
            glGenTextures(1, &own);
            glBindTexture(GL_TEXTURE_2D, own);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         t.bgra.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.minFilter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.magFilter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t.wrapS);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t.wrapT);
            m_textures[name] = own;
        }
        for (const auto& [name, c] : r.samplers)
        {
            GLuint own = 0;
            glGenSamplers(1, &own);
            glSamplerParameteri(own, GL_TEXTURE_MIN_FILTER, c.minFilter);
            glSamplerParameteri(own, GL_TEXTURE_MAG_FILTER, c.magFilter);
            glSamplerParameteri(own, GL_TEXTURE_WRAP_S, c.wrapS);
            glSamplerParameteri(own, GL_TEXTURE_WRAP_T, c.wrapT);
            m_samplers[name] = own;
        }
        // Uniform locations in our programs, by name, per draw.
        for (const Draw& d : r.draws)
        {
            std::vector<GLint> where;
            for (const Uniform& u : d.uniforms)
                where.push_back(glGetUniformLocation(m_programs[d.program], u.name.c_str()));
            m_locations.push_back(std::move(where));
        }
        auto target = [&](GLuint* colour, GLuint* framebuffer)
        {
            glGenTextures(1, colour);
            glBindTexture(GL_TEXTURE_2D, *colour);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r.width, r.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            glGenFramebuffers(1, framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *colour, 0);
        };
        target(&m_presentedColour, &m_presented);
        target(&m_colour, &m_framebuffer);
        if (r.depthStencil)
        {
            glGenRenderbuffers(1, &m_depth);
            glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, r.width, r.height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenVertexArrays(1, &m_vertexArray);
        glBindVertexArray(m_vertexArray);
        glGenBuffers(1, &m_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        m_rows.resize(size_t(r.width) * size_t(r.height) * 4);
        if (glGetError() != GL_NO_ERROR)
            return fail(error, "an OpenGL error setting up the replay");
        return true;
    }

    // One frame: clear, the draws, the blit to the presented image and its
    // read-back.
    void Frame()
    {
        const Recording& r = *m_r;
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, r.width, r.height);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(r.clear[0], r.clear[1], r.clear[2], r.clear[3]);
        glDepthMask(GL_TRUE);
        glClearDepth(r.clearDepth);
        glClearStencil(r.clearStencil);
        glClear(r.clearBits & (r.depthStencil ? ~GLbitfield(0) : GLbitfield(GL_COLOR_BUFFER_BIT)));
        const Draw* last = nullptr;
        for (size_t k = 0; k < r.draws.size(); ++k)
        {
            const Draw& d = r.draws[k];
            if (!last || d.blend != last->blend)
                d.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            if (!last || d.src != last->src || d.dst != last->dst || d.srcAlpha != last->srcAlpha ||
                d.dstAlpha != last->dstAlpha)
                glBlendFuncSeparate(GLenum(d.src), GLenum(d.dst), GLenum(d.srcAlpha), GLenum(d.dstAlpha));
            if (!last || d.equation != last->equation || d.equationAlpha != last->equationAlpha)
                glBlendEquationSeparate(GLenum(d.equation), GLenum(d.equationAlpha));
            if (!last || std::memcmp(d.colourMask, last->colourMask, sizeof d.colourMask) != 0)
                glColorMask(d.colourMask[0], d.colourMask[1], d.colourMask[2], d.colourMask[3]);
            if (!last || d.depthTest != last->depthTest)
                d.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
            if (!last || d.depthFunc != last->depthFunc)
                glDepthFunc(GLenum(d.depthFunc));
            if (!last || d.depthMask != last->depthMask)
                glDepthMask(d.depthMask);
            if (!last || d.cull != last->cull)
                d.cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
            if (!last || d.cullFace != last->cullFace || d.frontFace != last->frontFace)
            {
                glCullFace(GLenum(d.cullFace));
                glFrontFace(GLenum(d.frontFace));
            }
            if (!last || d.program != last->program)
                glUseProgram(m_programs[d.program]);
            if (!last || d.texture != last->texture)
                glBindTexture(GL_TEXTURE_2D, d.texture ? m_textures[d.texture] : 0);
            if (!last || d.sampler != last->sampler)
                glBindSampler(0, d.sampler ? m_samplers[d.sampler] : 0);
            for (size_t u = 0; u < d.uniforms.size(); ++u)
                if (!last || d.program != last->program || u >= last->uniforms.size() ||
                    !same(d.uniforms[u], last->uniforms[u]))
                    setUniform(m_locations[k][u], d.uniforms[u]);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.vertices.size()), d.vertices.data(), GL_STREAM_DRAW);
            for (GLuint a = 0; a < kAttributes; ++a)
            {
                const Attribute& at = d.attributes[a];
                if (at.enabled)
                {
                    glEnableVertexAttribArray(a);
                    glVertexAttribPointer(a, at.size, GLenum(at.type), at.normalized ? GL_TRUE : GL_FALSE, at.stride,
                                          reinterpret_cast<const void*>(at.offset));
                }
                else if (!last || last->attributes[a].enabled ||
                         std::memcmp(at.current, last->attributes[a].current, sizeof at.current) != 0)
                {
                    glDisableVertexAttribArray(a);
                    glVertexAttrib4fv(a, at.current);
                }
            }
            realDrawArrays()(d.mode, d.first, d.count);
            last = &d;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_presented);
        realBlit()(0, 0, r.width, r.height, 0, 0, r.width, r.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFinish();
    }

    // The last frame's presented image, top row first.
    std::vector<uint8_t> Image()
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presented);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_r->width, m_r->height, GL_BGRA, GL_UNSIGNED_BYTE, m_rows.data());
        const size_t row = size_t(m_r->width) * 4;
        std::vector<uint8_t> out(m_rows.size());
        for (int y = 0; y < m_r->height; ++y)
            std::memcpy(out.data() + size_t(y) * row, m_rows.data() + size_t(m_r->height - 1 - y) * row, row);
        return out;
    }

private:
    static bool fail(std::string* error, const char* what)
    {
        *error = what;
        return false;
    }

    static bool same(const Uniform& a, const Uniform& b)
    {
        return a.type == b.type && std::memcmp(a.f, b.f, sizeof a.f) == 0 && std::memcmp(a.i, b.i, sizeof a.i) == 0;
    }

    static void setUniform(GLint where, const Uniform& u)
    {
        if (where < 0)
            return;
        switch (u.type)
        {
        case GL_FLOAT:
            glUniform1fv(where, 1, u.f);
            break;
        case GL_FLOAT_VEC2:
            glUniform2fv(where, 1, u.f);
            break;
        case GL_FLOAT_VEC3:
            glUniform3fv(where, 1, u.f);
            break;
        case GL_FLOAT_VEC4:
            glUniform4fv(where, 1, u.f);
            break;
        case GL_FLOAT_MAT4:
            glUniformMatrix4fv(where, 1, GL_FALSE, u.f);
            break;
        case GL_INT_VEC2:
        case GL_BOOL_VEC2:
            glUniform2iv(where, 1, u.i);
            break;
        case GL_INT_VEC4:
        case GL_BOOL_VEC4:
            glUniform4iv(where, 1, u.i);
            break;
        default: // int, bool, samplers
            glUniform1iv(where, 1, u.i);
            break;
        }
    }

    static GLuint compile(GLenum kind, const std::string& text, std::string* error)
    {
        const GLuint s = glCreateShader(kind);
        const char* source = text.c_str();
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok)
        {
            char log[1024] = {};
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            *error = std::string("a recorded shader does not compile: ") + log;
            glDeleteShader(s);
            return 0;
        }
        return s;
    }

    static GLuint link(const std::string& vertex, const std::string& fragment, std::string* error)
    {
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex, error);
        const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragment, error) : 0;
        if (!fs)
            return 0;
        const GLuint p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        glLinkProgram(p);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok)
        {
            *error = "a recorded program does not link";
            return 0;
        }
        return p;
    }

    const Recording* m_r = nullptr;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    std::map<GLuint, GLuint> m_programs; // recorded name -> ours
    std::map<GLuint, GLuint> m_textures;
    std::map<GLuint, GLuint> m_samplers;
    std::vector<std::vector<GLint>> m_locations;
    GLuint m_colour = 0, m_framebuffer = 0, m_presentedColour = 0, m_presented = 0;
    GLuint m_vertexArray = 0, m_buffer = 0, m_depth = 0;
    std::vector<uint8_t> m_rows;
};

Replay g_replay;

// Each iteration one frame of each. The runtime's frame is timed on its own
// thread (runtime_ns), without the hand-over between this thread and it;
// runtime_wall_ns is the same frame timed from here, hand-over included (on
// a loaded machine the threads' wake-ups show there).
void BM_TitleFrame(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    double runtimeNs = 0, wallNs = 0, glNs = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_split[0] = g_split[1] = g_split[2] = 0;
    }
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        runtimeNs += runtimeFrame();
        const auto t1 = Clock::now();
        g_replay.Frame();
        const auto t2 = Clock::now();
        wallNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        glNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["runtime_ns"] = runtimeNs / n;
    state.counters["runtime_wall_ns"] = wallNs / n;
    state.counters["gl_ns"] = glNs / n;
    state.counters["runtime_over_gl"] = glNs > 0 ? runtimeNs / glNs : 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        state.counters["rt_update_ns"] = g_split[0] / n;
        state.counters["rt_submit_ns"] = g_split[1] / n;
        state.counters["rt_raster_ns"] = g_split[2] / n;
    }
    state.counters["draws"] = double(g_recorded.draws.size());
    double vertices = 0;
    for (const Draw& d : g_recorded.draws)
        vertices += double(d.count);
    state.counters["vertices"] = vertices;
}

// Counts the pixels that differ; reports the first.
size_t comparePixels(const std::vector<uint8_t>& runtime, const std::vector<uint8_t>& replayed, int width)
{
    size_t differ = 0;
    for (size_t p = 0; p + 3 < runtime.size() && p + 3 < replayed.size(); p += 4)
        if (std::memcmp(&runtime[p], &replayed[p], 3) != 0)
        {
            if (differ++ == 0)
                std::fprintf(stderr, "titleframe: first differing pixel (%d,%d): runtime %02X%02X%02X, replay %02X%02X%02X\n",
                            int(p / 4 % size_t(width)), int(p / 4 / size_t(width)), runtime[p + 2], runtime[p + 1],
                            runtime[p], replayed[p + 2], replayed[p + 1], replayed[p]);
        }
    return differ + (runtime.size() == replayed.size() ? 0 : 1);
}

// The benchmark's thread: waits for the page, records a frame, checks the
// replay's pixels, then times both.
void benchmarkThread(int argc, char** argv)
{
    {
        std::unique_lock<std::mutex> hold(g_lock);
        g_wake.wait(hold, [] { return g_ready; });
    }
    runtimeFrame(Ask::Record);
    std::fprintf(stderr, "titleframe: recorded %zu draws, %zu textures, %zu programs, %dx%d, clear bits %#x%s\n",
                 g_recorded.draws.size(), g_recorded.textures.size(), g_recorded.programs.size(), g_recorded.width,
                 g_recorded.height, unsigned(g_recorded.clearBits), g_recorded.depthStencil ? ", depth-stencil" : "");
    std::string error;
    if (g_recorded.draws.empty() || !g_replay.Start(g_recorded, &error))
    {
        std::fprintf(stderr, "titleframe: FAIL %s\n", error.empty() ? "no draws recorded" : error.c_str());
        quitRuntime(1);
        return;
    }
    g_replay.Frame();
    const size_t differ = comparePixels(g_recorded.pixels, g_replay.Image(), g_recorded.width);
    if (differ)
    {
        std::fprintf(stderr, "titleframe: FAIL the replay differs from the runtime's frame in %zu pixels\n", differ);
        quitRuntime(1);
        return;
    }
    std::fprintf(stderr, "titleframe: the replay draws the runtime's frame pixel for pixel\n");
    // Timed without the probe's read-back (a copy of the frame for tests,
    // not the runtime's work): each side's frame ends at glFinish.
    platform_d3d9::SetPresentProbe({});
    std::fflush(stdout);
    // Registered here, once the frame is known to replay.
    benchmark::RegisterBenchmark("BM_TitleFrame", BM_TitleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    // The runtime sends standard output to its trace file: the results go
    // to the standard output this program was started with.
    std::ofstream out("/dev/fd/" + std::to_string(g_standardOutput));
    benchmark::ConsoleReporter console;
    console.SetOutputStream(&out);
    console.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&console);
    out.flush();
    benchmark::Shutdown();
    quitRuntime(0);
}
} // namespace

int main(int argc, char** argv)
{
    // Mesa's software rasteriser, as in CI, unless the caller chose otherwise.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const char* game = std::getenv("ORVANE_GAME_DIR");
    if (chdir(game ? game : TITLEFRAME_GAME_DIR) != 0)
    {
        std::fprintf(stderr, "titleframe: no game folder (ORVANE_GAME_DIR)\n");
        return 1;
    }
    g_standardOutput = dup(1);
    gatehouse::RouteTraceOutput();
    platform_win::UseFakeClock(100000);
    D3D9SetBackend(D3D9_BACKEND_OPENGL);
    platform_d3d9::SetPresentProbe([](IDirect3DDevice9*, UINT width, UINT height, const std::vector<uint8_t>& pixels)
                                   { onPresent(width, height, pixels); });
    platform_win::SetRunHook(onIdle);
    if (!game::startTestServer())
        return 1;
    std::thread bench(benchmarkThread, argc, argv);
    bench.detach();
    const int answer = gatehouse::GatehouseMain(nullptr, nullptr, "index.gml", 5);
    std::fprintf(stderr, "titleframe: the launcher returned %d before the run ended\n", answer);
    game::stopTestServer();
    return 1;
}
