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
// to OpenGL (this program interposes glDrawArrays, glDrawElementsBaseVertex,
// glClear and glBlitFramebuffer and reads back the state they find; the
// device is not touched): per draw the vertex buffers each attribute reads
// and the indices, the attribute layout, the 2D texture and sampler
// parameters on every unit, the blend, depth, cull, stencil, scissor,
// viewport and depth range, polygon and colour-mask states, the program and
// its uniform values; per clear its values and the scissor it clears in
// (the clear the runtime makes after its present starts the replayed
// frame); then the device's clip-space conventions (glClipControl), the
// programs' sources, the textures' pixels at every level with their format
// and swizzle, and the back buffer's formats. The replay runs on a context
// of its own on the same EGL display, with its own framebuffer, textures,
// samplers, programs and vertex buffers: the clear, per recorded draw its
// buffer uploads and draw, the blit to a presented image, glFinish. The
// device's rows go top row first (the picture flipped in clip space) and so
// do the replay's, read back unflipped. Before timing, the replayed image
// must equal the runtime's presented frame pixel for pixel; a mismatch, or a
// frame doing what the replay cannot (another render target, client-memory
// vertices, cube or volume textures), fails the run.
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

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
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
constexpr GLuint kUnits = 20;      // every texture unit a device may bind (pixel and vertex samplers)

struct Attribute
{
    GLint enabled = 0;
    GLint size = 0;
    GLint type = 0;
    GLint normalized = 0;
    GLint stride = 0;
    uintptr_t offset = 0;
    int source = -1; // which of the draw's buffers feeds it
    float current[4] = {};
};

struct Uniform
{
    std::string name;
    GLenum type = 0;
    float f[16] = {};
    GLint i[4] = {};
};

// The state a draw or clear finds that the replay sets only when it changes:
// plain values, compared bytewise.
struct Fixed
{
    GLint viewport[4];
    GLfloat depthRange[2];
    GLint scissorTest, scissor[4];
    GLint stencilTest;
    GLint stencilFunc[2], stencilRef[2], stencilValueMask[2], stencilWriteMask[2]; // front, back
    GLint stencilFail[2], stencilDepthFail[2], stencilPass[2];
    GLint polygonMode;
    GLint offsetFill, offsetLine;
    GLfloat offsetFactor, offsetUnits;
    GLfloat blendColour[4];
    GLfloat pointSize;
    GLint srgb, multisample;
};

enum class Op
{
    Arrays,
    Elements,
    Clear
};

struct Draw
{
    Op op = Op::Arrays;
    GLenum mode = 0;
    GLint first = 0;
    GLsizei count = 0;
    // Element draws: the index type, the offset into the indices, the base
    // vertex.
    GLenum indexType = 0;
    uintptr_t indexOffset = 0;
    GLint baseVertex = 0;
    std::vector<uint8_t> indices;
    // Clears: the bits and the values.
    GLbitfield clearBits = 0;
    float clearColour[4] = {};
    float clearDepth = 1.0f;
    GLint clearStencil = 0;
    GLuint program = 0;
    GLuint textures[kUnits] = {}; // 2D textures per unit
    int samplers[kUnits] = {};    // per unit, an index into the recording's samplers plus one; 0 for none
    GLint blend = 0;
    GLint src = 0, dst = 0, srcAlpha = 0, dstAlpha = 0, equation = 0, equationAlpha = 0;
    GLboolean colourMask[4] = {};
    GLint depthTest = 0, depthFunc = 0, cull = 0, cullFace = 0, frontFace = 0;
    GLboolean depthMask = 0;
    Fixed fixed{};
    std::vector<std::vector<uint8_t>> buffers; // the vertex buffers the attributes read
    Attribute attributes[kAttributes];
    std::vector<Uniform> uniforms;
};

// How a texture is sampled, as a texture's own parameters or a sampler
// object's: plain values, compared bytewise.
constexpr GLenum kSamplingInts[] = {GL_TEXTURE_MIN_FILTER,  GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                    GL_TEXTURE_WRAP_T,      GL_TEXTURE_WRAP_R,     GL_TEXTURE_COMPARE_MODE,
                                    GL_TEXTURE_COMPARE_FUNC};
constexpr GLenum kSamplingFloats[] = {GL_TEXTURE_LOD_BIAS, GL_TEXTURE_MIN_LOD, GL_TEXTURE_MAX_LOD};

struct Sampling
{
    GLint ints[std::size(kSamplingInts)];
    GLfloat floats[std::size(kSamplingFloats)];
    GLfloat border[4];
};

