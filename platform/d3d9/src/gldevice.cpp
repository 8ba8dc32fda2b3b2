// The OpenGL device: Direct3D 9's device, textures and effects drawn with
// OpenGL 3.3 core, keeping Direct3D 9's conventions:
// - pre-transformed (XYZRHW) vertices are screen pixels with Direct3D 9's
//   pixel centres (a pixel's centre at integer coordinates), y down; rhw
//   becomes w, so attributes interpolate as they do there;
// - A8R8G8B8 memory and D3DCOLOR vertex colours are BGRA bytes;
// - render states by number with Direct3D 9's defaults; point sampling and
//   wrap addressing (the sampler defaults; the layer has no sampler states);
// - the device draws into its own framebuffer object; Present copies it to
//   the presented image (and to the window when there is one).
//
// Counting: as every device's (DeviceCore).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapters.h"
#include "backends.h"
#include "d3d9effect.h"
#include "devicecommon.h"
#include "glcontext.h"
#include "renderstates.h"
#include "surface.h"
#include "windebug.h"

namespace d3d9_impl
{
namespace
{
void Trace(const std::string& text)
{
    OutputDebugStringA(("d3d9 opengl: " + text + "\r\n").c_str());
}

// What this device answers for a Direct3D call it does not draw yet.
HRESULT NotYet()
{
    return D3DERR_INVALIDCALL;
}
template <class T> HRESULT NotYet(T** out)
{
    if (out)
        *out = nullptr;
    return D3DERR_INVALIDCALL;
}

const char* GLErrorName(GLenum error)
{
    switch (error)
    {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    default:
        return "GL_NO_ERROR";
    }
}

// The first pending GL error, traced with what was being done; false when
// there was one. The queue is emptied.
bool NoGLError(const char* doing)
{
    GLenum first = glGetError();
    if (first == GL_NO_ERROR)
        return true;
    while (glGetError() != GL_NO_ERROR)
    {
    }
    Trace(std::string(doing) + ": " + GLErrorName(first));
    return false;
}

// How a texture format is stored in GL.
struct GLFormat
{
    GLint internal;
    GLenum format;
    GLenum type;
    GLint swizzle[4];
};

bool GLFormatOf(D3DFORMAT format, GLFormat* out)
{
    const GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}};
        return true;
    case D3DFMT_X8R8G8B8:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, ONE}};
        return true;
    case D3DFMT_A8B8G8R8:
        *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}};
        return true;
    case D3DFMT_X8B8G8R8:
        *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, ONE}};
        return true;
    case D3DFMT_R8G8B8:
        *out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, ONE}};
        return true;
    case D3DFMT_R5G6B5:
        *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}};
        return true;
    case D3DFMT_A1R5G5B5:
        *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}};
        return true;
    case D3DFMT_X1R5G5B5:
        *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}};
        return true;
    case D3DFMT_A4R4G4B4:
        *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}};
        return true;
    case D3DFMT_A8:
        *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}};
        return true;
    case D3DFMT_L8:
        *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}};
        return true;
    case D3DFMT_A8L8:
        *out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}};
        return true;
    default:
        return false;
    }
}