// Read with get(pname, GLint*) and get(pname, GLfloat*); set likewise.
template <class Get> Sampling samplingOf(Get get)
{
    Sampling out{};
    for (size_t k = 0; k < std::size(kSamplingInts); ++k)
        get(kSamplingInts[k], &out.ints[k]);
    for (size_t k = 0; k < std::size(kSamplingFloats); ++k)
        get(kSamplingFloats[k], &out.floats[k]);
    get(GLenum(GL_TEXTURE_BORDER_COLOR), out.border);
    return out;
}

template <class Set> void applySampling(const Sampling& s, Set set)
{
    for (size_t k = 0; k < std::size(kSamplingInts); ++k)
        set(kSamplingInts[k], &s.ints[k]);
    for (size_t k = 0; k < std::size(kSamplingFloats); ++k)
        set(kSamplingFloats[k], &s.floats[k]);
    set(GLenum(GL_TEXTURE_BORDER_COLOR), s.border);
}

struct TextureCopy
{
    GLint internalFormat = 0;
    Sampling sampling{};
    GLint baseLevel = 0, maxLevel = 0;
    GLint swizzle[4] = {};
    std::vector<std::pair<GLint, GLint>> sizes; // per level
    std::vector<std::vector<uint8_t>> bgra;     // per level
};

struct Recording
{
    int width = 0, height = 0;
    // The clear colour in force as the frame began: the replay's frame
    // starts with it when the frame has no clear of its own.
    float clear[4] = {};
    // Whether the device's framebuffer has a depth-stencil buffer, and its
    // colour format.
    bool depthStencil = false;
    GLint colourFormat = 0;
    GLuint target = 0;       // the colour attachment every draw went to
    std::string unsupported; // what the frame did that the replay cannot
    // The device's clip-space conventions.
    GLint clipOrigin = GL_LOWER_LEFT, clipDepth = GL_NEGATIVE_ONE_TO_ONE;
    std::vector<Draw> draws;
    std::map<GLuint, std::pair<std::string, std::string>> programs; // vertex, fragment source
    std::map<GLuint, TextureCopy> textures;
    std::vector<Sampling> samplers;
    std::vector<uint8_t> pixels; // the presented frame, BGRA, top row first
};

using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
DrawArraysFn realDrawArrays()
{
    static DrawArraysFn fn = reinterpret_cast<DrawArraysFn>(dlsym(RTLD_NEXT, "glDrawArrays"));
    return fn;
}

using DrawElementsFn = void (*)(GLenum, GLsizei, GLenum, const void*, GLint);
DrawElementsFn realDrawElements()
{
    static DrawElementsFn fn = reinterpret_cast<DrawElementsFn>(dlsym(RTLD_NEXT, "glDrawElementsBaseVertex"));
    return fn;
}

using ClearFn = void (*)(GLbitfield);
ClearFn realClear()
{
    static ClearFn fn = reinterpret_cast<ClearFn>(dlsym(RTLD_NEXT, "glClear"));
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

bool g_recording = false;          // on the runtime's main thread only
bool g_recordingPresented = false; // the recorded frame was presented
size_t g_leadingClears = 0;        // clears after that present, put first
Recording g_recorded;

// Floats in a uniform of this type; 0 for the integer, boolean and sampler
// types.
int floatsOf(GLenum type)
{
    switch (type)
    {
    case GL_FLOAT:
        return 1;
    case GL_FLOAT_VEC2:
        return 2;
    case GL_FLOAT_VEC3:
        return 3;
    case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2:
        return 4;
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT3x2:
        return 6;
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT4x2:
        return 8;
    case GL_FLOAT_MAT3:
        return 9;
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x3:
        return 12;
    case GL_FLOAT_MAT4:
        return 16;
    default:
        return 0;
    }
}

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
            if (floatsOf(type))
                glGetUniformfv(program, where, v.f);
            else
                glGetUniformiv(program, where, v.i);
            if (type == GL_SAMPLER_CUBE || type == GL_SAMPLER_3D || type == GL_SAMPLER_2D_SHADOW)
                g_recorded.unsupported = "a draw samples a cube, volume or shadow texture";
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

// A buffer's whole store, without disturbing the bindings the device keeps.
std::vector<uint8_t> bufferBytes(GLuint buffer)
{
    GLint bound = 0, bytes = 0;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &bound);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &bytes);
    std::vector<uint8_t> out(size_t(std::max(bytes, 0)));
    if (bytes > 0)
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, bytes, out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, GLuint(bound));
    return out;
}

// What draws and clears alike find: the target, the viewport and depth
// range, scissor, stencil, rasterisation and write masks.
void recordFixed(Draw& d)
{
    Fixed& f = d.fixed;
    glGetIntegerv(GL_VIEWPORT, f.viewport);
    glGetFloatv(GL_DEPTH_RANGE, f.depthRange);
    f.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, f.scissor);
    f.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    glGetIntegerv(GL_STENCIL_FUNC, &f.stencilFunc[0]);
    glGetIntegerv(GL_STENCIL_BACK_FUNC, &f.stencilFunc[1]);
    glGetIntegerv(GL_STENCIL_REF, &f.stencilRef[0]);
    glGetIntegerv(GL_STENCIL_BACK_REF, &f.stencilRef[1]);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &f.stencilValueMask[0]);
    glGetIntegerv(GL_STENCIL_BACK_VALUE_MASK, &f.stencilValueMask[1]);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &f.stencilWriteMask[0]);
    glGetIntegerv(GL_STENCIL_BACK_WRITEMASK, &f.stencilWriteMask[1]);
    glGetIntegerv(GL_STENCIL_FAIL, &f.stencilFail[0]);
    glGetIntegerv(GL_STENCIL_BACK_FAIL, &f.stencilFail[1]);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &f.stencilDepthFail[0]);
    glGetIntegerv(GL_STENCIL_BACK_PASS_DEPTH_FAIL, &f.stencilDepthFail[1]);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &f.stencilPass[0]);
    glGetIntegerv(GL_STENCIL_BACK_PASS_DEPTH_PASS, &f.stencilPass[1]);
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    f.polygonMode = modes[0];
    f.offsetFill = glIsEnabled(GL_POLYGON_OFFSET_FILL);
    f.offsetLine = glIsEnabled(GL_POLYGON_OFFSET_LINE);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &f.offsetFactor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &f.offsetUnits);
    glGetFloatv(GL_BLEND_COLOR, f.blendColour);
    glGetFloatv(GL_POINT_SIZE, &f.pointSize);
    f.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    f.multisample = glIsEnabled(GL_MULTISAMPLE);
    glGetBooleanv(GL_COLOR_WRITEMASK, d.colourMask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &d.depthMask);

    // The device's clip-space conventions and the framebuffer drawn into:
    // one for the frame, the back buffer.
    glGetIntegerv(GL_CLIP_ORIGIN, &g_recorded.clipOrigin);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &g_recorded.clipDepth);
    GLint type = GL_NONE, name = 0, alpha = 0, red = 0, encoding = GL_LINEAR;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_NONE)
    {
        g_recorded.unsupported = "a draw without a colour target";
        return;
    }
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
    if (g_recorded.target && g_recorded.target != GLuint(name))
        g_recorded.unsupported = "the frame draws into more than one target";
    g_recorded.target = GLuint(name);
    if (red != 8)
        g_recorded.unsupported = "a colour target of other than 8 bits a channel";
    const bool srgb = encoding == GL_SRGB;
    g_recorded.colourFormat = alpha ? (srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8) : (srgb ? GL_SRGB8 : GL_RGB8);
    GLint depth = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depth);
    g_recorded.depthStencil = g_recorded.depthStencil || depth != GL_NONE;
}

void recordClear(GLbitfield mask)
{
    Draw d;
    d.op = Op::Clear;
    d.clearBits = mask;
    recordFixed(d);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, d.clearColour);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &d.clearDepth);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &d.clearStencil);
    // The runtime clears for the next frame right after its present: what
    // every frame starts from, so the replay's frame starts with it.
    if (g_recordingPresented)
        g_recorded.draws.insert(g_recorded.draws.begin() + std::ptrdiff_t(g_leadingClears++), std::move(d));
    else
        g_recorded.draws.push_back(std::move(d));
}

// The sampler parameters a unit's sampler object holds now (the device sets
// them per draw on one object per unit): an index into the recording's
// list plus one.
int recordSampler(GLuint sampler)
{
    struct
    {
        GLuint sampler;
        void operator()(GLenum pname, GLint* v) const { glGetSamplerParameteriv(sampler, pname, v); }
        void operator()(GLenum pname, GLfloat* v) const { glGetSamplerParameterfv(sampler, pname, v); }
    } get{sampler};
    const Sampling c = samplingOf(get);
    std::vector<Sampling>& all = g_recorded.samplers;
    for (size_t k = 0; k < all.size(); ++k)
        if (std::memcmp(&all[k], &c, sizeof c) == 0)
            return int(k) + 1;
    all.push_back(c);
    return int(all.size());
}