GLenum BlendOf(DWORD blend)
{
    switch (blend)
    {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

GLenum BlendOpOf(DWORD op)
{
    switch (op)
    {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum CmpOf(DWORD cmp)
{
    switch (cmp)
    {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

GLenum StencilOpOf(DWORD op)
{
    switch (op)
    {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLenum PrimitiveOf(D3DPRIMITIVETYPE type)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Attribute locations, the same in the fixed stages and in effects.
constexpr GLuint kPositionLocation = 0;
constexpr GLuint kColorLocation = 1;
constexpr GLuint kSpecularLocation = 2;
constexpr GLuint kTexcoordLocation = 3; // .. 10
constexpr int kTexcoordSets = 8;

// What the vertex stages see, before their own text.
std::string VertexPrelude(const std::vector<std::pair<std::string, std::string>>& macros)
{
    std::string s = "#version 330 core\n";
    for (const auto& [name, value] : macros)
        s += "#define " + name + " " + value + "\n";
    s += "uniform vec2 fx_viewport;\n"
         "uniform bool fx_pretransformed;\n"
         "layout(location = 0) in vec4 fx_position;\n"
         "layout(location = 1) in vec4 fx_color;\n"
         "layout(location = 2) in vec4 fx_specular;\n";
    for (int i = 0; i < kTexcoordSets; ++i)
        s += "layout(location = " + std::to_string(int(kTexcoordLocation) + i) + ") in vec4 fx_texcoord" +
             std::to_string(i) + ";\n";
    s += "out FxStage {\n    vec4 fx_color;\n    vec4 fx_specular;\n";
    for (int i = 0; i < kTexcoordSets; ++i)
        s += "    vec4 fx_texcoord" + std::to_string(i) + ";\n";
    s += "} fx_v;\n";
    // Screen pixels (pixel centres on integers, y down) to clip space when
    // the vertices are pre-transformed; positions as they are otherwise.
    s += "vec4 fx_transform(vec4 p)\n"
         "{\n"
         "    if (!fx_pretransformed)\n"
         "        return vec4(p.xyz, 1.0);\n"
         "    float w = p.w != 0.0 ? 1.0 / p.w : 1.0;\n"
         "    vec2 ndc = vec2((p.x + 0.5) / fx_viewport.x * 2.0 - 1.0, 1.0 - (p.y + 0.5) / fx_viewport.y * "
         "2.0);\n"
         "    return vec4(ndc * w, (p.z * 2.0 - 1.0) * w, w);\n"
         "}\n";
    return s;
}

std::string PixelPrelude(const std::vector<std::pair<std::string, std::string>>& macros)
{
    std::string s = "#version 330 core\n";
    for (const auto& [name, value] : macros)
        s += "#define " + name + " " + value + "\n";
    s += "in FxStage {\n    vec4 fx_color;\n    vec4 fx_specular;\n";
    for (int i = 0; i < kTexcoordSets; ++i)
        s += "    vec4 fx_texcoord" + std::to_string(i) + ";\n";
    s += "};\n";
    for (DWORD i = 0; i < kStages; ++i)
        s += "uniform sampler2D fx_sampler" + std::to_string(i) + ";\n";
    s += "layout(location = 0) out vec4 fx_out;\n";
    return s;
}

const char kFixedVertexMain[] = "void main()\n"
                                "{\n"
                                "    gl_Position = fx_transform(fx_position);\n"
                                "    fx_v.fx_color = fx_color;\n"
                                "    fx_v.fx_specular = fx_specular;\n"
                                "    fx_v.fx_texcoord0 = fx_texcoord0;\n"
                                "    fx_v.fx_texcoord1 = fx_texcoord1;\n"
                                "    fx_v.fx_texcoord2 = fx_texcoord2;\n"
                                "    fx_v.fx_texcoord3 = fx_texcoord3;\n"
                                "    fx_v.fx_texcoord4 = fx_texcoord4;\n"
                                "    fx_v.fx_texcoord5 = fx_texcoord5;\n"
                                "    fx_v.fx_texcoord6 = fx_texcoord6;\n"
                                "    fx_v.fx_texcoord7 = fx_texcoord7;\n"
                                "}\n";

// Stage 0 modulates the texture with the diffuse colour, as Direct3D's
// default texture stage does; the alpha test is the fixed one.
const char kFixedPixelMain[] = "uniform bool fx_textured;\n"
                               "uniform int fx_alphaFunc;\n"
                               "uniform float fx_alphaRef;\n"
                               "bool fx_alphaPasses(float a)\n"
                               "{\n"
                               "    switch (fx_alphaFunc)\n"
                               "    {\n"
                               "    case 1: return false;\n"
                               "    case 2: return a < fx_alphaRef;\n"
                               "    case 3: return a == fx_alphaRef;\n"
                               "    case 4: return a <= fx_alphaRef;\n"
                               "    case 5: return a > fx_alphaRef;\n"
                               "    case 6: return a != fx_alphaRef;\n"
                               "    case 7: return a >= fx_alphaRef;\n"
                               "    default: return true;\n"
                               "    }\n"
                               "}\n"
                               "void main()\n"
                               "{\n"
                               "    vec4 c = fx_color;\n"
                               "    if (fx_textured)\n"
                               "        c *= texture(fx_sampler0, fx_texcoord0.xy);\n"
                               "    if (!fx_alphaPasses(floor(c.a * 255.0 + 0.5) / 255.0))\n"
                               "        discard;\n"
                               "    fx_out = c;\n"
                               "}\n";

// Compiles one stage; the compiler's log goes to log on failure.
GLuint CompileStage(GLenum kind, const std::string& text, std::string* log)
{
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text2(size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, GLsizei(text2.size()), nullptr, text2.data());
    text2.resize(std::strlen(text2.c_str()));
    *log += text2;
    if (!text2.empty() && text2.back() != '\n')
        *log += '\n';
    glDeleteShader(shader);
    return 0;
}

// A linked program of the two stages, its samplers bound to their units; 0
// with the log on failure.
GLuint LinkProgram(const std::string& vertex, const std::string& pixel, std::string* log)
{
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex, log);
    GLuint ps = CompileStage(GL_FRAGMENT_SHADER, pixel, log);
    if (!vs || !ps)
    {
        if (vs)
            glDeleteShader(vs);
        if (ps)
            glDeleteShader(ps);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string text(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, GLsizei(text.size()), nullptr, text.data());
        text.resize(std::strlen(text.c_str()));
        *log += text;
        if (!text.empty() && text.back() != '\n')
            *log += '\n';
        glDeleteProgram(program);
        return 0;
    }
    glUseProgram(program);
    for (DWORD i = 0; i < kStages; ++i)
    {
        GLint where = glGetUniformLocation(program, ("fx_sampler" + std::to_string(i)).c_str());
        if (where >= 0)
            glUniform1i(where, GLint(i));
    }
    glUseProgram(0);
    return program;
}

// Uniform locations the device sets before each draw.
struct ProgramInfo
{
    GLuint program = 0;
    GLint viewport = -1;
    GLint pretransformed = -1;
    GLint textured = -1;
    GLint alphaFunc = -1;
    GLint alphaRef = -1;
};

ProgramInfo Describe(GLuint program)
{
    ProgramInfo info;
    info.program = program;
    info.viewport = glGetUniformLocation(program, "fx_viewport");
    info.pretransformed = glGetUniformLocation(program, "fx_pretransformed");
    info.textured = glGetUniformLocation(program, "fx_textured");
    info.alphaFunc = glGetUniformLocation(program, "fx_alphaFunc");
    info.alphaRef = glGetUniformLocation(program, "fx_alphaRef");
    return info;
}

class GLDirect3D;
class GLDevice;

class GLTexture final : public ComObject<IDirect3DTexture9>
{
public:
    struct Level
    {
        UINT width;
        UINT height;
        UINT pitch;
        std::vector<uint8_t> bytes;
        bool locked = false;
        RECT lockedRect{};
        bool readOnly = false;
    };

    GLTexture(GLDevice* device, GLuint name, const GLFormat& gl, std::vector<Level> levels, DWORD usage,
              D3DFORMAT format, D3DPOOL pool);

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return DWORD(m_levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        if (level >= m_levels.size() || !desc)
            return D3DERR_INVALIDCALL;
        *desc = D3DSURFACE_DESC{m_format,
                                D3DRTYPE_SURFACE,
                                m_usage,
                                m_pool,
                                D3DMULTISAMPLE_NONE,
                                0,
                                m_levels[level].width,
                                m_levels[level].height};
        return D3D_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        if (level >= m_levels.size() || !locked)
            return D3DERR_INVALIDCALL;
        Level& l = m_levels[level];
        if (l.locked || (m_pool == D3DPOOL_DEFAULT && !(m_usage & D3DUSAGE_DYNAMIC)))
            return D3DERR_INVALIDCALL;
        RECT whole{0, 0, int32_t(l.width), int32_t(l.height)};
        if (rect && !RectInside(*rect, l.width, l.height))
            return D3DERR_INVALIDCALL;
        const RECT r = rect ? *rect : whole;
        l.locked = true;
        l.lockedRect = r;
        l.readOnly = (flags & D3DLOCK_READONLY) != 0;
        locked->Pitch = int(l.pitch);
        locked->pBits = l.bytes.data() + size_t(r.top) * l.pitch + size_t(r.left) * m_bpp;
        return D3D_OK;
    }
    HRESULT UnlockRect(UINT level) override;
    // Texture levels as surfaces come with render targets on this device.
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9** surface) override { return NotYet(surface); }

    GLuint name() const { return m_name; }
    GLDevice* device() const { return m_device; }
    // UpdateTexture: every level of a system-memory texture of the same
    // format, size and level count into this default-pool one.
    HRESULT CopyFrom(const GLTexture& source);

private:
    ~GLTexture() override;

    GLDevice* m_device;
    GLuint m_name;
    GLFormat m_gl;
    std::vector<Level> m_levels;
    DWORD m_usage;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    UINT m_bpp;
};

class GLProgram;

class GLDevice final : public DeviceCore
{
public:
    GLDevice(GLDirect3D* d3d, const D3DPRESENT_PARAMETERS& resolved, std::unique_ptr<GLContext> context);

    // Makes the GL objects; false (traced) when one cannot be made.
    bool Start();

    // Makes the device's context current for a call.
    bool Current() { return m_context->MakeCurrent(); }

    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        if (stage >= kStages)
            return D3DERR_INVALIDCALL;
        SetTextureQuiet(stage, texture);
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD fvf) override
    {
        m_fvf = fvf;
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        if (state >= D3DRS_MAX)
            return D3DERR_INVALIDCALL;
        m_states[state] = value;
        return D3D_OK;
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                  DWORD stencil) override;
    HRESULT BeginScene() override
    {
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        return D3D_OK;
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override
    {
        HRESULT hr = CheckOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
        if (FAILED(hr))
            return hr;
        *surface = new MemorySurface(this, width, height, format, pool, nullptr);
        return D3D_OK;
    }
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) override;

    // The device's life cycle as far as this device has one: it is never
    // lost, and it has no Reset yet.
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3DERR_INVALIDCALL; }
    UINT GetAvailableTextureMem() override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_NOTAVAILABLE; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override
    {
        if (!params)
            return D3DERR_INVALIDCALL;
        *params = m_creation;
        return D3D_OK;
    }

    // The 3D device calls below are not drawn by this device yet: each
    // refuses with D3DERR_INVALIDCALL rather than pretend to succeed.
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return NotYet(); }
    HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return NotYet(); }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return NotYet(); }
    HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return NotYet(); }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return NotYet(); }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return NotYet(); }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return NotYet(); }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return NotYet(); }
    HRESULT LightEnable(DWORD, BOOL) override { return NotYet(); }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return NotYet(); }
    HRESULT GetMaterial(D3DMATERIAL9*) override { return NotYet(); }
    HRESULT SetViewport(const D3DVIEWPORT9*) override { return NotYet(); }
    HRESULT GetViewport(D3DVIEWPORT9*) override { return NotYet(); }
    HRESULT SetNPatchMode(float) override { return NotYet(); }
    HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return NotYet(); }
    HRESULT GetRenderTarget(DWORD, IDirect3DSurface9** surface) override { return NotYet(surface); }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return NotYet(); }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override { return NotYet(surface); }
    HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override
    {
        return NotYet(surface);
    }
    HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                IDirect3DVolumeTexture9** texture, HANDLE*) override
    {
        return NotYet(texture);
    }
    HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9** texture,
                              HANDLE*) override
    {
        return NotYet(texture);
    }
    HRESULT CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                               IDirect3DSurface9** surface, HANDLE*) override
    {
        return NotYet(surface);
    }
    HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                      IDirect3DSurface9** surface, HANDLE*) override
    {
        return NotYet(surface);
    }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** buffer, HANDLE*) override
    {
        return NotYet(buffer);
    }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9** buffer,
                              HANDLE*) override
    {
        return NotYet(buffer);
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*,
                                    IDirect3DVertexDeclaration9** declaration) override
    {
        return NotYet(declaration);
    }
    HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9** shader) override
    {
        return NotYet(shader);
    }
    HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9** shader) override
    {
        return NotYet(shader);
    }
    // No query type is supported yet, which a null out pointer asks.
    HRESULT CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** query) override
    {
        if (query)
            *query = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9** chain) override
    {
        return NotYet(chain);
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return NotYet(); }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return NotYet(); }
    HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return NotYet(); }
    HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return NotYet(); }
    HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return NotYet(); }
    HRESULT GetVertexShader(IDirect3DVertexShader9**) override { return NotYet(); }
    HRESULT GetPixelShader(IDirect3DPixelShader9**) override { return NotYet(); }
    HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return NotYet(); }
    HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return NotYet(); }
    HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return NotYet(); }
    HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return NotYet(); }
    HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return NotYet(); }
    HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return NotYet(); }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return NotYet(); }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, int, UINT, UINT, UINT, UINT) override { return NotYet(); }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                   UINT) override
    {
        return NotYet();
    }
    HRESULT StretchRect(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const RECT*,
                        D3DTEXTUREFILTERTYPE) override
    {
        return NotYet();
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;

    void SetCreation(const D3DDEVICE_CREATION_PARAMETERS& creation) { m_creation = creation; }

    HRESULT CreateEffectProgram(const D3D9EffectDesc& desc, std::string* errors,
                                std::unique_ptr<D3D9EffectProgram>* program) override;

    // The pass program draws use until EndPass (0: the fixed stages).
    void UsePass(const ProgramInfo* pass) { m_pass = pass; }

private:
    ~GLDevice() override;

    void ApplyStates();
    // Reads the bound read framebuffer, bottom row first in GL, into BGRA
    // bytes top row first.
    void ReadTopFirst(GLuint framebuffer, int width, int height, std::vector<uint8_t>* out);

    GLDirect3D* m_d3d;
    D3DDEVICE_CREATION_PARAMETERS m_creation{};
    D3DPRESENT_PARAMETERS m_params;
    std::unique_ptr<GLContext> m_context;
    const ProgramInfo* m_pass = nullptr;

    GLuint m_framebuffer = 0;
    GLuint m_colour = 0;
    GLuint m_depth = 0;
    GLuint m_presentedFramebuffer = 0;
    GLuint m_presentedColour = 0;
    GLuint m_vertexArray = 0;
    GLuint m_vertexBuffer = 0;
    ProgramInfo m_fixed;
};