void recordDraw(Draw d)
{
    recordFixed(d);
    GLint value = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    d.program = GLuint(value);
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    for (GLuint u = 0; u < kUnits; ++u)
    {
        glActiveTexture(GL_TEXTURE0 + u);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        d.textures[u] = GLuint(value);
        if (!d.textures[u])
            continue;
        if (!g_recorded.textures.count(d.textures[u]))
            g_recorded.textures[d.textures[u]] = TextureCopy{};
        glGetIntegerv(GL_SAMPLER_BINDING, &value);
        d.samplers[u] = value ? recordSampler(GLuint(value)) : 0;
    }
    glActiveTexture(GLenum(unit));
    d.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &d.src);
    glGetIntegerv(GL_BLEND_DST_RGB, &d.dst);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &d.srcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &d.dstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &d.equation);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &d.equationAlpha);
    d.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_DEPTH_FUNC, &d.depthFunc);
    d.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_CULL_FACE_MODE, &d.cullFace);
    glGetIntegerv(GL_FRONT_FACE, &d.frontFace);
    // Each attribute reads the buffer bound to it when it was pointed, not
    // the one bound now: every distinct buffer is copied once per draw.
    std::vector<GLuint> sources;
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
        GLint buffer = 0, divisor = 0, integer = 0;
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integer);
        if (!at.enabled)
            continue;
        if (!buffer)
            g_recorded.unsupported = "an attribute read from client memory";
        if (divisor || integer)
            g_recorded.unsupported = "an instanced or integer attribute";
        const auto found = std::find(sources.begin(), sources.end(), GLuint(buffer));
        at.source = int(found - sources.begin());
        if (found == sources.end())
        {
            sources.push_back(GLuint(buffer));
            d.buffers.push_back(bufferBytes(GLuint(buffer)));
        }
    }
    if (d.op == Op::Elements)
    {
        GLint indices = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &indices);
        if (!indices)
            g_recorded.unsupported = "indices from client memory";
        else
            d.indices = bufferBytes(GLuint(indices));
    }
    d.uniforms = uniformsOf(d.program);
    recordProgram(d.program);
    g_recorded.draws.push_back(std::move(d));
}

// The textures' pixels as they stand at the end of the frame, every level
// the texture samples from.
void recordTextures()
{
    GLint unit = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    for (auto& [name, copy] : g_recorded.textures)
    {
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &copy.internalFormat);
        GLint compressed = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        // Compressed images sample as their decoded texels, which the copy
        // holds exactly.
        if (compressed)
            copy.internalFormat = GL_RGBA8;
        struct
        {
            void operator()(GLenum pname, GLint* v) const { glGetTexParameteriv(GL_TEXTURE_2D, pname, v); }
            void operator()(GLenum pname, GLfloat* v) const { glGetTexParameterfv(GL_TEXTURE_2D, pname, v); }
        } get;
        copy.sampling = samplingOf(get);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &copy.baseLevel);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &copy.maxLevel);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, copy.swizzle);
        for (GLint level = 0; level <= std::min(copy.maxLevel, 15); ++level)
        {
            GLint width = 0, height = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
            if (width <= 0 || height <= 0)
                break;
            copy.sizes.emplace_back(width, height);
            copy.bgra.emplace_back(size_t(width) * size_t(height) * 4);
            glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_BYTE, copy.bgra.back().data());
        }
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glActiveTexture(GLenum(unit));
}
} // namespace

// The device's draws come here first (this program exports the symbols).
extern "C" __attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    if (g_inFrame && g_firstDraw == std::chrono::steady_clock::time_point())
        g_firstDraw = std::chrono::steady_clock::now();
    if (g_recording)
    {
        Draw d;
        d.mode = mode;
        d.first = first;
        d.count = count;
        recordDraw(std::move(d));
    }
    realDrawArrays()(mode, first, count);
}

extern "C" __attribute__((visibility("default"))) void
glDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint baseVertex)
{
    if (g_inFrame && g_firstDraw == std::chrono::steady_clock::time_point())
        g_firstDraw = std::chrono::steady_clock::now();
    if (g_recording)
    {
        Draw d;
        d.op = Op::Elements;
        d.mode = mode;
        d.count = count;
        d.indexType = type;
        d.indexOffset = reinterpret_cast<uintptr_t>(indices);
        d.baseVertex = baseVertex;
        recordDraw(std::move(d));
    }
    realDrawElements()(mode, count, type, indices, baseVertex);
}