class GLProgram final : public D3D9EffectProgram
{
public:
    GLProgram(GLDevice* device, std::vector<std::vector<ProgramInfo>> passes)
        : m_device(device), m_passes(std::move(passes))
    {
        m_device->AddInner();
    }
    ~GLProgram() override
    {
        m_device->UsePass(nullptr);
        if (m_device->Current())
            for (const auto& technique : m_passes)
                for (const ProgramInfo& p : technique)
                    glDeleteProgram(p.program);
        m_device->DropInner();
    }
    void Begin(UINT, UINT) override {}
    void BeginPass(UINT technique, UINT pass) override
    {
        if (technique < m_passes.size() && pass < m_passes[technique].size())
            m_device->UsePass(&m_passes[technique][pass]);
    }
    void EndPass() override { m_device->UsePass(nullptr); }
    void End() override { m_device->UsePass(nullptr); }

private:
    GLDevice* m_device;
    std::vector<std::vector<ProgramInfo>> m_passes;
};

class GLDirect3D final : public Direct3DBase
{
public:
    GLDirect3D() : Direct3DBase(GLAdapters()) {}

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (!params || !Adapter(adapter, type))
            return D3DERR_INVALIDCALL;
        D3DPRESENT_PARAMETERS resolved;
        platform_d3d9::WindowInfo info;
        HRESULT hr = ResolvePresentation(focusWindow, behaviorFlags, *params, &resolved, &info);
        if (FAILED(hr))
            return hr;
        if (resolved.BackBufferWidth > kMaxTextureSize || resolved.BackBufferHeight > kMaxTextureSize)
            return D3DERR_INVALIDCALL;
        std::string error;
        std::unique_ptr<GLContext> context = GLContext::Create(info.sdlWindow, &error);
        if (!context)
        {
            Trace("no context: " + error);
            return D3DERR_NOTAVAILABLE;
        }
        GLDevice* made = new GLDevice(this, resolved, std::move(context));
        made->SetCreation({adapter, type, focusWindow, behaviorFlags});
        if (!made->Start())
        {
            made->Release();
            return D3DERR_NOTAVAILABLE;
        }
        *params = resolved;
        *device = made;
        return D3D_OK;
    }

private:
    ~GLDirect3D() override = default;
};

// ---- texture ----

GLTexture::GLTexture(GLDevice* device, GLuint name, const GLFormat& gl, std::vector<Level> levels,
                     DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : m_device(device), m_name(name), m_gl(gl), m_levels(std::move(levels)), m_usage(usage), m_format(format),
      m_pool(pool), m_bpp(BytesPerPixel(format))
{
    m_device->AddInner();
}

GLTexture::~GLTexture()
{
    if (m_device->Current())
        glDeleteTextures(1, &m_name);
    m_device->DropInner();
}

HRESULT GLTexture::GetDevice(IDirect3DDevice9** device)
{
    return HandOut<IDirect3DDevice9>(m_device, device);
}

HRESULT GLTexture::UnlockRect(UINT level)
{
    if (level >= m_levels.size() || !m_levels[level].locked)
        return D3DERR_INVALIDCALL;
    Level& l = m_levels[level];
    l.locked = false;
    if (l.readOnly)
        return D3D_OK;
    if (!m_device->Current())
        return D3DERR_DEVICELOST;
    // Only the locked rectangle goes up.
    const RECT& r = l.lockedRect;
    glBindTexture(GL_TEXTURE_2D, m_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l.pitch / m_bpp));
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), r.left, r.top, r.right - r.left, r.bottom - r.top,
                    m_gl.format, m_gl.type,
                    l.bytes.data() + size_t(r.top) * l.pitch + size_t(r.left) * m_bpp);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return NoGLError("texture upload") ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT GLTexture::CopyFrom(const GLTexture& source)
{
    if (source.m_pool != D3DPOOL_SYSTEMMEM || m_pool != D3DPOOL_DEFAULT || source.m_format != m_format ||
        source.m_levels.size() != m_levels.size() || source.m_levels[0].width != m_levels[0].width ||
        source.m_levels[0].height != m_levels[0].height)
        return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < m_levels.size(); ++i)
        if (m_levels[i].locked || source.m_levels[i].locked)
            return D3DERR_INVALIDCALL;
    if (!m_device->Current())
        return D3DERR_DEVICELOST;
    glBindTexture(GL_TEXTURE_2D, m_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (size_t i = 0; i < m_levels.size(); ++i)
    {
        Level& l = m_levels[i];
        l.bytes = source.m_levels[i].bytes;
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l.pitch / m_bpp));
        glTexSubImage2D(GL_TEXTURE_2D, GLint(i), 0, 0, GLsizei(l.width), GLsizei(l.height), m_gl.format, m_gl.type,
                        l.bytes.data());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return NoGLError("texture update") ? D3D_OK : D3DERR_INVALIDCALL;
}