// The device's clears, in order among the draws.
extern "C" __attribute__((visibility("default"))) void glClear(GLbitfield mask)
{
    if (g_recording)
        recordClear(mask);
    realClear()(mask);
}

// Headless, the device's Present is its one blit (the back buffer to the
// presented image): a frame presented.
extern "C" __attribute__((visibility("default"))) void
glBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1,
                  GLint dstY1, GLbitfield mask, GLenum filter)
{
    ++g_presents;
    if (g_recording && !g_recordingPresented)
    {
        // The present reads the back buffer every draw went to, whole; any
        // other blit is one the replay does not make.
        GLint read = 0;
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &read);
        if (GLuint(read) != g_recorded.target || mask != GL_COLOR_BUFFER_BIT || srcX0 != 0 || srcY0 != 0)
            g_recorded.unsupported = "a blit other than the present";
        g_recordingPresented = true;
    }
    if (g_inFrame)
        g_presented = std::chrono::steady_clock::now();
    realBlit()(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
    if (g_inFrame)
    {
        // Drawn to its end here, before the next frame's clear:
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
bool g_ready = false;         // the title page has settled; the runtime waits for asks
bool g_frameDone = false;     // the asked frame was presented and the runtime waits again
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
        }
        g_frameNs = ns(end - g_released);
        const auto firstDraw =
            g_firstDraw == std::chrono::steady_clock::time_point() ? g_presented : g_firstDraw;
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
        // colour is the one in force (the replay's start when the recorded
        // frame has no clear after its present).
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        std::memcpy(g_recorded.clear, clear, sizeof clear);
        g_recordingPresented = false;
        g_leadingClears = 0;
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
        if (!r.unsupported.empty())
            return fail(error,
                        ("the frame has " + r.unsupported + ", which the replay does not draw").c_str());
        m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, &major, &minor) ||
            !eglBindAPI(EGL_OPENGL_API))
            return fail(error, "no surfaceless EGL display");
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (m_context == EGL_NO_CONTEXT ||
            !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            return fail(error, "no OpenGL 3.3 context of our own");
        // The device's clip space (its depth from 0 to 1, when it set that).
        if (r.clipOrigin != GL_LOWER_LEFT || r.clipDepth != GL_NEGATIVE_ONE_TO_ONE)
            glClipControl(GLenum(r.clipOrigin), GLenum(r.clipDepth));
        for (const auto& [name, sources] : r.programs)
        {
            const GLuint p = link(sources.first, sources.second, error);
            if (!p)
                return false;
            m_programs[name] = p;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (const auto& [name, t] : r.textures)
        {
            GLuint own = 0;
            glGenTextures(1, &own);
            glBindTexture(GL_TEXTURE_2D, own);
            for (size_t level = 0; level < t.bgra.size(); ++level)
                glTexImage2D(GL_TEXTURE_2D, GLint(level), t.internalFormat, t.sizes[level].first,
                             t.sizes[level].second, 0, GL_BGRA, GL_UNSIGNED_BYTE, t.bgra[level].data());
            struct
            {
                void operator()(GLenum pname, const GLint* v) const
                {
                    glTexParameteriv(GL_TEXTURE_2D, pname, v);
                }
                void operator()(GLenum pname, const GLfloat* v) const
                {
                    glTexParameterfv(GL_TEXTURE_2D, pname, v);
                }
            } set;
            applySampling(t.sampling, set);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, t.baseLevel);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t.maxLevel);
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, t.swizzle);
            m_textures[name] = own;
        }
        for (const Sampling& c : r.samplers)
        {
            GLuint own = 0;
            glGenSamplers(1, &own);
            struct
            {
                GLuint sampler;
                void operator()(GLenum pname, const GLint* v) const
                {
                    glSamplerParameteriv(sampler, pname, v);
                }
                void operator()(GLenum pname, const GLfloat* v) const
                {
                    glSamplerParameterfv(sampler, pname, v);
                }
            } set{own};
            applySampling(c, set);
            m_samplers.push_back(own);
        }
        // Uniform locations in our programs, by name, per draw; as many
        // vertex buffers as a draw reads.
        size_t sources = 0;
        for (const Draw& d : r.draws)
        {
            std::vector<GLint> where;
            for (const Uniform& u : d.uniforms)
                where.push_back(glGetUniformLocation(m_programs[d.program], u.name.c_str()));
            m_locations.push_back(std::move(where));
            sources = std::max(sources, d.buffers.size());
        }
        auto target = [&](GLuint* colour, GLuint* framebuffer)
        {
            glGenTextures(1, colour);
            glBindTexture(GL_TEXTURE_2D, *colour);
            glTexImage2D(GL_TEXTURE_2D, 0, r.colourFormat, r.width, r.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         nullptr);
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
        m_buffers.resize(sources);
        if (sources)
            glGenBuffers(GLsizei(sources), m_buffers.data());
        glGenBuffers(1, &m_indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        m_image.resize(size_t(r.width) * size_t(r.height) * 4);
        if (glGetError() != GL_NO_ERROR)
            return fail(error, "an OpenGL error setting up the replay");
        return true;
    }

    // One frame: the draws and clears, the blit to the presented image.
    void Frame()
    {
        const Recording& r = *m_r;
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        if (r.draws.front().op != Op::Clear)
        {
            glViewport(0, 0, r.width, r.height);
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(r.clear[0], r.clear[1], r.clear[2], r.clear[3]);
            realClear()(GL_COLOR_BUFFER_BIT);
        }
        const Draw* last = nullptr;   // the last draw
        const Draw* before = nullptr; // the last draw or clear
        for (size_t k = 0; k < r.draws.size(); ++k)
        {
            const Draw& d = r.draws[k];
            if (!before || std::memcmp(&d.fixed, &before->fixed, sizeof d.fixed) != 0)
                applyFixed(d.fixed, before ? &before->fixed : nullptr);
            if (!before || std::memcmp(d.colourMask, before->colourMask, sizeof d.colourMask) != 0)
                glColorMask(d.colourMask[0], d.colourMask[1], d.colourMask[2], d.colourMask[3]);
            if (!before || d.depthMask != before->depthMask)
                glDepthMask(d.depthMask);
            before = &d;
            if (d.op == Op::Clear)
            {
                glClearColor(d.clearColour[0], d.clearColour[1], d.clearColour[2], d.clearColour[3]);
                glClearDepth(d.clearDepth);
                glClearStencil(d.clearStencil);
                realClear()(d.clearBits &
                            (r.depthStencil ? ~GLbitfield(0) : GLbitfield(GL_COLOR_BUFFER_BIT)));
                continue;
            }
            if (!last || d.blend != last->blend)
                d.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            if (!last || d.src != last->src || d.dst != last->dst || d.srcAlpha != last->srcAlpha ||
                d.dstAlpha != last->dstAlpha)
                glBlendFuncSeparate(GLenum(d.src), GLenum(d.dst), GLenum(d.srcAlpha), GLenum(d.dstAlpha));
            if (!last || d.equation != last->equation || d.equationAlpha != last->equationAlpha)
                glBlendEquationSeparate(GLenum(d.equation), GLenum(d.equationAlpha));
            if (!last || d.depthTest != last->depthTest)
                d.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
            if (!last || d.depthFunc != last->depthFunc)
                glDepthFunc(GLenum(d.depthFunc));
            if (!last || d.cull != last->cull)
                d.cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
            if (!last || d.cullFace != last->cullFace || d.frontFace != last->frontFace)
            {
                glCullFace(GLenum(d.cullFace));
                glFrontFace(GLenum(d.frontFace));
            }
            if (!last || d.program != last->program)
                glUseProgram(m_programs[d.program]);
            for (GLuint u = 0; u < kUnits; ++u)
            {
                if (last && d.textures[u] == last->textures[u] && d.samplers[u] == last->samplers[u])
                    continue;
                glActiveTexture(GL_TEXTURE0 + u);
                glBindTexture(GL_TEXTURE_2D, d.textures[u] ? m_textures[d.textures[u]] : 0);
                glBindSampler(u, d.samplers[u] ? m_samplers[size_t(d.samplers[u] - 1)] : 0);
            }
            glActiveTexture(GL_TEXTURE0);
            for (size_t u = 0; u < d.uniforms.size(); ++u)
                if (!last || d.program != last->program || u >= last->uniforms.size() ||
                    !same(d.uniforms[u], last->uniforms[u]))
                    setUniform(m_locations[k][u], d.uniforms[u]);
            for (size_t b = 0; b < d.buffers.size(); ++b)
            {
                glBindBuffer(GL_ARRAY_BUFFER, m_buffers[b]);
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.buffers[b].size()), d.buffers[b].data(),
                             GL_STREAM_DRAW);
            }
            for (GLuint a = 0; a < kAttributes; ++a)
            {
                const Attribute& at = d.attributes[a];
                if (at.enabled)
                {
                    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[size_t(at.source)]);
                    glEnableVertexAttribArray(a);
                    glVertexAttribPointer(a, at.size, GLenum(at.type), at.normalized ? GL_TRUE : GL_FALSE,
                                          at.stride, reinterpret_cast<const void*>(at.offset));
                }
                else if (!last || last->attributes[a].enabled ||
                         std::memcmp(at.current, last->attributes[a].current, sizeof at.current) != 0)
                {
                    glDisableVertexAttribArray(a);
                    glVertexAttrib4fv(a, at.current);
                }
            }
            if (d.op == Op::Arrays)
                realDrawArrays()(d.mode, d.first, d.count);
            else
            {
                glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.indices.size()), d.indices.data(),
                             GL_STREAM_DRAW);
                realDrawElements()(d.mode, d.count, d.indexType, reinterpret_cast<const void*>(d.indexOffset),
                                   d.baseVertex);
            }
            last = &d;
        }
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_presented);
        realBlit()(0, 0, r.width, r.height, 0, 0, r.width, r.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFinish();
    }

    // The last frame's presented image, as the device's rows go: top row
    // first (row 0 of the GL image, the picture flipped in clip space).
    std::vector<uint8_t> Image()
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presented);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_r->width, m_r->height, GL_BGRA, GL_UNSIGNED_BYTE, m_image.data());
        return m_image;
    }