// ---- device ----

GLDevice::GLDevice(GLDirect3D* d3d, const D3DPRESENT_PARAMETERS& resolved, std::unique_ptr<GLContext> context)
    : DeviceCore(DefaultRenderStates(resolved.EnableAutoDepthStencil != FALSE)), m_d3d(d3d),
      m_params(resolved), m_context(std::move(context))
{
    m_d3d->AddRef();
}

GLDevice::~GLDevice()
{
    if (m_context->MakeCurrent())
    {
        glDeleteProgram(m_fixed.program);
        glDeleteBuffers(1, &m_vertexBuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteFramebuffers(1, &m_presentedFramebuffer);
        glDeleteTextures(1, &m_colour);
        glDeleteTextures(1, &m_presentedColour);
        glDeleteRenderbuffers(1, &m_depth);
    }
    m_context.reset();
    m_d3d->Release();
}

bool GLDevice::Start()
{
    if (!Current())
    {
        Trace("the context cannot be made current");
        return false;
    }
    while (glGetError() != GL_NO_ERROR)
    {
    }
    const GLsizei w = GLsizei(m_params.BackBufferWidth);
    const GLsizei h = GLsizei(m_params.BackBufferHeight);
    auto colourTarget = [&](GLuint* texture, GLuint* framebuffer)
    {
        glGenTextures(1, texture);
        glBindTexture(GL_TEXTURE_2D, *texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
    };
    colourTarget(&m_presentedColour, &m_presentedFramebuffer);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    colourTarget(&m_colour, &m_framebuffer);
    if (m_params.EnableAutoDepthStencil)
    {
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE || !NoGLError("framebuffer"))
    {
        Trace("the framebuffer is not complete, status " + std::to_string(status));
        return false;
    }
    glViewport(0, 0, w, h);
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    glGenBuffers(1, &m_vertexBuffer);
    std::string log;
    const std::vector<std::pair<std::string, std::string>> none;
    m_fixed = Describe(
        LinkProgram(VertexPrelude(none) + kFixedVertexMain, PixelPrelude(none) + kFixedPixelMain, &log));
    if (!m_fixed.program)
    {
        Trace("the fixed stages do not compile: " + log);
        return false;
    }
    m_context->SetSwapInterval(m_params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return NoGLError("device start");
}

HRESULT GLDevice::GetDirect3D(IDirect3D9** d3d)
{
    return HandOut<IDirect3D9>(m_d3d, d3d);
}

UINT GLDevice::GetAvailableTextureMem()
{
    const D3D9AdapterInfo* a = m_d3d->Adapter(m_creation.AdapterOrdinal, m_creation.DeviceType);
    return a ? a->availableTextureMemory : 0;
}

HRESULT GLDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    return m_d3d->GetDeviceCaps(m_creation.AdapterOrdinal, m_creation.DeviceType, caps);
}

HRESULT GLDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle)
{
    HRESULT hr = CheckTexture(width, height, pool, texture, sharedHandle);
    if (FAILED(hr))
        return hr;
    GLFormat gl;
    const UINT bpp = BytesPerPixel(format);
    if (bpp == 0 || !GLFormatOf(format, &gl))
        return D3DERR_INVALIDCALL;
    levels = MipLevels(width, height, levels);
    if (levels == 0)
        return D3DERR_INVALIDCALL;
    if (!Current())
        return D3DERR_DEVICELOST;
    std::vector<GLTexture::Level> made;
    made.reserve(levels);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (UINT i = 0, w = width, h = height; i < levels; ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
    {
        made.push_back(GLTexture::Level{w, h, w * bpp, std::vector<uint8_t>(size_t(w) * bpp * h)});
        glTexImage2D(GL_TEXTURE_2D, GLint(i), gl.internal, GLsizei(w), GLsizei(h), 0, gl.format, gl.type,
                     made.back().bytes.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, gl.swizzle);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!NoGLError("texture creation"))
    {
        glDeleteTextures(1, &name);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = new GLTexture(this, name, gl, std::move(made), usage, format, pool);
    return D3D_OK;
}

HRESULT GLDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest)
{
    // 2D textures are the only kind this device makes.
    auto texture = [](IDirect3DBaseTexture9* t) -> GLTexture*
    {
        if (!t || t->GetType() != D3DRTYPE_TEXTURE)
            return nullptr;
        return dynamic_cast<GLTexture*>(static_cast<IDirect3DTexture9*>(t));
    };
    GLTexture* from = texture(source);
    GLTexture* to = texture(dest);
    if (!from || !to || from->device() != this || to->device() != this)
        return D3DERR_INVALIDCALL;
    return to->CopyFrom(*from);
}

void GLDevice::ApplyStates()
{
    const RenderStates& s = m_states;
    if (s[D3DRS_ZENABLE] != D3DZB_FALSE && m_depth)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CmpOf(s[D3DRS_ZFUNC]));
    }
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(s[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);

    if (s[D3DRS_ALPHABLENDENABLE])
    {
        glEnable(GL_BLEND);
        if (s[D3DRS_SEPARATEALPHABLENDENABLE])
        {
            glBlendFuncSeparate(BlendOf(s[D3DRS_SRCBLEND]), BlendOf(s[D3DRS_DESTBLEND]),
                                BlendOf(s[D3DRS_SRCBLENDALPHA]), BlendOf(s[D3DRS_DESTBLENDALPHA]));
            glBlendEquationSeparate(BlendOpOf(s[D3DRS_BLENDOP]), BlendOpOf(s[D3DRS_BLENDOPALPHA]));
        }
        else
        {
            glBlendFunc(BlendOf(s[D3DRS_SRCBLEND]), BlendOf(s[D3DRS_DESTBLEND]));
            glBlendEquation(BlendOpOf(s[D3DRS_BLENDOP]));
        }
        const D3DCOLOR f = s[D3DRS_BLENDFACTOR];
        glBlendColor(float((f >> 16) & 255) / 255.0f, float((f >> 8) & 255) / 255.0f, float(f & 255) / 255.0f,
                     float(f >> 24) / 255.0f);
    }
    else
        glDisable(GL_BLEND);

    // Direct3D culls by the winding seen on the screen; the picture keeps
    // its winding in GL's window coordinates, where counter-clockwise is
    // the front.
    switch (s[D3DRS_CULLMODE])
    {
    case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    case D3DCULL_CCW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    default:
        glDisable(GL_CULL_FACE);
        break;
    }
    glFrontFace(GL_CCW);

    switch (s[D3DRS_FILLMODE])
    {
    case D3DFILL_POINT:
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        break;
    case D3DFILL_WIREFRAME:
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        break;
    default:
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        break;
    }

    const DWORD mask = s[D3DRS_COLORWRITEENABLE];
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                mask & 8 ? GL_TRUE : GL_FALSE);

    if (s[D3DRS_STENCILENABLE] && m_depth)
    {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(CmpOf(s[D3DRS_STENCILFUNC]), GLint(s[D3DRS_STENCILREF]), s[D3DRS_STENCILMASK]);
        glStencilOp(StencilOpOf(s[D3DRS_STENCILFAIL]), StencilOpOf(s[D3DRS_STENCILZFAIL]),
                    StencilOpOf(s[D3DRS_STENCILPASS]));
        glStencilMask(s[D3DRS_STENCILWRITEMASK]);
    }
    else
        glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
}

HRESULT GLDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                  UINT stride)
{
    UINT count = 0;
    if (!VertexCount(type, primitiveCount, &count) || stride == 0 || (count && !vertices))
        return D3DERR_INVALIDCALL;
    // What one vertex of the format holds, in Direct3D's order.
    const DWORD fvf = m_fvf;
    size_t position = 0;
    bool pretransformed = false;
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ:
        position = 3;
        break;
    case D3DFVF_XYZRHW:
        position = 4;
        pretransformed = true;
        break;
    case 0x4002: // XYZW
        position = 4;
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    size_t offset = position * 4;
    const size_t colourOffset = offset + (fvf & D3DFVF_NORMAL ? 12 : 0) + (fvf & 0x020 ? 4 : 0);
    offset = colourOffset + (fvf & D3DFVF_DIFFUSE ? 4 : 0);
    const size_t specularOffset = offset;
    offset += fvf & D3DFVF_SPECULAR ? 4 : 0;
    const int sets = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (sets > kTexcoordSets)
        return D3DERR_INVALIDCALL;
    size_t texOffsets[kTexcoordSets] = {};
    int texSizes[kTexcoordSets] = {};
    for (int i = 0; i < sets; ++i)
    {
        static const int kSizes[4] = {2, 3, 4, 1};
        texSizes[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
        texOffsets[i] = offset;
        offset += size_t(texSizes[i]) * 4;
    }
    if (stride < offset)
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return D3D_OK;
    if (!Current())
        return D3DERR_DEVICELOST;

    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, GLsizei(m_params.BackBufferWidth), GLsizei(m_params.BackBufferHeight));
    ApplyStates();
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // A fresh store per draw: the driver need not wait for the last one.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(count) * stride), vertices, GL_STREAM_DRAW);
    auto at = [](size_t o) { return reinterpret_cast<const void*>(o); };
    glEnableVertexAttribArray(kPositionLocation);
    glVertexAttribPointer(kPositionLocation, GLint(position), GL_FLOAT, GL_FALSE, GLsizei(stride), at(0));
    if (fvf & D3DFVF_DIFFUSE)
    {
        glEnableVertexAttribArray(kColorLocation);
        glVertexAttribPointer(kColorLocation, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                              at(colourOffset));
    }
    else
    {
        // Without a diffuse colour Direct3D uses opaque white.
        glDisableVertexAttribArray(kColorLocation);
        glVertexAttrib4f(kColorLocation, 1, 1, 1, 1);
    }
    if (fvf & D3DFVF_SPECULAR)
    {
        glEnableVertexAttribArray(kSpecularLocation);
        glVertexAttribPointer(kSpecularLocation, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                              at(specularOffset));
    }
    else
    {
        glDisableVertexAttribArray(kSpecularLocation);
        glVertexAttrib4f(kSpecularLocation, 0, 0, 0, 0);
    }
    for (int i = 0; i < kTexcoordSets; ++i)
    {
        const GLuint where = kTexcoordLocation + GLuint(i);
        if (i < sets)
        {
            glEnableVertexAttribArray(where);
            glVertexAttribPointer(where, texSizes[i], GL_FLOAT, GL_FALSE, GLsizei(stride), at(texOffsets[i]));
        }
        else
        {
            glDisableVertexAttribArray(where);
            glVertexAttrib4f(where, 0, 0, 0, 1);
        }
    }
    for (DWORD i = 0; i < kStages; ++i)
    {
        GLTexture* t = m_textures[i] ? dynamic_cast<GLTexture*>(m_textures[i]) : nullptr;
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, t ? t->name() : 0);
    }
    glActiveTexture(GL_TEXTURE0);

    const ProgramInfo& p = m_pass ? *m_pass : m_fixed;
    glUseProgram(p.program);
    if (p.viewport >= 0)
        glUniform2f(p.viewport, float(m_params.BackBufferWidth), float(m_params.BackBufferHeight));
    if (p.pretransformed >= 0)
        glUniform1i(p.pretransformed, pretransformed ? 1 : 0);
    if (p.textured >= 0)
        glUniform1i(p.textured, m_textures[0] ? 1 : 0);
    if (p.alphaFunc >= 0)
        glUniform1i(p.alphaFunc, m_states[D3DRS_ALPHATESTENABLE] ? GLint(m_states[D3DRS_ALPHAFUNC]) : 8);
    if (p.alphaRef >= 0)
        glUniform1f(p.alphaRef, float(m_states[D3DRS_ALPHAREF] & 255) / 255.0f);
    glDrawArrays(PrimitiveOf(type), 0, GLsizei(count));
    return NoGLError("draw") ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT GLDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                        DWORD stencil)
{
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depth)
        return D3DERR_INVALIDCALL;
    if (z < 0.0f || z > 1.0f)
        return D3DERR_INVALIDCALL;
    if (!Current())
        return D3DERR_DEVICELOST;
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET)
    {
        bits |= GL_COLOR_BUFFER_BIT;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(float((colour >> 16) & 255) / 255.0f, float((colour >> 8) & 255) / 255.0f,
                     float(colour & 255) / 255.0f, float(colour >> 24) / 255.0f);
    }
    if (flags & D3DCLEAR_ZBUFFER)
    {
        bits |= GL_DEPTH_BUFFER_BIT;
        glDepthMask(GL_TRUE);
        glClearDepth(z);
    }
    if (flags & D3DCLEAR_STENCIL)
    {
        bits |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFFFFFFFFu);
        glClearStencil(GLint(stencil));
    }
    const int w = int(m_params.BackBufferWidth), h = int(m_params.BackBufferHeight);
    if (count == 0)
    {
        glDisable(GL_SCISSOR_TEST);
        glClear(bits);
    }
    else
    {
        // Each rectangle in screen rows (top down) becomes a scissor box in
        // GL's rows (bottom up).
        glEnable(GL_SCISSOR_TEST);
        for (DWORD i = 0; i < count; ++i)
        {
            const int x1 = std::clamp(rects[i].x1, 0, w), x2 = std::clamp(rects[i].x2, 0, w);
            const int y1 = std::clamp(rects[i].y1, 0, h), y2 = std::clamp(rects[i].y2, 0, h);
            if (x1 >= x2 || y1 >= y2)
                continue;
            glScissor(x1, h - y2, x2 - x1, y2 - y1);
            glClear(bits);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    return NoGLError("clear") ? D3D_OK : D3DERR_INVALIDCALL;
}

void GLDevice::ReadTopFirst(GLuint framebuffer, int width, int height, std::vector<uint8_t>* out)
{
    std::vector<uint8_t> rows(size_t(width) * 4 * height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    out->resize(rows.size());
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(out->data() + size_t(y) * row, rows.data() + size_t(height - 1 - y) * row, row);
}

HRESULT GLDevice::Present(const RECT*, const RECT*, HWND, const RGNDATA*)
{
    if (!Current())
        return D3DERR_DEVICELOST;
    const GLint w = GLint(m_params.BackBufferWidth), h = GLint(m_params.BackBufferHeight);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_presentedFramebuffer);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    int windowW = 0, windowH = 0;
    if (m_context->WindowSize(&windowW, &windowH))
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBlitFramebuffer(0, 0, w, h, 0, 0, windowW, windowH, GL_COLOR_BUFFER_BIT,
                          windowW == w && windowH == h ? GL_NEAREST : GL_LINEAR);
        if (platform_d3d9::PresentProbe probe = CurrentPresentProbe())
        {
            std::vector<uint8_t> pixels;
            ReadTopFirst(0, windowW, windowH, &pixels);
            probe(this, UINT(windowW), UINT(windowH), pixels);
        }
        if (!NoGLError("present"))
            return D3DERR_DEVICELOST;
        m_context->Swap();
    }
    else if (platform_d3d9::PresentProbe probe = CurrentPresentProbe())
    {
        // Headless: the frame as presented, at the back buffer's size.
        std::vector<uint8_t> pixels;
        ReadTopFirst(m_presentedFramebuffer, w, h, &pixels);
        probe(this, UINT(w), UINT(h), pixels);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    return NoGLError("present") ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT GLDevice::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination)
{
    MemorySurface* surface = AsMemorySurface(destination);
    if (swapChain != 0 || !surface || surface->locked() || surface->format() != D3DFMT_A8R8G8B8 ||
        surface->pool() != D3DPOOL_SYSTEMMEM || surface->width() != m_params.BackBufferWidth ||
        surface->height() != m_params.BackBufferHeight)
        return D3DERR_INVALIDCALL;
    if (!Current())
        return D3DERR_DEVICELOST;
    std::vector<uint8_t> pixels;
    const int w = int(m_params.BackBufferWidth), h = int(m_params.BackBufferHeight);
    ReadTopFirst(m_presentedFramebuffer, w, h, &pixels);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    if (!NoGLError("front buffer read"))
        return D3DERR_DEVICELOST;
    // A back buffer without alpha reads as opaque.
    const bool opaque = m_params.BackBufferFormat != D3DFMT_A8R8G8B8;
    const size_t row = size_t(w) * 4;
    for (int y = 0; y < h; ++y)
    {
        uint8_t* to = surface->bytes() + size_t(y) * surface->pitch();
        std::memcpy(to, pixels.data() + size_t(y) * row, row);
        if (opaque)
            for (int x = 0; x < w; ++x)
                to[x * 4 + 3] = 0xFF;
    }
    return D3D_OK;
}

HRESULT GLDevice::CreateEffectProgram(const D3D9EffectDesc& desc, std::string* errors,
                                      std::unique_ptr<D3D9EffectProgram>* program)
{
    if (!program)
        return D3DERR_INVALIDCALL;
    program->reset();
    std::string log;
    if (desc.techniques.empty())
        log = "effect: no technique\n";
    // Version 2 stages (functions with parameters as uniforms) are not
    // compiled on this device yet: refused plainly rather than compiled
    // against the version 1 contract.
    if (desc.version >= 2)
        log = "effect: format version 2 is not drawn on the OpenGL device yet\n";
    if (!log.empty() || !Current())
    {
        if (errors)
            *errors = log;
        return D3DERR_INVALIDCALL;
    }
    const std::string vertexPrelude = VertexPrelude(desc.macros);
    const std::string pixelPrelude = PixelPrelude(desc.macros);
    std::vector<std::vector<ProgramInfo>> made;
    bool failed = false;
    for (const D3D9EffectTechnique& t : desc.techniques)
    {
        made.emplace_back();
        for (const D3D9EffectPass& p : t.passes)
        {
            if (!p.pixelStage.present)
            {
                log += "effect(" + std::to_string(p.line) + "): pass '" + p.name + "' has no pixel stage\n";
                failed = true;
                continue;
            }
            // #line makes the compiler's messages name the effect's lines.
            const std::string vertex = p.vertexStage.present
                                           ? vertexPrelude + "#line " + std::to_string(p.vertexStage.line) +
                                                 "\n" + p.vertexStage.source
                                           : vertexPrelude + kFixedVertexMain;
            const std::string pixel =
                pixelPrelude + "#line " + std::to_string(p.pixelStage.line) + "\n" + p.pixelStage.source;
            GLuint linked = LinkProgram(vertex, pixel, &log);
            if (!linked)
            {
                failed = true;
                continue;
            }
            made.back().push_back(Describe(linked));
        }
        if (t.passes.empty())
        {
            log += "effect(" + std::to_string(t.line) + "): technique '" + t.name + "' has no pass\n";
            failed = true;
        }
    }
    if (failed)
    {
        for (const auto& technique : made)
            for (const ProgramInfo& p : technique)
                glDeleteProgram(p.program);
        Trace("an effect does not compile:\n" + log);
        if (errors)
            *errors = log;
        return E_FAIL;
    }
    *program = std::make_unique<GLProgram>(this, std::move(made));
    return D3D_OK;
}
} // namespace

IDirect3D9* CreateGLDirect3D()
{
    return new GLDirect3D;
}
} // namespace d3d9_impl