private:
    static bool fail(std::string* error, const std::string& what)
    {
        *error = what;
        return false;
    }

    static void enable(GLenum what, GLint on) { on ? glEnable(what) : glDisable(what); }

    // The fixed state, each group where it differs from the last.
    static void applyFixed(const Fixed& f, const Fixed* was)
    {
        auto differs = [&](const auto& a, const auto& b)
        { return !was || std::memcmp(&a, &b, sizeof a) != 0; };
        if (differs(f.viewport, was->viewport))
            glViewport(f.viewport[0], f.viewport[1], f.viewport[2], f.viewport[3]);
        if (differs(f.depthRange, was->depthRange))
            glDepthRange(f.depthRange[0], f.depthRange[1]);
        if (differs(f.scissorTest, was->scissorTest))
            enable(GL_SCISSOR_TEST, f.scissorTest);
        if (differs(f.scissor, was->scissor))
            glScissor(f.scissor[0], f.scissor[1], f.scissor[2], f.scissor[3]);
        if (differs(f.stencilTest, was->stencilTest))
            enable(GL_STENCIL_TEST, f.stencilTest);
        for (int face = 0; face < 2; ++face)
        {
            const GLenum which = face ? GL_BACK : GL_FRONT;
            if (differs(f.stencilFunc[face], was->stencilFunc[face]) ||
                differs(f.stencilRef[face], was->stencilRef[face]) ||
                differs(f.stencilValueMask[face], was->stencilValueMask[face]))
                glStencilFuncSeparate(which, GLenum(f.stencilFunc[face]), f.stencilRef[face],
                                      GLuint(f.stencilValueMask[face]));
            if (differs(f.stencilFail[face], was->stencilFail[face]) ||
                differs(f.stencilDepthFail[face], was->stencilDepthFail[face]) ||
                differs(f.stencilPass[face], was->stencilPass[face]))
                glStencilOpSeparate(which, GLenum(f.stencilFail[face]), GLenum(f.stencilDepthFail[face]),
                                    GLenum(f.stencilPass[face]));
            if (differs(f.stencilWriteMask[face], was->stencilWriteMask[face]))
                glStencilMaskSeparate(which, GLuint(f.stencilWriteMask[face]));
        }
        if (differs(f.polygonMode, was->polygonMode))
            glPolygonMode(GL_FRONT_AND_BACK, GLenum(f.polygonMode));
        if (differs(f.offsetFill, was->offsetFill))
            enable(GL_POLYGON_OFFSET_FILL, f.offsetFill);
        if (differs(f.offsetLine, was->offsetLine))
            enable(GL_POLYGON_OFFSET_LINE, f.offsetLine);
        if (differs(f.offsetFactor, was->offsetFactor) || differs(f.offsetUnits, was->offsetUnits))
            glPolygonOffset(f.offsetFactor, f.offsetUnits);
        if (differs(f.blendColour, was->blendColour))
            glBlendColor(f.blendColour[0], f.blendColour[1], f.blendColour[2], f.blendColour[3]);
        if (differs(f.pointSize, was->pointSize))
            glPointSize(f.pointSize);
        if (differs(f.srgb, was->srgb))
            enable(GL_FRAMEBUFFER_SRGB, f.srgb);
        if (differs(f.multisample, was->multisample))
            enable(GL_MULTISAMPLE, f.multisample);
    }

    static bool same(const Uniform& a, const Uniform& b)
    {
        return a.type == b.type && std::memcmp(a.f, b.f, sizeof a.f) == 0 &&
               std::memcmp(a.i, b.i, sizeof a.i) == 0;
    }

    static void setUniform(GLint where, const Uniform& u)
    {
        if (where < 0)
            return;
        using MatrixFn = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);
        static const std::pair<GLenum, MatrixFn> kMatrices[] = {
            {GL_FLOAT_MAT2, glUniformMatrix2fv},     {GL_FLOAT_MAT3, glUniformMatrix3fv},
            {GL_FLOAT_MAT4, glUniformMatrix4fv},     {GL_FLOAT_MAT2x3, glUniformMatrix2x3fv},
            {GL_FLOAT_MAT2x4, glUniformMatrix2x4fv}, {GL_FLOAT_MAT3x2, glUniformMatrix3x2fv},
            {GL_FLOAT_MAT3x4, glUniformMatrix3x4fv}, {GL_FLOAT_MAT4x2, glUniformMatrix4x2fv},
            {GL_FLOAT_MAT4x3, glUniformMatrix4x3fv}};
        for (const auto& [type, set] : kMatrices)
            if (u.type == type)
                return set(where, 1, GL_FALSE, u.f);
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
        case GL_INT_VEC2:
        case GL_BOOL_VEC2:
            glUniform2iv(where, 1, u.i);
            break;
        case GL_INT_VEC3:
        case GL_BOOL_VEC3:
            glUniform3iv(where, 1, u.i);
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
    std::vector<GLuint> m_samplers; // per recorded sampler
    std::vector<std::vector<GLint>> m_locations;
    GLuint m_colour = 0, m_framebuffer = 0, m_presentedColour = 0, m_presented = 0;
    GLuint m_vertexArray = 0, m_indexBuffer = 0, m_depth = 0;
    std::vector<GLuint> m_buffers; // per vertex buffer a draw reads
    std::vector<uint8_t> m_image;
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
    double draws = 0, vertices = 0;
    for (const Draw& d : g_recorded.draws)
        if (d.op != Op::Clear)
        {
            draws += 1;
            vertices += double(d.count);
        }
    state.counters["draws"] = draws;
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
                std::fprintf(
                    stderr,
                    "titleframe: first differing pixel (%d,%d): runtime %02X%02X%02X, replay %02X%02X%02X\n",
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
    size_t draws = 0, clears = 0, elements = 0;
    for (const Draw& d : g_recorded.draws)
    {
        draws += d.op != Op::Clear;
        clears += d.op == Op::Clear;
        elements += d.op == Op::Elements;
    }
    std::fprintf(
        stderr,
        "titleframe: recorded %zu draws (%zu indexed), %zu clears, %zu textures, %zu samplers, %zu programs, "
        "%dx%d%s\n",
        draws, elements, clears, g_recorded.textures.size(), g_recorded.samplers.size(),
        g_recorded.programs.size(), g_recorded.width, g_recorded.height,
        g_recorded.depthStencil ? ", depth-stencil" : "");
    std::string error;
    if (draws == 0 || !g_replay.Start(g_recorded, &error))
    {
        std::fprintf(stderr, "titleframe: FAIL %s\n", error.empty() ? "no draws recorded" : error.c_str());
        quitRuntime(1);
        return;
    }
    g_replay.Frame();
    const size_t differ = comparePixels(g_recorded.pixels, g_replay.Image(), g_recorded.width);
    if (differ)
    {
        std::fprintf(stderr, "titleframe: FAIL the replay differs from the runtime's frame in %zu pixels\n",
                     differ);
        quitRuntime(1);
        return;
    }
    std::fprintf(stderr, "titleframe: the replay draws the runtime's frame pixel for pixel\n");
    // Timed without the probe's read-back (a copy of the frame for tests,
    // not the runtime's work): each side's frame ends at glFinish.
    platform_d3d9::SetPresentProbe({});
    std::fflush(stdout);
    // Registered here, once the frame is known to replay.
    benchmark::RegisterBenchmark("BM_TitleFrame", BM_TitleFrame)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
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
    platform_d3d9::SetPresentProbe(
        [](IDirect3DDevice9*, UINT width, UINT height, const std::vector<uint8_t>& pixels)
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
