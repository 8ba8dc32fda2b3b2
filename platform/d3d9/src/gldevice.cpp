// The OpenGL device: Direct3D 9's device, resources and effects drawn with
// OpenGL 3.3 core, keeping Direct3D 9's conventions for every draw (fixed
// stages and effects alike):
// - clip-space depth 0 to 1 (glClipControl when the context has it, else
//   the vertex stage remaps z);
// - y down: the device's framebuffers hold the top row first (row 0 of the
//   GL image), so textures drawn into are read with Direct3D's texture
//   coordinates; the picture is flipped in clip space, which mirrors the
//   winding, so the front face is swapped to match;
// - pixel centres on integer coordinates: every position moves half a
//   pixel, pre-transformed and transformed alike;
// - A8R8G8B8 memory and D3DCOLOR vertex colours are BGRA bytes.
// Draws without a pass program go through the fixed-stage stand-in
// (glfixed.h), made per state key and cached.
//
// Counting: as every device's (DeviceCore); resources hold the device's
// inner count.
//
// Threads: the context is current on the device's thread alone (the one that
// made it). Resources are made, locked, filled and released on any thread,
// as a multithreaded Direct3D device allows: their bytes live in memory, and
// what GL must do for them waits in the device's queue until the device's
// thread next calls the device (see GLPending). No thread ever waits for
// the device's thread, which itself waits for loader threads. Drawing and
// everything that reads the frame stay on the device's thread.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "adapters.h"
#include "backends.h"
#include "d3d9effect.h"
#include "d3dx9math.h"
#include "devicecommon.h"
#include "formats.h"
#include "glcontext.h"
#include "glfixed.h"
#include "glformats.h"
#include "renderstates.h"
#include "surface.h"
#include "windebug.h"
#include "windiskname.h"

#ifndef GL_LOWER_LEFT
// Clip control belongs to GL 4.5, newer than the 3.3 core this device is built on, so a header may
// lack its two tokens. The guards keep the header's own definitions when it has them.
#define GL_LOWER_LEFT 0x8CA1
#endif
#ifndef GL_ZERO_TO_ONE
#define GL_ZERO_TO_ONE 0x935F
#endif

namespace d3d9_impl
{
namespace
{
// Callers pass the text without a line end, since one is added here. A compile log brings its own
// newline, which only leaves an empty line behind it.
void Trace(const std::string& text)
{
    OutputDebugStringA(("d3d9 opengl: " + text + "\r\n").c_str());
}

// Each text once per process: what the stand-in draws differently.
void TraceOnce(const std::string& text)
{
    // OffThread comes here from whatever thread made the wrong call, so the set needs the lock.
    // The text is the key and is kept for the life of the process, so keep changing values such as
    // addresses or frame counts out of it, or each one is traced and remembered anew.
    static std::mutex lock;
    static std::set<std::string> seen;
    std::lock_guard<std::mutex> guard(lock);
    if (seen.insert(text).second)
        Trace(text);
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
    // GL keeps error flags until they are read, so the error found here can come from any call
    // since the last check, not just the one before. Emptying the rest keeps a failure from being
    // blamed on the next caller, who would otherwise answer a Direct3D error for work that went
    // well.
    GLenum first = glGetError();
    if (first == GL_NO_ERROR)
        return true;
    while (glGetError() != GL_NO_ERROR)
    {
    }
    Trace(std::string(doing) + ": " + GLErrorName(first));
    return false;
}

// Direct3D blend factor to GL. D3DBLEND_ONE has no case of its own and takes the default, as does
// any value without a case. The blend factor pair reads the constant colour, which ApplyStates
// loads from D3DRS_BLENDFACTOR with glBlendColor.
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

// SUBTRACT is source minus destination and REVSUBTRACT destination minus source in both
// interfaces, so the two map straight across. D3DBLENDOP_ADD comes out of the default.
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

// Serves the depth and the stencil test. D3DCMP_ALWAYS comes out of the default, so an unknown
// value lets everything pass instead of hiding the geometry.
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

// The names cross over here. Direct3D's plain INCR and DECR wrap around while its SAT forms stop
// at the ends; GL's plain GL_INCR and GL_DECR stop and its WRAP forms wrap. At 255 in an 8-bit
// buffer, D3DSTENCILOP_INCR gives 0 and D3DSTENCILOP_INCRSAT stays at 255. KEEP is the default.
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

// Both interfaces order the vertices of strips and fans alike, so the vertex data needs no
// rewriting and only the mode is translated. Triangle lists come out of the default.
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

// The first GL texture unit of the vertex samplers. Pixel samplers use their own number as the
// unit, so kStages may not grow past 16, or the two ranges would share units.
constexpr GLuint kVertexSamplerUnit = 16; // vertex samplers 257 to 260
constexpr DWORD kVertexSamplers = 4;
// Slots number the pixel samplers first and the vertex samplers after them, in one dense range.
// The sampler states, the GL sampler objects and the bits of m_boundUnits are indexed by slot, and
// that mask holds 32 of them.
constexpr DWORD kSamplerSlots = kStages + kVertexSamplers;
constexpr DWORD kTargets = 4;
constexpr UINT kStreams = 16;

// The sampler slot of a Direct3D sampler number; -1 for none.
int SamplerSlot(DWORD sampler)
{
    // Pixel samplers keep their number and vertex samplers follow them: sampler 258 becomes slot
    // kStages + 1. The gap between the ranges, 256 for instance, gives -1, which callers must test
    // before they index with it.
    if (sampler < kStages)
        return int(sampler);
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + kVertexSamplers)
        return int(kStages + sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}

// What every vertex stage has: the conventions above as a function of the
// Direct3D clip position, and pre-transformed screen positions to it.
const char kVertexCommon[] =
    "uniform vec4 fx_viewport;\n"   // X, Y, width, height of the Direct3D viewport
    "uniform bool fx_depthRemap;\n" // without glClipControl
    "vec4 fx_pretransformed(vec4 p)\n"
    "{\n"
    "    float w = p.w != 0.0 ? 1.0 / p.w : 1.0;\n"
    "    vec2 ndc = vec2((p.x - fx_viewport.x) / fx_viewport.z * 2.0 - 1.0,\n"
    "                    1.0 - (p.y - fx_viewport.y) / fx_viewport.w * 2.0);\n"
    "    return vec4(ndc * w, p.z * w, w);\n"
    "}\n"
    "vec4 fx_toGL(vec4 p)\n"
    "{\n"
    "    p.x += p.w / fx_viewport.z;\n"
    "    p.y = -p.y + p.w / fx_viewport.w;\n"
    "    if (fx_depthRemap)\n"
    "        p.z = p.z * 2.0 - p.w;\n"
    "    return p;\n"
    "}\n";

// The alpha test that GL core no longer has, as a function the stage text can call: PixelText
// declares it and leaves the call to the stage. The cases are the D3DCMP numbers, and 8 (always)
// falls to the default. Alpha is first rounded to the nearest of 256 steps, as an 8-bit target
// would store it: 0.5 becomes floor(128.0) / 255, that is 128 / 255, which is compared with a
// reference that SetUniforms also gives in 255ths.
const char kPixelCommon[] = "uniform int fx_alphaFunc;\n"
                            "uniform float fx_alphaRef;\n"
                            "bool fx_alphaPasses(float alpha)\n"
                            "{\n"
                            "    float a = floor(alpha * 255.0 + 0.5) / 255.0;\n"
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
                            "}\n";

std::string Macros(const std::vector<std::pair<std::string, std::string>>& macros)
{
    // The defines keep the order of the list and stand before the common text, so they act on that
    // text as well as on the stage.
    std::string s;
    for (const auto& [name, value] : macros)
        s += "#define " + name + " " + value + "\n";
    return s;
}

// A stage's whole text: the common part, then the stage with its main
// renamed, then the main that applies the conventions.
std::string VertexText(const std::string& macros, const std::string& stage, int line)
{
    // GLSL wants #version before anything else, so the macros come after it. Worked through
    // fx_toGL for a 640 x 480 viewport at the origin: the pre-transformed corner (0, 0) is (-1, 1)
    // in Direct3D's clip space; x gains 1/640 and y becomes -1 + 1/480, which lands on window
    // position (0.5, 0.5), the centre of the first pixel of row 0. With the depth remap, z of 0
    // and w turn into -w and w, GL's own range.
    return "#version 330 core\n" + macros + kVertexCommon + "#define main fx_main\n" +
           (line > 0 ? "#line " + std::to_string(line) + "\n" : std::string()) + stage +
           "\n#undef main\nvoid main()\n{\n    fx_main();\n    gl_Position = fx_toGL(gl_Position);\n}\n";
}

std::string PixelText(const std::string& macros, const std::string& stage, int line)
{
    // A line above 0 makes the compiler's log count in the effect's own lines; with 0 the text is
    // numbered as it stands, which suits generated stages and the version 1 texts that carry their
    // #line inside. The outer main only calls the stage, so a pixel stage gets no convention
    // applied behind its back.
    return "#version 330 core\n" + macros + kPixelCommon + "#define main fx_main\n" +
           (line > 0 ? "#line " + std::to_string(line) + "\n" : std::string()) + stage +
           "\n#undef main\nvoid main()\n{\n    fx_main();\n}\n";
}

// The fixed contract's vertex inputs (see the effect reader), their names
// starting with prefix, and the transform's uniforms.
std::string ContractInputs(const std::string& prefix)
{
    // Locations 0 to 2 are written out here while SetAttributes asks FixedLocation, which answers
    // kFixedPosition, kFixedColor0 and kFixedColor1: the numbers have to agree, or a draw feeds
    // colours into positions. The texture coordinates take theirs from kFixedTexcoord directly.
    std::string s = "uniform bool fx_isPretransformed;\n"
                    "uniform mat4 fx_wvp;\n"
                    "layout(location = 0) in vec4 " + prefix + "position;\n"
                    "layout(location = 1) in vec4 " + prefix + "color;\n"
                    "layout(location = 2) in vec4 " + prefix + "specular;\n";
    // One input for each coordinate set, at consecutive locations from kFixedTexcoord on. All of
    // them are vec4, so a vertex with two components per set reads as (u, v, 0, 1), which is how
    // GL fills missing components.
    for (int i = 0; i < kFixedTexcoordSets; ++i)
        s += "layout(location = " + std::to_string(int(kFixedTexcoord) + i) + ") in vec4 " + prefix + "texcoord" +
             std::to_string(i) + ";\n";
    return s;
}

// Version 1 effects: the device's fixed contract.
std::string Version1VertexPrelude()
{
    // The outputs sit in a block with the instance name fx_v because the inputs already own the
    // plain names fx_color, fx_specular and fx_texcoordN. GL matches the block with the pixel
    // stage's by its block name, FxStage, and by its members, so this list and the one in
    // Version1PixelPrelude must stay the same in order and type.
    std::string s = ContractInputs("fx_");
    s += "out FxStage {\n    vec4 fx_color;\n    vec4 fx_specular;\n";
    for (int i = 0; i < kFixedTexcoordSets; ++i)
        s += "    vec4 fx_texcoord" + std::to_string(i) + ";\n";
    s += "} fx_v;\n"
         "vec4 fx_transform(vec4 p)\n"
         "{\n"
         "    return fx_isPretransformed ? fx_pretransformed(p) : fx_wvp * vec4(p.xyz, 1.0);\n"
         "}\n";
    return s;
}

std::string Version1PixelPrelude()
{
    // The same block as the vertex stage writes, here without an instance name, so that a pixel
    // stage reads fx_color and fx_texcoord0 as plain names.
    std::string s = "in FxStage {\n    vec4 fx_color;\n    vec4 fx_specular;\n";
    for (int i = 0; i < kFixedTexcoordSets; ++i)
        s += "    vec4 fx_texcoord" + std::to_string(i) + ";\n";
    s += "};\n";
    // Every stage gets a sampler whether the effect reads it or not. Those left unread are dropped
    // by the linker, and LinkProgram passes over names it cannot find.
    for (DWORD i = 0; i < kStages; ++i)
        s += "uniform sampler2D fx_sampler" + std::to_string(i) + ";\n";
    s += "layout(location = 0) out vec4 fx_out;\n";
    return s;
}

// The vertex stage of a version 1 pass that brings none of its own. The coordinate sets are copied
// by name from 0 to 7, so kFixedTexcoordSets may not fall below 8 without changing this text, or
// it would name inputs that are not declared.
const char kVersion1VertexMain[] = "void main()\n"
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

// Version 2 passes without a vertex stage: the fixed contract's outputs as
// plain varyings, which the pixel stage declares to read them
// (varying vec4 fx_texcoord0; ...).
std::string Version2FixedVertex()
{
    // The inputs take the prefix fx_in_ because the outputs here are plain varyings and need the
    // names fx_color and fx_texcoordN for themselves. Linking matches them by name with what the
    // pixel stage declares, so a stage may declare just the ones it reads.
    std::string s = ContractInputs("fx_in_");
    s += "out vec4 fx_color;\nout vec4 fx_specular;\n";
    for (int i = 0; i < kFixedTexcoordSets; ++i)
        s += "out vec4 fx_texcoord" + std::to_string(i) + ";\n";
    s += "void main()\n{\n"
         "    gl_Position = fx_isPretransformed ? fx_pretransformed(fx_in_position)\n"
         "                                      : fx_wvp * vec4(fx_in_position.xyz, 1.0);\n"
         "    fx_color = fx_in_color;\n    fx_specular = fx_in_specular;\n";
    for (int i = 0; i < kFixedTexcoordSets; ++i)
        s += "    fx_texcoord" + std::to_string(i) + " = fx_in_texcoord" + std::to_string(i) + ";\n";
    s += "}\n";
    return s;
}

std::string InfoLog(GLuint object, bool program)
{
    // The length GL reports counts the closing zero, and is 0 when there is no log. At least one
    // byte is allotted so that the call has a valid buffer; the text is then cut at the zero and
    // given a newline, so that the logs of several stages can be strung together.
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length)
            : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(std::max(length, 1)), '\0');
    program ? glGetProgramInfoLog(object, GLsizei(text.size()), nullptr, text.data())
            : glGetShaderInfoLog(object, GLsizei(text.size()), nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text;
}

// Compiles one stage; the compiler's log goes to log on failure.
GLuint CompileStage(GLenum kind, const std::string& text, std::string* log)
{
    // The log is added to, not replaced, so both stages of a program can report into one string.
    // On failure the shader object is deleted here and the caller gets 0, which leaves it nothing
    // to clean up for that stage.
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    *log += InfoLog(shader, false);
    glDeleteShader(shader);
    return 0;
}

// Uniform locations the device sets before each draw, and what a pass
// program reads.
struct ProgramInfo
{
    // The locations start at -1, which stands for a uniform the program does not have. Setting
    // code tests for that before computing a value, so a program pays only for what it reads.
    GLuint program = 0;
    GLint viewport = -1, depthRemap = -1, isPretransformed = -1;
    GLint wvp = -1, wv = -1, normalMatrix = -1, texMatrix = -1;
    GLint matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1, ambient = -1;
    GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1,
          lightAttenuation = -1, lightSpot = -1;
    GLint tfactor = -1, constant = -1, fogColor = -1, fogParams = -1, alphaFunc = -1, alphaRef = -1;
    // Version 2 passes: the attribute of each location (usage, index), and
    // the location of each effect uniform (-1: not in this pass).
    std::vector<std::pair<BYTE, BYTE>> inputs;
    // Parallel to the effect's list of uniforms: entry n is the location of uniform n, and
    // GLProgram::SetUniform indexes both lists with one number. An entry of -1 keeps its place,
    // for removing it would shift the ones behind it.
    std::vector<GLint> uniforms;
    // Chooses how SetAttributes finds an attribute: by the inputs list when set, by FixedLocation
    // when not. A version 2 pass without a vertex stage leaves it unset, since its inputs are the
    // fixed contract's.
    bool version2 = false;
    // The uniforms bound to constant registers, read from the device's
    // registers of their stage (0 vertex, 1 pixel) at each draw.
    struct RegisterUniform
    {
        D3D9EffectUniform uniform;
        GLint location = -1;
        int stage = 0;
    };
    // Refilled from the device's register files before each draw by UploadRegisters, so a constant
    // set by SetVertexShaderConstantF between two draws of one pass is seen by the second.
    std::vector<RegisterUniform> registers;
};

class GLDevice;

// A linked program, shared by the passes (and effects) of the same stages.
struct LinkedProgram
{
    // Used by the destructor to hand the GL program back. The program must therefore go before its
    // device does, which GLProgram sees to by clearing its passes before it gives up its hold on
    // the device.
    GLDevice* device = nullptr;
    ProgramInfo info;
    ~LinkedProgram();
};

// A linked program of the two stages with the inputs at their locations and
// the samplers bound to their units; 0 with the log on failure.
GLuint LinkProgram(const std::string& vertex, const std::string& pixel, const std::vector<std::string>& inputs,
                   const std::vector<std::pair<std::string, GLint>>& samplers, std::string* log)
{
    // Both stages are compiled before either result is looked at, so a broken effect reports the
    // faults of its vertex and its pixel stage in one go.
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
    // An input's place in the list becomes its attribute location. This has to come before the
    // link, which is when GL fixes locations, and SetAttributes relies on it when it takes the
    // index of a matching usage as the location. Inputs with a layout qualifier pass an empty
    // list.
    for (size_t i = 0; i < inputs.size(); ++i)
        glBindAttribLocation(program, GLuint(i), inputs[i].c_str());
    glLinkProgram(program);
    // Attached shaders are only marked here: GL frees them once the program lets go of them. Doing
    // it before the status check covers the failing path too.
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        *log += InfoLog(program, true);
        glDeleteProgram(program);
        return 0;
    }
    // Sampler units are part of the program's own state, so they are set once after the link and
    // not again for each draw. glUniform1i writes to the program in use, hence the brief
    // glUseProgram. A sampler the stages do not read has no location and is skipped.
    glUseProgram(program);
    for (const auto& [name, unit] : samplers)
    {
        GLint where = glGetUniformLocation(program, name.c_str());
        if (where >= 0)
            glUniform1i(where, unit);
    }
    glUseProgram(0);
    return program;
}

ProgramInfo Describe(GLuint program)
{
    ProgramInfo i;
    i.program = program;
    // Asks for every name the device knows how to fill. One that a program lacks, or that the
    // linker dropped as unused, answers -1, so the same list serves the fixed stages and both
    // effect versions.
    auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    i.viewport = at("fx_viewport");
    i.depthRemap = at("fx_depthRemap");
    i.isPretransformed = at("fx_isPretransformed");
    i.wvp = at("fx_wvp");
    i.wv = at("fx_wv");
    i.normalMatrix = at("fx_normalMatrix");
    i.texMatrix = at("fx_texMatrix");
    i.matDiffuse = at("fx_matDiffuse");
    i.matAmbient = at("fx_matAmbient");
    i.matSpecular = at("fx_matSpecular");
    i.matEmissive = at("fx_matEmissive");
    i.matPower = at("fx_matPower");
    i.ambient = at("fx_ambient");
    i.lightDiffuse = at("fx_lightDiffuse");
    i.lightSpecular = at("fx_lightSpecular");
    i.lightAmbient = at("fx_lightAmbient");
    i.lightPosition = at("fx_lightPosition");
    i.lightDirection = at("fx_lightDirection");
    i.lightAttenuation = at("fx_lightAttenuation");
    i.lightSpot = at("fx_lightSpot");
    i.tfactor = at("fx_tfactor");
    i.constant = at("fx_constant");
    i.fogColor = at("fx_fogColor");
    i.fogParams = at("fx_fogParams");
    i.alphaFunc = at("fx_alphaFunc");
    i.alphaRef = at("fx_alphaRef");
    return i;
}

std::array<float, 4> ColorOf(D3DCOLOR c)
{
    // D3DCOLOR packs alpha, red, green, blue from the top byte down, while GL takes red, green,
    // blue, alpha. 0x80FF0000 gives (1, 0, 0, 128/255).
    return {float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f,
            float(c >> 24) / 255.0f};
}

float FloatOf(DWORD bits)
{
    // Render and sampler states carry floats as the bits of a DWORD: 0x3F800000 is 1.0, not
    // 1065353216. Copying the bytes reads them without breaking the aliasing rules, as a pointer
    // cast would.
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The declaration a flexible vertex format stands for (stream 0); false
// for a format without a position.
bool DeclarationOfFVF(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* out, UINT* size)
{
    out->clear();
    // The running offset of the next element. An FVF fixes the order of its parts, so each add
    // must come in that order: position, normal, point size, diffuse, specular, then the
    // coordinate sets.
    WORD offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, WORD bytes)
    {
        out->push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = WORD(offset + bytes);
    };
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ:
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        break;
    case D3DFVF_XYZRHW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
        break;
    case 0x4002: // XYZW
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
        break;
    default:
        return false;
    }
    // Worked example: XYZ | NORMAL | DIFFUSE | TEX1 gives position at 0, normal at 12, colour at
    // 24 and two coordinates at 28, a vertex of 36 bytes. Moving one of these tests would shift
    // the offsets of all the parts behind it.
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & 0x020) // PSIZE
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    // More sets than the fixed contract has refuse the whole format. The elements added so far are
    // still in out at that point, so a caller must drop them when the answer is false, as Elements
    // does.
    const int sets = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (sets > kFixedTexcoordSets)
        return false;
    for (int i = 0; i < sets; ++i)
    {
        static const uint8_t kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                          D3DDECLTYPE_FLOAT1};
        static const WORD kBytes[4] = {8, 12, 16, 4};
        // Each set has a two-bit code from bit 16 up, and the codes do not count upwards: 0 is two
        // floats, 1 is three, 2 is four and 3 is one. A format that leaves these bits clear thus
        // gets two floats for each set.
        const DWORD code = (fvf >> (16 + 2 * i)) & 3;
        add(kTypes[code], D3DDECLUSAGE_TEXCOORD, uint8_t(i), kBytes[code]);
    }
    *size = offset;
    return true;
}

// How a declaration type is read as a GL attribute.
struct AttribFormat
{
    // Usually 1 to 4 components, but GL_BGRA for D3DCOLOR, a token GL accepts in place of the
    // count to swap red and blue. Code that wants a number of components must turn it into 4, as
    // FixedProgramFor does.
    GLint size;
    GLenum type;
    GLboolean normalized;
    UINT bytes;
};

bool AttribOf(uint8_t type, AttribFormat* f)
{
    // Types ending in N are normalised: a USHORT2N value of 65535 reads as 1.0, where a SHORT2
    // value of 300 reads as 300.0. A false answer leaves f as it was; CreateVertexDeclaration uses
    // it to refuse such a declaration, so later code may take the types of a bound one as
    // readable.
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1:
        *f = {1, GL_FLOAT, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_FLOAT2:
        *f = {2, GL_FLOAT, GL_FALSE, 8};
        return true;
    case D3DDECLTYPE_FLOAT3:
        *f = {3, GL_FLOAT, GL_FALSE, 12};
        return true;
    case D3DDECLTYPE_FLOAT4:
        *f = {4, GL_FLOAT, GL_FALSE, 16};
        return true;
    case D3DDECLTYPE_D3DCOLOR:
        *f = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_UBYTE4:
        *f = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_SHORT2:
        *f = {2, GL_SHORT, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_SHORT4:
        *f = {4, GL_SHORT, GL_FALSE, 8};
        return true;
    case D3DDECLTYPE_UBYTE4N:
        *f = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_SHORT2N:
        *f = {2, GL_SHORT, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_SHORT4N:
        *f = {4, GL_SHORT, GL_TRUE, 8};
        return true;
    case D3DDECLTYPE_USHORT2N:
        *f = {2, GL_UNSIGNED_SHORT, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_USHORT4N:
        *f = {4, GL_UNSIGNED_SHORT, GL_TRUE, 8};
        return true;
    case D3DDECLTYPE_UDEC3:
        *f = {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_DEC3N:
        *f = {4, GL_INT_2_10_10_10_REV, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_FLOAT16_2:
        *f = {2, GL_HALF_FLOAT, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_FLOAT16_4:
        *f = {4, GL_HALF_FLOAT, GL_FALSE, 8};
        return true;
    default:
        return false;
    }
}

// The fixed stages' location of an element; -1 for one they do not read.
int FixedLocation(uint8_t usage, uint8_t index)
{
    // POSITION and POSITIONT share a location, for the shader tells them apart by
    // fx_isPretransformed and not by the attribute. An element that gets -1, a second normal for
    // example, is passed over by SetAttributes and does no harm.
    switch (usage)
    {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
        return index == 0 ? int(kFixedPosition) : -1;
    case D3DDECLUSAGE_COLOR:
        return index == 0 ? int(kFixedColor0) : index == 1 ? int(kFixedColor1) : -1;
    case D3DDECLUSAGE_TEXCOORD:
        return index < kFixedTexcoordSets ? int(kFixedTexcoord) + index : -1;
    case D3DDECLUSAGE_NORMAL:
        return index == 0 ? int(kFixedNormal) : -1;
    default:
        return -1;
    }
}

GLenum AddressOf(DWORD address)
{
    switch (address)
    {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    // Mirror-once is the absolute coordinate clamped to the edge. Mirrored repeat gives the same
    // picture for coordinates from -1 to 1 and goes on mirroring beyond them.
    case 5: // MIRRORONCE
        return GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}
class GLSurface;

// A resource whose GL side is made or brought up to date on the device's
// thread. RunGL runs there with the context current and the device's
// resource lock held, which also guards what RunGL reads of the resource;
// failed tells whether GL refused what it last did.
class GLPending
{
public:
    virtual void RunGL() = 0;
    // Set while the resource is in the device's queue. It keeps a resource from being queued
    // twice, so that several changes made before the device's thread comes by are served by one
    // RunGL.
    bool queued = false;
    // Written by RunGL and read by Submit right after the queue was run, both under the resource
    // lock. On another thread nobody reads it for the caller: there the call has already answered
    // D3D_OK.
    bool failed = false;

protected:
    // Protected and not virtual: nobody deletes a resource through this base. The queue holds
    // plain pointers without a count, which is why a resource has to take itself out by Abandon
    // before it goes.
    ~GLPending() = default;
};

// The kinds of GL object a resource leaves behind for deletion.
enum class GLName
{
    Texture,
    Buffer,
    Renderbuffer,
    Framebuffer,
    Program,
    Query
};

// The changed boxes of an image or the changed ranges of a buffer (box with
// Right 0: all of it), in the order they were unlocked. Many small changes
// become one of all.
void AddChange(std::vector<D3DBOX>* changes, const D3DBOX& box)
{
    // Beyond this many boxes one upload of everything replaces them. With 64 boxes waiting, the
    // next one empties the list and leaves a single box with Right 0, after which further changes
    // are already covered and the list stays at one entry.
    constexpr size_t kMostChanges = 64;
    // An all-covering box stands alone in the list, so looking at the first entry is enough to
    // know that nothing needs adding.
    if (!changes->empty() && changes->front().Right == 0)
        return;
    if (box.Right == 0 || changes->size() >= kMostChanges)
        changes->assign(1, D3DBOX{});
    else
        changes->push_back(box);
}

// The bytes and GL image of a texture of any kind: faces x levels images,
// each kept in memory as Direct3D lays it out (rows of pixels or of 4 x 4
// blocks, top row first) so that it can be locked, and uploaded on unlock.
// Render-target textures live only in GL. Locks, unlocks and copies may come
// from any thread; what changed goes up in RunGL.
class TextureStore final : public GLPending
{
public:
    struct Image
    {
        // Size of the level in pixels; for block formats too, where the pitch below counts rows of
        // blocks.
        UINT width, height, depth;
        UINT pitch, slicePitch;
        std::vector<uint8_t> bytes;
        bool locked = false;
        bool readOnly = false;
        // The box handed out by the lock, kept because Unlock is not told what was locked and
        // needs it to know what changed.
        D3DBOX region{};
        std::vector<D3DBOX> changed{}; // unlocked, not yet uploaded
        // The store deletes it in its destructor and hands the same object to every caller, so two
        // requests for one level give one pointer. It has no count of its own: references to it
        // are references to the texture.
        GLSurface* surface = nullptr; // made on first GetSurfaceLevel
    };

    TextureStore(GLDevice* device, IUnknown* outer, GLenum target, D3DFORMAT format, const GLFormatEntry* gl,
                 DWORD usage, D3DPOOL pool, UINT width, UINT height, UINT depth, UINT levels, UINT faces);
    // Reached when the texture's count falls to zero, on whichever thread that happens. The GL
    // name then goes through the device, which deletes it at once or leaves it for its own thread.
    ~TextureStore();
    // Queues the GL texture with its first upload: D3D_OK, or on the device's
    // thread D3DERR_OUTOFVIDEOMEMORY (traced) when GL refuses it and
    // D3DERR_DEVICELOST without the context.
    HRESULT Create();
    // Makes the GL texture when it is not made yet, then uploads what
    // changed in the images not locked now.
    void RunGL() override;

    HRESULT Lock(UINT face, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags);
    // The same for a rectangle of a 2D image (null: all of it).
    HRESULT LockRect(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT Unlock(UINT face, UINT level);
    HRESULT Surface(UINT face, UINT level, IDirect3DSurface9** surface);
    HRESULT CopyFrom(const TextureStore& source);
    D3DSURFACE_DESC LevelDesc(UINT level) const;

    GLDevice* device() const { return m_device; }
    GLuint name() const { return m_name; }
    GLenum target() const { return m_target; }
    D3DFORMAT format() const { return m_format; }
    DWORD usage() const { return m_usage; }
    D3DPOOL pool() const { return m_pool; }
    UINT levels() const { return m_levels; }
    UINT faces() const { return m_faces; }
    // Images lie face by face, each with its levels together: in a cube map with three levels,
    // level 1 of face 2 is image 7. Callers check the ranges first, for nothing is checked here.
    const Image& image(UINT face, UINT level) const { return m_images[size_t(face) * m_levels + level]; }

private:
    bool MakeGL();
    bool Upload(UINT face, UINT level, const D3DBOX& box);
    Image& At(UINT face, UINT level) { return m_images[size_t(face) * m_levels + level]; }
    // Render targets and depth textures are drawn by GL, so a copy in memory would go stale. They
    // have no bytes, cannot be locked or updated, and take part in none of the upload steps.
    bool InMemory() const { return !(m_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)); }

    GLDevice* m_device;
    IUnknown* m_outer;
    GLenum m_target;
    D3DFORMAT m_format;
    const GLFormatEntry* m_gl;
    FormatLayout m_layout{};
    DWORD m_usage;
    D3DPOOL m_pool;
    UINT m_levels;
    UINT m_faces;
    std::vector<Image> m_images;
    GLuint m_name = 0;
    // Settled once in the constructor from the device's S3TC support. The memory image stays in
    // blocks either way, so a lock hands out what Direct3D promises, and only the upload differs.
    bool m_decode = false; // block formats decoded to RGBA8 at upload
};

// A surface: a level of a texture (sharing the texture's count), a
// renderbuffer of its own (render target or depth-stencil, multisampled or
// not), or the device's back buffer or depth buffer.
class GLSurface final : public ComObject<IDirect3DSurface9>, public GLPending
{
public:
    // A texture level.
    GLSurface(TextureStore* texture, IUnknown* outer, UINT face, UINT level);
    // A renderbuffer of its own in the GL format, made in RunGL; a lockable
    // one (32-bit colour, not multisampled) is read back when locked.
    GLSurface(GLDevice* device, const D3DSURFACE_DESC& desc, GLenum internal);
    void SetLockable() { m_lockable = true; }
    // One of the device's images (counted with outer when given, as a swap
    // chain's back buffer is).
    GLSurface(GLDevice* device, const D3DSURFACE_DESC& desc, GLuint renderbuffer, GLuint texture,
              IUnknown* outer = nullptr);
    // Makes the renderbuffer of its own.
    void RunGL() override;

    // A texture level counts with its texture.
    ULONG AddRef() override { return m_outer ? m_outer->AddRef() : ComObject::AddRef(); }
    ULONG Release() override { return m_outer ? m_outer->Release() : ComObject::Release(); }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    const D3DSURFACE_DESC& desc() const { return m_desc; }
    // Direct3D's way to read a count: the value Release answers after an AddRef is the count as it
    // was before. Reset compares it with the references the device itself holds.
    ULONG references()
    {
        AddRef();
        return Release();
    }
    // Decides the attachment point and the buffers of every copy, and whether
    // SetDepthStencilSurface takes the surface.
    bool depth() const { return IsDepthFormat(m_desc.Format); }
    // Attaches the surface to the framebuffer bound at target.
    void Attach(GLenum target, GLenum attachment) const;
    GLDevice* device() const { return m_device; }
    // Deletes a texture level's surface with its texture.
    void Drop() { delete this; }

private:
    ~GLSurface() override;

    GLDevice* m_device;
    // Null for a surface that counts for itself. When set, this object is deleted by its owner's
    // call to Drop and not by a count reaching zero.
    IUnknown* m_outer = nullptr;
    TextureStore* m_texture = nullptr;
    UINT m_face = 0;
    UINT m_level = 0;
    D3DSURFACE_DESC m_desc{};
    GLuint m_renderbuffer = 0;
    GLuint m_image = 0; // a device texture (the back buffer)
    // True just for a renderbuffer the surface made itself. It decides whether the destructor
    // gives back the GL name and the hold on the device: levels and the device's own images have
    // neither to give back.
    bool m_owned = false;
    // Kept because the renderbuffer may be made long after the constructor, when the device's
    // thread next runs the queue.
    GLenum m_internal = 0; // of a renderbuffer of its own
    // A lockable renderbuffer's lock: the whole image read back, the
    // rectangle handed out, written back on unlock unless read-only.
    bool m_lockable = false;
    bool m_locked = false;
    bool m_lockReadOnly = false;
    RECT m_lockRect{};
    // Holds the whole image while a lock is open, not just the rectangle, so that the pitch handed
    // out is the surface's and the write back can replace everything. Freed of its contents on
    // unlock.
    std::vector<uint8_t> m_lockBytes;
};

class GLTexture final : public ComObject<IDirect3DTexture9>
{
public:
    GLTexture(GLDevice* device, D3DFORMAT format, const GLFormatEntry* gl, DWORD usage, D3DPOOL pool, UINT width,
              UINT height, UINT levels)
        : m_store(device, this, GL_TEXTURE_2D, format, gl, usage, pool, width, height, 1, levels, 1)
    {
    }
    // How StoreOf reaches the images without knowing which kind of texture it has. The store lives
    // inside the texture, so the reference is good as long as the texture is.
    TextureStore& store() { return m_store; }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return m_store.levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        // Level 0 is the full size. A wrong level or a null pointer is refused here because
        // LevelDesc indexes the images without a check.
        if (level >= m_store.levels() || !desc)
            return D3DERR_INVALIDCALL;
        *desc = m_store.LevelDesc(level);
        return D3D_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        return m_store.LockRect(0, level, locked, rect, flags);
    }
    HRESULT UnlockRect(UINT level) override { return m_store.Unlock(0, level); }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override
    {
        return m_store.Surface(0, level, surface);
    }

private:
    ~GLTexture() override = default;
    TextureStore m_store;
};

class GLCubeTexture final : public ComObject<IDirect3DCubeTexture9>
{
public:
    GLCubeTexture(GLDevice* device, D3DFORMAT format, const GLFormatEntry* gl, DWORD usage, D3DPOOL pool, UINT edge,
                  UINT levels)
        : m_store(device, this, GL_TEXTURE_CUBE_MAP, format, gl, usage, pool, edge, edge, 1, levels, 6)
    {
    }
    TextureStore& store() { return m_store; }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return m_store.levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        if (level >= m_store.levels() || !desc)
            return D3DERR_INVALIDCALL;
        *desc = m_store.LevelDesc(level);
        return D3D_OK;
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override
    {
        // The face is checked against the last of the six before it becomes an index. The level is
        // left to the store, which checks it along with the lock state.
        return face > D3DCUBEMAP_FACE_NEGATIVE_Z ? D3DERR_INVALIDCALL : m_store.LockRect(face, level, locked, rect, flags);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override
    {
        return face > D3DCUBEMAP_FACE_NEGATIVE_Z ? D3DERR_INVALIDCALL : m_store.Unlock(face, level);
    }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override
    {
        if (face > D3DCUBEMAP_FACE_NEGATIVE_Z)
        {
            // The out pointer is cleared on this path as the store clears it on its own, so a
            // caller never reads an old pointer after a refused call.
            if (surface)
                *surface = nullptr;
            return D3DERR_INVALIDCALL;
        }
        return m_store.Surface(face, level, surface);
    }

private:
    ~GLCubeTexture() override = default;
    TextureStore m_store;
};

class GLVolumeTexture final : public ComObject<IDirect3DVolumeTexture9>
{
public:
    GLVolumeTexture(GLDevice* device, D3DFORMAT format, const GLFormatEntry* gl, DWORD usage, D3DPOOL pool,
                    UINT width, UINT height, UINT depth, UINT levels)
        : m_store(device, this, GL_TEXTURE_3D, format, gl, usage, pool, width, height, depth, levels, 1)
    {
    }
    TextureStore& store() { return m_store; }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return m_store.levels(); }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override
    {
        // Volumes describe themselves with a depth, which the surface description of LevelDesc has
        // no room for, so the structure is filled from the image directly.
        if (level >= m_store.levels() || !desc)
            return D3DERR_INVALIDCALL;
        const TextureStore::Image& i = m_store.image(0, level);
        *desc = D3DVOLUME_DESC{m_store.format(), D3DRTYPE_VOLUME, m_store.usage(), m_store.pool(),
                               i.width,          i.height,        i.depth};
        return D3D_OK;
    }
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override
    {
        // The store's Lock writes through the pointer without testing it, as its 2D caller
        // LockRect has tested its own. The volume's test is therefore made here.
        return locked ? m_store.Lock(0, level, locked, box, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockBox(UINT level) override { return m_store.Unlock(0, level); }

private:
    ~GLVolumeTexture() override = default;
    TextureStore m_store;
};

// The store behind any texture of this device; null for others.
TextureStore* StoreOf(IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return nullptr;
    // The cast goes down in two steps. GetType names the interface the object has, which makes the
    // static cast right, and the dynamic cast then tells this device's class from another
    // implementation of the same interface. Without the second step a foreign texture would be
    // read as if it had a store.
    switch (texture->GetType())
    {
    case D3DRTYPE_TEXTURE:
        if (auto* t = dynamic_cast<GLTexture*>(static_cast<IDirect3DTexture9*>(texture)))
            return &t->store();
        return nullptr;
    case D3DRTYPE_CUBETEXTURE:
        if (auto* t = dynamic_cast<GLCubeTexture*>(static_cast<IDirect3DCubeTexture9*>(texture)))
            return &t->store();
        return nullptr;
    case D3DRTYPE_VOLUMETEXTURE:
        if (auto* t = dynamic_cast<GLVolumeTexture*>(static_cast<IDirect3DVolumeTexture9*>(texture)))
            return &t->store();
        return nullptr;
    default:
        return nullptr;
    }
}

// Vertex and index buffers: a GL buffer and the bytes in memory that a lock
// hands out; the unlocked ranges go up in RunGL, a discarding lock of a
// dynamic buffer orphaning the GL store first.
template <class I, class Desc> class GLBuffer final : public ComObject<I>, public GLPending
{
public:
    GLBuffer(GLDevice* device, const Desc& desc) : m_device(device), m_desc(desc)
    {
        // The bytes start as zeros and keep this size for the buffer's life, so pointers handed
        // out by a lock stay good while the device's thread reads other parts of them.
        m_bytes.resize(desc.Size);
        AddDeviceRef();
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return m_desc.Type; }
    HRESULT GetDesc(Desc* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    // Queues the GL buffer: as TextureStore::Create.
    HRESULT Create();
    // Makes the GL buffer of the bytes when it is not made yet, else uploads
    // the ranges unlocked since, unless it is locked now.
    void RunGL() override;
    // 0 until the device's thread has made the buffer. The draw path reads it after Current has
    // run the queue, when a buffer made by a loader thread has its name.
    GLuint name() const { return m_name; }
    UINT size() const { return m_desc.Size; }
    const Desc& desc() const { return m_desc; }

private:
    ~GLBuffer() override;
    void AddDeviceRef();

    GLDevice* m_device;
    GLuint m_name = 0;
    Desc m_desc;
    std::vector<uint8_t> m_bytes;
    bool m_locked = false;
    // The open lock's range in bytes and its flags. Unlock gets no arguments and turns these into
    // a change, or into nothing for a read-only lock.
    UINT m_lockOffset = 0;
    UINT m_lockSize = 0;
    DWORD m_lockFlags = 0;
    // The change list made for image boxes serves here too, with Left and Right as the first byte
    // and the one past the last. Bytes 64 to 96 are the box {64, 0, 96, 1, 0, 1}, and Right 0
    // again means everything.
    std::vector<D3DBOX> m_changed; // byte ranges, Left to Right
    bool m_orphan = false;         // a discarding unlock since the last upload
};
using GLVertexBuffer = GLBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using GLIndexBuffer = GLBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class GLDeclaration final : public ComObject<IDirect3DVertexDeclaration9>
{
public:
    GLDeclaration(GLDevice* device, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override
    {
        if (!count)
            return D3DERR_INVALIDCALL;
        // One more than the stored elements, since the caller's array must end with the end
        // element, which is not kept. A first call with null elements asks just for this count,
        // and the second fills an array of that size.
        const UINT n = UINT(m_elements.size()) + 1;
        if (elements)
        {
            std::copy(m_elements.begin(), m_elements.end(), elements);
            elements[n - 1] = D3DVERTEXELEMENT9 D3DDECL_END();
        }
        *count = n;
        return D3D_OK;
    }
    const std::vector<D3DVERTEXELEMENT9>& elements() const { return m_elements; }

private:
    ~GLDeclaration() override;
    GLDevice* m_device;
    std::vector<D3DVERTEXELEMENT9> m_elements; // without the end element
};

// Shader objects keep their token stream (effects make them; the passes'
// programs are the effect's).
template <class I> class GLShader final : public ComObject<I>
{
public:
    GLShader(GLDevice* device, std::vector<DWORD> tokens);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetFunction(void* data, UINT* size) override
    {
        if (!size)
            return D3DERR_INVALIDCALL;
        // With null data the call only tells the size. With data, size is also an input: a buffer
        // too small is refused before a byte is written, and size is left as the caller set it.
        const UINT bytes = UINT(m_tokens.size() * 4);
        if (data)
        {
            if (*size < bytes)
                return D3DERR_INVALIDCALL;
            std::memcpy(data, m_tokens.data(), bytes);
        }
        *size = bytes;
        return D3D_OK;
    }

private:
    ~GLShader() override;
    GLDevice* m_device;
    std::vector<DWORD> m_tokens;
};
// An occlusion query: the samples that passed the depth test between its
// begin and its end, counted by GL_SAMPLES_PASSED. GL counts one query at
// a time, so a begin while another query counts is refused. The GL object
// is made at the first begin; begin, end and reading the result are the
// device thread's, as drawing is.
class GLQuery final : public ComObject<IDirect3DQuery9>
{
public:
    explicit GLQuery(GLDevice* device);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_OCCLUSION; }
    DWORD GetDataSize() override { return sizeof(DWORD); }
    HRESULT Issue(DWORD flags) override;
    // S_OK with the count once GL has it, S_FALSE before (a flush asked for
    // with D3DGETDATA_FLUSH); a query never issued counts nothing.
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;

private:
    ~GLQuery() override;
    GLDevice* m_device;
    GLuint m_name = 0;
    // Fresh has no result to ask GL for, Begun cannot be read yet, and Ended may be read as often
    // as the caller likes. A new begin leads back to Begun from any of them.
    enum class State
    {
        Fresh,
        Begun,
        Ended
    } m_state = State::Fresh;
};

class GLProgram;
class GLDirect3D;

class GLDevice final : public DeviceCore
{
public:
    GLDevice(GLDirect3D* d3d, const D3DPRESENT_PARAMETERS& resolved, std::unique_ptr<GLContext> context);

    // Makes the GL objects; false (traced) when one cannot be made.
    bool Start();
    // The thread that made the device, where its context is current.
    bool OnDeviceThread() const { return std::this_thread::get_id() == m_thread; }
    // On the device's thread: makes the context current and runs the GL work
    // other threads left. False on other threads, or when the context cannot
    // be made current.
    bool Current();
    // Guards the queue and what resources share with RunGL: their locks,
    // changes and GL names.
    std::recursive_mutex& resourceLock() { return m_resourceLock; }
    // Queues the resource's GL work (once) and answers: D3D_OK on other
    // threads (the work waits for the device's thread); on the device's
    // thread the work is run, and refused is answered when GL refused it,
    // D3DERR_DEVICELOST when the context cannot be made current.
    HRESULT Submit(GLPending* resource, HRESULT refused);
    // A resource going: out of the queue, and its GL object (read under the
    // lock, 0 for none) deleted.
    void Abandon(GLPending* resource, GLName kind, const GLuint& name);
    // Deletes a GL object on the device's thread, or queues its deletion.
    void DeleteGL(GLName kind, GLuint name);
    // The answer of a call that draws, presents or reads the frame on
    // another thread than the device's (traced once per call).
    HRESULT OffThread(const char* call);
    // Resources hold the device through these two, one call in the constructor and one in the
    // destructor. A missing DropResource would keep the device alive for good, and one too many
    // would free it under its resources.
    void AddResource() { AddInner(); }
    void DropResource() { DropInner(); }
    bool NativeS3TC() const { return m_s3tc; }

    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override
    {
        // Slots past kStages are vertex textures and live in this class; the others, the number
        // that fits no sampler included, are left to the base class to answer.
        const int slot = SamplerSlot(stage);
        if (slot >= int(kStages))
            return HandOut(m_vertexTextures[slot - kStages], texture);
        return DeviceCore::GetTexture(stage, texture);
    }
    HRESULT SetFVF(DWORD fvf) override
    {
        // An FVF code stands in for the declaration.
        m_fvf = fvf;
        // A declaration and an FVF exclude each other, and Elements looks at the declaration
        // first. Without dropping it here the new code would have no effect on the draws.
        Hold<GLDeclaration>(&m_declaration, nullptr);
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        // Only the bound is checked, and the value is kept as given. GL hears of it in ApplyStates
        // or SetUniforms at the next draw, so setting a state needs no context and costs nothing
        // by itself.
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
        // Scenes do not nest: a second BeginScene and an EndScene without a begin are refused. The
        // flag touches no GL.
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
        // Such surfaces are plain memory and need no GL work, which is why nothing is submitted to
        // the queue.
        HRESULT hr = CheckOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
        if (FAILED(hr))
            return hr;
        *surface = new MemorySurface(this, width, height, format, pool, nullptr);
        return D3D_OK;
    }
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) override;

    // The device is never lost by itself.
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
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

    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        // Both bounds guard the array index. The stages here are the fixed ones, whose number is
        // separate from the kStages samplers that an effect may use.
        if (stage >= DWORD(kFixedStages) || type >= kStageStateTypes)
            return D3DERR_INVALIDCALL;
        m_stageStates[stage][type] = value;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override
    {
        if (!value || stage >= DWORD(kFixedStages) || type >= kStageStateTypes)
            return D3DERR_INVALIDCALL;
        *value = m_stageStates[stage][type];
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        const int slot = SamplerSlot(sampler);
        // Sampler states count from D3DSAMP_ADDRESSU, so 0 is refused as well as anything past the
        // end. Vertex samplers are reached by their Direct3D numbers, which SamplerSlot maps to
        // the rows behind the pixel samplers.
        if (slot < 0 || type < D3DSAMP_ADDRESSU || type >= kSamplerStateTypes)
            return D3DERR_INVALIDCALL;
        m_samplerStates[slot][type] = value;
        return D3D_OK;
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override
    {
        const int slot = SamplerSlot(sampler);
        if (!value || slot < 0 || type < D3DSAMP_ADDRESSU || type >= kSamplerStateTypes)
            return D3DERR_INVALIDCALL;
        *value = m_samplerStates[slot][type];
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        // Transform answers null for a state that names no matrix, and the call is then refused.
        // The view and world matrices take effect at the next draw, when SetUniforms multiplies
        // them.
        D3DMATRIX* m = Transform(state);
        if (!m || !matrix)
            return D3DERR_INVALIDCALL;
        *m = *matrix;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override
    {
        D3DMATRIX* m = Transform(state);
        if (!m || !matrix)
            return D3DERR_INVALIDCALL;
        *matrix = *m;
        return D3D_OK;
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override
    {
        // The three light types are consecutive numbers, so two comparisons cover them. A type
        // outside would end up in the key of the fixed program.
        if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
            return D3DERR_INVALIDCALL;
        // Creates the slot when the index is new, with the light off because the map zeroes a new
        // entry. Setting an enabled light again changes its values and leaves it enabled.
        m_lights[index].light = *light;
        return D3D_OK;
    }
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override
    {
        auto found = m_lights.find(index);
        if (!light || found == m_lights.end())
            return D3DERR_INVALIDCALL;
        *light = found->second.light;
        return D3D_OK;
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override
    {
        // Enabling a light never set gives Direct3D's default light.
        auto found = m_lights.find(index);
        if (found == m_lights.end())
        {
            D3DLIGHT9 l{};
            l.Type = D3DLIGHT_DIRECTIONAL;
            l.Diffuse = {1, 1, 1, 0};
            l.Direction = {0, 0, 1};
            // A light enabled before it is set needs a slot all the same, for the flag lives
            // there. SetLight later replaces the values without touching the flag.
            found = m_lights.emplace(index, LightSlot{l, false}).first;
        }
        found->second.enabled = enable != FALSE;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override
    {
        if (!material)
            return D3DERR_INVALIDCALL;
        m_material = *material;
        return D3D_OK;
    }
    HRESULT GetMaterial(D3DMATERIAL9* material) override
    {
        if (!material)
            return D3DERR_INVALIDCALL;
        *material = m_material;
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override
    {
        if (!viewport)
            return D3DERR_INVALIDCALL;
        *viewport = m_viewport;
        return D3D_OK;
    }
    HRESULT SetNPatchMode(float) override { return D3D_OK; }
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override
    {
        if (!surface || index >= kTargets)
            return D3DERR_INVALIDCALL;
        // The pointer is written before the answer is chosen, so an empty target gives a null
        // pointer together with D3DERR_NOTFOUND.
        HandOut<IDirect3DSurface9>(m_targets[index], surface);
        return m_targets[index] ? D3D_OK : D3DERR_NOTFOUND;
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override
    {
        if (!surface)
            return D3DERR_INVALIDCALL;
        HandOut<IDirect3DSurface9>(m_depthSurface, surface);
        return m_depthSurface ? D3D_OK : D3DERR_NOTFOUND;
    }
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override
    {
        if (!surface)
            return D3DERR_INVALIDCALL;
        *surface = nullptr;
        // The device's own chain is number 0 and has one back buffer. The out pointer is already
        // null at this point, so a refused call leaves nothing stale behind.
        if (swapChain != 0 || index != 0)
            return D3DERR_INVALIDCALL;
        return HandOut<IDirect3DSurface9>(m_backBuffer, surface);
    }
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override
    {
        return MakeShader(function, 0xFFFE, shader);
    }
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override
    {
        return MakeShader(function, 0xFFFF, shader);
    }
    // Occlusion queries only; a null out pointer asks whether a type is
    // offered.
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override
    {
        if (query)
            *query = nullptr;
        if (type != D3DQUERYTYPE_OCCLUSION)
            return D3DERR_NOTAVAILABLE;
        if (query)
            *query = new GLQuery(this);
        return D3D_OK;
    }
    // The occlusion query counting now, null when none does.
    GLQuery*& CountingQuery() { return m_countingQuery; }
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override
    {
        // A declaration of another class is refused instead of being kept, as draws read its
        // elements directly. Null is allowed and hands the choice back to the FVF.
        GLDeclaration* d = declaration ? dynamic_cast<GLDeclaration*>(declaration) : nullptr;
        if (declaration && !d)
            return D3DERR_INVALIDCALL;
        Hold(&m_declaration, d);
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override
    {
        GLVertexBuffer* b = buffer ? dynamic_cast<GLVertexBuffer*>(buffer) : nullptr;
        if (stream >= kStreams || (buffer && !b))
            return D3DERR_INVALIDCALL;
        // Null unbinds the stream. A draw whose elements read that stream is then refused by
        // SetAttributes, while streams the declaration does not name may stay empty.
        Hold(&m_streams[stream].buffer, b);
        m_streams[stream].offset = offset;
        m_streams[stream].stride = stride;
        return D3D_OK;
    }
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override
    {
        // The setting is stored whole, flag bits and count together: bit 30 marks indexed data
        // with the number of instances, bit 31 instance data with its step. Draw and SetAttributes
        // take it apart.
        if (!ValidStreamFrequency(stream, setting, kStreams))
            return D3DERR_INVALIDCALL;
        m_streams[stream].frequency = setting;
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override
    {
        GLIndexBuffer* b = buffer ? dynamic_cast<GLIndexBuffer*>(buffer) : nullptr;
        if (buffer && !b)
            return D3DERR_INVALIDCALL;
        Hold(&m_indices, b);
        return D3D_OK;
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override
    {
        // The shader object is held just so that GetVertexShader can answer it. Draws take their
        // program from the effect pass or the fixed stages, not from here.
        Hold(&m_vertexShader, shader);
        return D3D_OK;
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override
    {
        Hold(&m_pixelShader, shader);
        return D3D_OK;
    }
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override { return HandOut(m_vertexShader, shader); }
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override { return HandOut(m_pixelShader, shader); }
    // The constant registers stay until changed; effect uniforms bound to
    // registers read them at each draw.
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count4) override
    {
        // The letter names the register set as in Direct3D's assembly: c for floats, i for
        // integers, b for bools. The number after it is the stage, 0 for vertex and 1 for pixel.
        return SetRegisters('c', 0, start, data, count4);
    }
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count4) override
    {
        return SetRegisters('i', 0, start, data, count4);
    }
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override
    {
        return SetRegisters('b', 0, start, data, count);
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count4) override
    {
        return SetRegisters('c', 1, start, data, count4);
    }
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count4) override
    {
        return SetRegisters('i', 1, start, data, count4);
    }
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override
    {
        return SetRegisters('b', 1, start, data, count);
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertexIndex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;

    void SetCreation(const D3DDEVICE_CREATION_PARAMETERS& creation) { m_creation = creation; }
    // The SDL window the context draws in (null for a headless context).
    void SetSdlWindow(void* window) { m_sdlWindow = window; }

    HRESULT CreateEffectProgram(const D3D9EffectDesc& desc, std::string* errors,
                                std::unique_ptr<D3D9EffectProgram>* program) override;

    // The pass program draws use until EndPass (null: the fixed stages).
    void UsePass(const ProgramInfo* pass) { m_pass = pass; }
    // An effect's value of a register-bound uniform, into its registers.
    void StoreRegisters(const ProgramInfo::RegisterUniform& r, const void* data);
    // A program of the two texts, shared while any pass holds it; null
    // with the log when it does not link.
    std::shared_ptr<LinkedProgram> Program(const std::string& vertex, const std::string& pixel,
                                           const std::vector<std::string>& inputs,
                                           const std::vector<std::pair<std::string, GLint>>& samplers,
                                           std::string* log);
    // A surface's framebuffer for reading or blitting (made on demand).
    GLuint ReadFramebufferOf(const GLSurface* surface);
    // Copies a back buffer (top row first) to a presented image and, when
    // there is a window, shows it there; false (traced) on a GL error.
    bool PresentImage(const GLSurface* back, GLuint presentedFramebuffer, int width, int height, void* sdlWindow);
    // Reads a presented image into a system-memory A8R8G8B8 surface of its
    // size; opaque unless the format has alpha.
    HRESULT ReadPresented(GLuint presentedFramebuffer, UINT width, UINT height, D3DFORMAT format,
                          IDirect3DSurface9* destination);
    GLContext& context() { return *m_context; }

private:
    ~GLDevice() override;
    void ReleaseBindings() override;

    struct LightSlot
    {
        D3DLIGHT9 light;
        bool enabled;
    };
    struct Stream
    {
        GLVertexBuffer* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
        UINT frequency = 1; // D3DSTREAMSOURCE_* setting
    };
    // A draw's vertex source: the bound streams, or one stream of the
    // caller's memory.
    struct Source
    {
        // Null when neither a declaration nor a usable FVF is set, which Draw answers with an
        // error.
        const std::vector<D3DVERTEXELEMENT9>* elements;
        const void* userVertices = nullptr; // DrawPrimitiveUP
        UINT userStride = 0;
        UINT userBytes = 0;
    };

    template <class T> static void Hold(T** slot, T* object)
    {
        // The new object is counted before the old one is released. Binding the object that is
        // already bound would otherwise drop its last reference and leave the slot pointing at
        // freed memory. Either side may be null, so the same call binds, replaces and clears.
        if (object)
            object->AddRef();
        if (*slot)
            (*slot)->Release();
        *slot = object;
    }
    HRESULT SetRegisters(char set, int stage, UINT start, const void* data, UINT count);
    std::vector<uint32_t>& RegisterFile(char set, int stage);
    void UploadRegisters(const ProgramInfo& p);
    template <class I> HRESULT MakeShader(const DWORD* function, DWORD kind, I** shader);
    D3DMATRIX* Transform(D3DTRANSFORMSTATETYPE state)
    {
        // The states are scattered numbers, so each range is mapped by its distance from its first
        // member. All 256 world matrices can be set and read back, while the device's own uniforms
        // use number 0.
        if (state == D3DTS_VIEW)
            return &m_view;
        if (state == D3DTS_PROJECTION)
            return &m_projection;
        if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
            return &m_texture[state - D3DTS_TEXTURE0];
        if (state >= D3DTS_WORLD && state < D3DTS_WORLD + 256)
            return &m_world[state - D3DTS_WORLD];
        return nullptr;
    }
    void DefaultStates();
    bool MakeBackBuffer();
    // Binds the draw framebuffer of the bound targets; false (traced) when
    // it is not complete.
    bool BindTargets();
    void ApplyStates();
    void BindSamplers();
    const ProgramInfo* FixedProgramFor(const std::vector<D3DVERTEXELEMENT9>& elements, bool* ok);
    void SetUniforms(const ProgramInfo& p, bool pretransformed);
    bool SetAttributes(const ProgramInfo& p, const Source& source, int baseVertex);
    const std::vector<D3DVERTEXELEMENT9>* Elements();
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const Source& source, UINT startVertex,
                 const void* indices, D3DFORMAT indexFormat, UINT startIndex, int baseVertex);
    // Reads a framebuffer, top row first (the device's own images), or
    // bottom row first (a window's), into BGRA bytes top row first.
    void ReadTopFirst(GLuint framebuffer, int width, int height, bool bottomUp, std::vector<uint8_t>* out,
                      int x = 0, int y = 0);
    // The window frames go to when Present names none.
    HWND OwnWindow() const
    {
        // The device window wins and the focus window stands in for it when the first is null.
        // Present compares the window a caller names with this one.
        return m_params.hDeviceWindow ? m_params.hDeviceWindow : m_creation.hFocusWindow;
    }
    // Present into a window other than the device's: the source rectangle of
    // the back buffer, the device's own window and front buffer untouched.
    HRESULT PresentElsewhere(const RECT& source, const RECT* destRect, HWND window,
                             const platform_d3d9::WindowInfo& info);

    // A surface of a renderbuffer of its own, made as the resources are.
    HRESULT MakeRenderbufferSurface(const D3DSURFACE_DESC& desc, GLenum internal, IDirect3DSurface9** surface,
                                    bool lockable = false);

public:
    // A colour renderbuffer's BGRA bytes, top row first, read back or
    // written over: on the device's thread with the context current only.
    bool ReadSurface(const GLSurface* surface, std::vector<uint8_t>* out);
    bool WriteSurface(const GLSurface* surface, const std::vector<uint8_t>& bytes);

private:
    // Under the resource lock: the queue, each resource in it once.
    void Queue(GLPending* resource);
    void Forget(GLPending* resource);
    // Runs the queued work and the queued deletions; the context is current.
    void RunPending();
    // Deletes right away and so wants the context current. DeleteGL is the one to call when that
    // is not certain.
    void Delete(GLName kind, GLuint name);

    GLDirect3D* m_d3d;
    D3DDEVICE_CREATION_PARAMETERS m_creation{};
    D3DPRESENT_PARAMETERS m_params;
    std::unique_ptr<GLContext> m_context;
    void* m_sdlWindow = nullptr;
    // Fixed when the device is constructed, so CreateDevice must run on the thread that is going
    // to draw.
    const std::thread::id m_thread = std::this_thread::get_id();
    // Recursive because the device's thread can hold it twice: RunPending may be entered by a call
    // made while the same thread already has the lock.
    std::recursive_mutex m_resourceLock;
    // Plain pointers in the order of queueing. A resource leaves the list in Forget when it goes
    // and in RunPending when it is served.
    std::vector<GLPending*> m_pending;
    // GL objects whose owners went away on another thread. The owner is gone by the time they are
    // deleted, so name and kind are all that is kept.
    std::vector<std::pair<GLName, GLuint>> m_doomed;
    // Lets Current, which runs before each draw, skip the lock when there is nothing to do. It is
    // set while the lock is held, after the list has its new entry.
    std::atomic<bool> m_hasPending{false}; // either list is not empty
    const ProgramInfo* m_pass = nullptr;
    // Direct3D 9's constant registers of the vertex [0] and pixel [1]
    // stages, as 4-byte cells: floats and integers four to a register,
    // bools one.
    std::vector<uint32_t> m_floatRegisters[2] = {std::vector<uint32_t>(256 * 4), std::vector<uint32_t>(224 * 4)};
    std::vector<uint32_t> m_intRegisters[2] = {std::vector<uint32_t>(16 * 4), std::vector<uint32_t>(16 * 4)};
    std::vector<uint32_t> m_boolRegisters[2] = {std::vector<uint32_t>(16), std::vector<uint32_t>(16)};
    bool m_clipControl = false;
    bool m_s3tc = false;
    // The free texture memory the driver reports (NVIDIA's or AMD's memory
    // query), refreshed at every Present; 0 when it reports none.
    enum class MemoryQuery
    {
        None,
        Nvx,
        Ati
    };
    MemoryQuery m_memoryQuery = MemoryQuery::None;
    // Atomic so that GetAvailableTextureMem can be called from any thread while Present refreshes
    // it.
    std::atomic<UINT> m_driverTextureMemory{0};
    void ReadTextureMemory();

    GLuint m_colour = 0;
    GLuint m_depth = 0;
    // The presented image is a copy apart from the back buffer. GetFrontBufferData reads it, and
    // what the caller draws into the back buffer after Present does not disturb it.
    GLuint m_presentedFramebuffer = 0;
    GLuint m_presentedColour = 0;
    // One draw framebuffer serves every set of targets, with its attachments changed as needed.
    // Copies borrow it and must set m_targetsChanged so that the next draw attaches the targets
    // again.
    GLuint m_drawFramebuffer = 0;
    GLuint m_readFramebuffer = 0;
    GLuint m_vertexArray = 0;
    GLuint m_streamBuffer = 0; // vertices of draws from memory
    GLuint m_indexBuffer = 0;  // indices of draws from memory
    GLuint m_samplers[kSamplerSlots] = {};
    GLSurface* m_backBuffer = nullptr;
    GLSurface* m_autoDepth = nullptr;

    GLSurface* m_targets[kTargets] = {};
    GLSurface* m_depthSurface = nullptr;
    // Starts true so that the first BindTargets attaches everything. Whoever changes a target, the
    // depth surface or the draw framebuffer's attachments has to set it.
    bool m_targetsChanged = true;
    // The answer of the last full check, handed out again while nothing has changed, so that the
    // completeness query does not run for each draw.
    bool m_targetsComplete = false;
    // A slot without a texture needs GL calls only when its bit says that something is still bound
    // there. For the rest BindSamplers can pass by without touching the unit.
    uint32_t m_boundUnits = 0; // sampler slots with a texture bound in GL
    D3DVIEWPORT9 m_viewport{};
    DWORD m_stageStates[kFixedStages][kStageStateTypes] = {};
    DWORD m_samplerStates[kSamplerSlots][kSamplerStateTypes] = {};
    IDirect3DBaseTexture9* m_vertexTextures[kVertexSamplers] = {};
    D3DMATRIX m_view{}, m_projection{};
    D3DMATRIX m_texture[8]{};
    std::vector<D3DMATRIX> m_world = std::vector<D3DMATRIX>(256);
    // Ordered by index, and both FixedProgramFor and SetUniforms rely on it: the program's light n
    // and the uniforms' light n are the same because both walk the map in this order.
    std::map<DWORD, LightSlot> m_lights;
    D3DMATERIAL9 m_material{};
    GLDeclaration* m_declaration = nullptr;
    std::vector<D3DVERTEXELEMENT9> m_fvfElements;
    // The code m_fvfElements was made from. All bits set marks it as not made yet, so the first
    // draw by FVF fills it.
    DWORD m_fvfElementsOf = ~0u;
    Stream m_streams[kStreams];
    GLIndexBuffer* m_indices = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;

    // Programs of the fixed stages by the text of their state key, kept until the device goes. A
    // state combination that failed to link is kept too, with program 0.
    std::unordered_map<std::string, ProgramInfo> m_fixed;
    // Weak references: the cache finds a program that some pass still holds without keeping it
    // alive after the last effect using it is gone.
    std::map<std::string, std::weak_ptr<LinkedProgram>> m_programs;
    GLQuery* m_countingQuery = nullptr;
};

// An effect's passes on this device: one linked program each.
class GLProgram final : public D3D9EffectProgram
{
public:
    // A pass: its linked program (shared) and what this effect reads of it.
    struct Pass
    {
        std::shared_ptr<LinkedProgram> linked;
        ProgramInfo info;
    };
    GLProgram(GLDevice* device, std::vector<std::vector<Pass>> passes, std::vector<D3D9EffectUniform> uniforms)
        : m_device(device), m_passes(std::move(passes)), m_uniforms(std::move(uniforms))
    {
        m_device->AddResource();
    }
    ~GLProgram() override
    {
        // The device keeps a bare pointer into m_passes for its draws, so it must be cleared
        // before the passes go. The passes in turn go before DropResource, since their programs
        // call the device when they are deleted and that call may end it.
        m_device->UsePass(nullptr);
        m_passes.clear();
        m_device->DropResource();
    }
    void Begin(UINT, UINT) override {}
    void BeginPass(UINT technique, UINT pass) override
    {
        // A pass that does not exist leaves no current program, and draws then go through the
        // fixed stages. The pointer is into vectors that do not change after construction, so it
        // stays good until the effect goes.
        m_current = nullptr;
        if (technique < m_passes.size() && pass < m_passes[technique].size())
            m_current = &m_passes[technique][pass].info;
        m_device->UsePass(m_current);
    }
    void SetUniform(UINT uniform, const void* data, UINT bytes) override;
    void EndPass() override
    {
        m_current = nullptr;
        m_device->UsePass(nullptr);
    }
    void End() override { m_device->UsePass(nullptr); }

private:
    GLDevice* m_device;
    std::vector<std::vector<Pass>> m_passes;
    std::vector<D3D9EffectUniform> m_uniforms;
    const ProgramInfo* m_current = nullptr;
};

// An additional swap chain: its own back buffer and presented image; it
// shows them in its SDL2 window when the device's context can draw there,
// and otherwise keeps the image (headless).
class GLSwapChain final : public ComObject<IDirect3DSwapChain9>
{
public:
    GLSwapChain(GLDevice* device, const D3DPRESENT_PARAMETERS& params, void* sdlWindow)
        : m_device(device), m_params(params), m_window(sdlWindow)
    {
        m_device->AddResource();
    }
    // Makes the GL images; false (traced) when GL refuses them.
    bool Make()
    {
        // The two images play the parts the device's own pair plays: one is drawn into, the other
        // keeps what was last presented. Capping the mipmap level at 0 makes a texture with a
        // single level complete for GL.
        const GLsizei w = GLsizei(m_params.BackBufferWidth), h = GLsizei(m_params.BackBufferHeight);
        GLuint textures[2] = {};
        glGenTextures(2, textures);
        m_colour = textures[0];
        m_presented = textures[1];
        for (GLuint t : textures)
        {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_presentedFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_presentedFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_presented, 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Constructed with this chain as its outer object, so a caller holding the back buffer
        // holds the chain. It owns no GL name: the chain deletes the texture itself.
        m_back = new GLSurface(m_device,
                               {m_params.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET,
                                D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, m_params.BackBufferWidth,
                                m_params.BackBufferHeight},
                               0, m_colour, this);
        return NoGLError("swap chain");
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*, DWORD) override
    {
        // The thread is tested before Current, which would also fail here, so that the trace can
        // name the call that was made on the wrong thread.
        if (!m_device->OnDeviceThread())
            return m_device->OffThread("IDirect3DSwapChain9::Present");
        if (!m_device->Current())
            return D3DERR_DEVICELOST;
        return m_device->PresentImage(m_back, m_presentedFramebuffer, int(m_params.BackBufferWidth),
                                      int(m_params.BackBufferHeight), m_window)
                   ? D3D_OK
                   : D3DERR_DEVICELOST;
    }
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override
    {
        if (!surface)
            return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (index != 0)
            return D3DERR_INVALIDCALL;
        return HandOut<IDirect3DSurface9>(m_back, surface);
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandOut<IDirect3DDevice9>(m_device, device); }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override
    {
        if (!params)
            return D3DERR_INVALIDCALL;
        *params = m_params;
        return D3D_OK;
    }
    HRESULT GetFrontBufferData(IDirect3DSurface9* destination) override
    {
        // The same reading as for the device's front buffer, from this chain's presented image and
        // at its own size. Thread and context are checked in there.
        return m_device->ReadPresented(m_presentedFramebuffer, m_params.BackBufferWidth, m_params.BackBufferHeight,
                                       m_params.BackBufferFormat, destination);
    }

private:
    ~GLSwapChain() override
    {
        // The surface goes first, as it names the colour texture. The pointer is null when the
        // chain goes before Make got that far, and DeleteGL passes over names that are still 0.
        // DropResource comes last because the calls above still need the device.
        if (m_back)
            m_back->Drop();
        m_device->DeleteGL(GLName::Framebuffer, m_presentedFramebuffer);
        m_device->DeleteGL(GLName::Texture, m_colour);
        m_device->DeleteGL(GLName::Texture, m_presented);
        m_device->DropResource();
    }

    GLDevice* m_device;
    D3DPRESENT_PARAMETERS m_params;
    void* m_window;
    GLuint m_colour = 0;
    GLuint m_presented = 0;
    GLuint m_presentedFramebuffer = 0;
    GLSurface* m_back = nullptr;
};


// What the card says of itself, asked once per process through a context
// of its own (made before any device of the process, which needs a Direct3D
// object first): the vendor, renderer and version texts, and the card's
// own memory from NVIDIA's or AMD's memory query, else the kernel's DRM
// figure; 0 when nothing tells.
struct GLIdentity
{
    std::string vendor, renderer, version;
    uint64_t localMemory = 0;
    unsigned vendorId = 0, deviceId = 0, subsysId = 0;
};

unsigned ReadHexFile(const std::string& path)
{
    // The kernel writes these files as 0x followed by digits, which %x accepts with or without the
    // prefix. A missing or unreadable file gives 0, which callers take as unknown.
    FILE* f = platform_win::DiskFOpen(path.c_str(), "r");
    if (!f)
        return 0;
    unsigned value = 0;
    if (std::fscanf(f, "%x", &value) != 1)
        value = 0;
    std::fclose(f);
    return value;
}

uint64_t ReadNumberFile(const std::string& path)
{
    // Decimal and 64 bits wide, as a card's memory in bytes does not fit 32 bits from 4 GB on.
    FILE* f = platform_win::DiskFOpen(path.c_str(), "r");
    if (!f)
        return 0;
    unsigned long long value = 0;
    if (std::fscanf(f, "%llu", &value) != 1)
        value = 0;
    std::fclose(f);
    return value;
}

// The first DRM card that has a device: its PCI ids and the VRAM the
// kernel driver reports (amdgpu does; others may not).
void ReadDrmCard(GLIdentity& id)
{
    // Card numbers may have gaps, so a missing vendor file means the next number is tried instead
    // of ending the search.
    for (int card = 0; card < 8; ++card)
    {
        const std::string dir = "/sys/class/drm/card" + std::to_string(card) + "/device/";
        const unsigned vendor = ReadHexFile(dir + "vendor");
        if (!vendor)
            continue;
        id.vendorId = vendor;
        id.deviceId = ReadHexFile(dir + "device");
        // Subsystem device in the high half and vendor in the low: device 0x1234 with vendor
        // 0x1043 gives 0x12341043.
        id.subsysId = ReadHexFile(dir + "subsystem_device") << 16 | ReadHexFile(dir + "subsystem_vendor");
        // The driver's own answer was put in before this runs and wins. The kernel's figure fills
        // in only where GL told nothing.
        if (!id.localMemory)
            id.localMemory = ReadNumberFile(dir + "mem_info_vram_total");
        return;
    }
}

const GLIdentity& ProbeGL()
{
    // A function-local static: the first caller makes the context and the others wait for it, then
    // everybody reads the same result. The context is dropped at the end of the lambda, so it is
    // not left open beside the device's.
    static const GLIdentity identity = []
    {
        GLIdentity id;
        std::string error;
        std::unique_ptr<GLContext> context = GLContext::Create(nullptr, &error);
        if (context && context->MakeCurrent())
        {
            const auto text = [](GLenum name)
            {
                // GL may answer null, which std::string must not be built from, so it becomes an
                // empty text.
                const auto* s = reinterpret_cast<const char*>(glGetString(name));
                return std::string(s ? s : "");
            };
            id.vendor = text(GL_VENDOR);
            id.renderer = text(GL_RENDERER);
            id.version = text(GL_VERSION);
            GLint extensions = 0;
            glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
            bool nvx = false, ati = false;
            // Core profiles have no single extension string any more, so the names are asked for
            // one by one.
            for (GLint i = 0; i < extensions; ++i)
            {
                const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
                nvx = nvx || (name && std::strcmp(name, "GL_NVX_gpu_memory_info") == 0);
                ati = ati || (name && std::strcmp(name, "GL_ATI_meminfo") == 0);
            }
            constexpr GLenum kNvxDedicated = 0x9047; // GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX
            constexpr GLenum kAtiTextureFree = 0x87FC; // GL_TEXTURE_FREE_MEMORY_ATI
            GLint kb[4] = {0, 0, 0, 0};
            if (nvx)
                glGetIntegerv(kNvxDedicated, kb);
            else if (ati)
                glGetIntegerv(kAtiTextureFree, kb);
            // A refused query leaves an error flag and the zeros in kb. The flag is cleared here
            // so that it is not blamed on later work.
            while (glGetError() != GL_NO_ERROR)
            {
            }
            // The queries answer in kilobytes. A negative value is taken as 0 first, since it
            // would turn into a huge number when widened without a sign: 8388608 gives 8 GB in
            // bytes.
            id.localMemory = uint64_t(std::max<GLint>(kb[0], 0)) * 1024;
        }
        ReadDrmCard(id);
        return id;
    }();
    return identity;
}

// FNV-1a over the text from a seed.
uint64_t Fnv(const std::string& text, uint64_t seed)
{
    // Each byte is mixed in by xor and then spread by the multiplication, which wraps at 64 bits
    // on purpose. Another seed over the same text gives a second, different value, which
    // GLDescribedAdapters uses to fill 128 bits.
    uint64_t h = seed;
    for (unsigned char c : text)
    {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// The OpenGL adapter as the card describes itself: the renderer as the
// description, the identifier made from the vendor, renderer and driver
// version texts (the same for one card and driver in every run), the PCI
// ids and the card's own memory where known.
D3D9AdapterDescription GLDescribedAdapters()
{
    D3D9AdapterDescription d = GLAdapters();
    const GLIdentity& id = ProbeGL();
    for (D3D9AdapterInfo& a : d.adapters)
    {
        if (!id.renderer.empty())
            std::snprintf(a.identifier.Description, sizeof a.identifier.Description, "%s", id.renderer.c_str());
        // The newlines keep the parts apart, so that moving a character from the end of one text
        // to the start of the next changes the key.
        const std::string key = id.vendor + "\n" + id.renderer + "\n" + id.version;
        const uint64_t h1 = Fnv(key, 0xCBF29CE484222325ull), h2 = Fnv(key, 0x84222325CBF29CE4ull);
        GUID& g = a.identifier.DeviceIdentifier;
        // The first hash fills the leading 64 bits of the identifier from the top down, the second
        // its last eight bytes from the low byte up. Changing seeds, order or key gives the card a
        // new identity for programs that stored the old one.
        g.Data1 = uint32_t(h1 >> 32);
        g.Data2 = uint16_t(h1 >> 16);
        g.Data3 = uint16_t(h1);
        for (int i = 0; i < 8; ++i)
            g.Data4[i] = uint8_t(h2 >> (8 * i));
        a.identifier.VendorId = id.vendorId;
        a.identifier.DeviceId = id.deviceId;
        a.identifier.SubSysId = id.subsysId;
        // The field has 32 bits. A card with 8 GB is reported as 4294967295 bytes, where a plain
        // cast would have left 0.
        a.localVideoMemory = DWORD(std::min<uint64_t>(id.localMemory, 0xFFFFFFFFu));
    }
    return d;
}

class GLDirect3D final : public Direct3DBase
{
public:
    GLDirect3D() : Direct3DBase(GLDescribedAdapters()) {}

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (!params || !Adapter(adapter, type))
            return D3DERR_INVALIDCALL;
        // The caller's parameters stay untouched until everything has worked. The resolved copy is
        // what the device is built from, and it is handed back only at the end.
        D3DPRESENT_PARAMETERS resolved;
        platform_d3d9::WindowInfo info;
        HRESULT hr = ResolvePresentation(focusWindow, behaviorFlags, *params, &resolved, &info);
        if (FAILED(hr))
            return hr;
        if (resolved.BackBufferWidth > kMaxTextureSize || resolved.BackBufferHeight > kMaxTextureSize)
            return D3DERR_INVALIDCALL;
        std::string error;
        std::unique_ptr<GLContext> context = GLContext::Create(info.sdlWindow, &error);
        // The reason goes to the trace, as the Direct3D answer has no place for it.
        if (!context)
        {
            Trace("no context: " + error);
            return D3DERR_NOTAVAILABLE;
        }
        GLDevice* made = new GLDevice(this, resolved, std::move(context));
        // Both are set before Start, which makes the back buffer and may run GL work. The creation
        // parameters are also what GetAvailableTextureMem and GetDeviceCaps find the adapter by.
        made->SetCreation({adapter, type, focusWindow, behaviorFlags});
        made->SetSdlWindow(info.sdlWindow);
        if (!made->Start())
        {
            // A device that did not start is let go by its count like any other, so its destructor
            // cleans up the GL objects made so far.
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
// ---- textures ----

TextureStore::TextureStore(GLDevice* device, IUnknown* outer, GLenum target, D3DFORMAT format,
                           const GLFormatEntry* gl, DWORD usage, D3DPOOL pool, UINT width, UINT height,
                           UINT depth, UINT levels, UINT faces)
    : m_device(device), m_outer(outer), m_target(target), m_format(format), m_gl(gl), m_usage(usage),
      m_pool(pool), m_levels(levels), m_faces(faces),
      m_decode(IsBlockCompressed(format) && !device->NativeS3TC())
{
    // The layout must be known before the loop, which takes pitches and rows from it for each
    // level.
    LayoutOf(format, &m_layout);
    m_device->AddResource();
    // Each dimension halves until it reaches 1 and stays there: 256 x 64 with nine levels ends in
    // 4 x 1, 2 x 1 and 1 x 1. The order, all levels of a face before the next face, is what image
    // and At index by.
    for (UINT f = 0; f < faces; ++f)
        for (UINT i = 0, w = width, h = height, d = depth; i < levels;
             ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2), d = std::max(1u, d / 2))
        {
            Image image{w, h, d, m_layout.rowPitch(w), m_layout.rowPitch(w) * m_layout.rows(h), {}};
            if (InMemory())
                image.bytes.assign(size_t(image.slicePitch) * d, 0);
            m_images.push_back(std::move(image));
        }
}

TextureStore::~TextureStore()
{
    // Comes first, because until then the device's thread may still run RunGL on this object.
    // After it the images can be taken down without a lock.
    m_device->Abandon(this, GLName::Texture, m_name);
    for (Image& i : m_images)
        if (i.surface)
            i.surface->Drop();
    m_device->DropResource();
}

HRESULT TextureStore::Create()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_device->resourceLock());
        // The images start as zeros in memory, and so in GL.
        if (InMemory())
            for (Image& i : m_images)
                AddChange(&i.changed, D3DBOX{});
    }
    // The lock is given up before Submit, which takes it again for the queue. With Right 0 in each
    // list the first RunGL uploads every image that is not locked.
    return m_device->Submit(this, D3DERR_OUTOFVIDEOMEMORY);
}

bool TextureStore::MakeGL()
{
    glGenTextures(1, &m_name);
    glBindTexture(m_target, m_name);
    // Decoded block formats are stored as plain RGBA8. The base type and upload format must then
    // match what Upload sends, which is why the branches below come in the same cases.
    const GLint internal = m_decode ? GL_RGBA8 : GLint(m_gl->internal);
    for (UINT f = 0; f < m_faces; ++f)
        for (UINT l = 0; l < m_levels; ++l)
        {
            const Image& i = image(f, l);
            // A cube map is bound as a whole, but its images are specified face by face. GL
            // numbers the six face targets in a row from positive x, in the same order as
            // Direct3D's faces.
            const GLenum target = m_target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : m_target;
            if (m_target == GL_TEXTURE_3D)
                glTexImage3D(target, GLint(l), internal, GLsizei(i.width), GLsizei(i.height), GLsizei(i.depth), 0,
                             m_gl->upload, m_gl->type, nullptr);
            else if (IsBlockCompressed(m_format) && !m_decode)
                // The bytes go up with the image's first change: another
                // thread may hold the image locked now.
                glCompressedTexImage2D(target, GLint(l), GLenum(internal), GLsizei(i.width),
                                       GLsizei(i.height), 0, GLsizei(i.bytes.size()), nullptr);
            else if (m_decode)
                glTexImage2D(target, GLint(l), internal, GLsizei(i.width), GLsizei(i.height), 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, nullptr);
            else
                glTexImage2D(target, GLint(l), internal, GLsizei(i.width), GLsizei(i.height), 0, m_gl->upload,
                             m_gl->type, nullptr);
        }
    glTexParameteri(m_target, GL_TEXTURE_BASE_LEVEL, 0);
    // Without this GL expects a chain down to 1 x 1 and treats a texture with fewer levels as
    // incomplete, which samples as black. A single level gives a maximum of 0.
    glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, GLint(m_levels - 1));
    // Lets the format table say which channel answers for which, for formats whose layout GL
    // stores differently from how Direct3D reads them.
    glTexParameteriv(m_target, GL_TEXTURE_SWIZZLE_RGBA, m_gl->swizzle);
    glBindTexture(m_target, 0);
    if (NoGLError("texture creation"))
        return true;
    // The name goes back to 0, which RunGL takes as not made yet.
    glDeleteTextures(1, &m_name);
    m_name = 0;
    return false;
}

void TextureStore::RunGL()
{
    // A texture GL refused is tried again with its next change.
    failed = !m_name && !MakeGL();
    // Nothing can go up without a texture. The change lists are left as they are, so they wait for
    // the next try.
    if (failed)
        return;
    for (UINT f = 0; f < m_faces; ++f)
        for (UINT l = 0; l < m_levels; ++l)
        {
            Image& i = At(f, l);
            // A locked image goes up with its unlock.
            if (i.locked)
                continue;
            for (const D3DBOX& box : i.changed)
                if (!Upload(f, l, box))
                    failed = true;
            // Emptied whatever the uploads answered, while failed carries a refusal to Submit.
            // Skipped images keep their lists, which Unlock adds to before it queues the texture
            // again.
            i.changed.clear();
        }
}

D3DSURFACE_DESC TextureStore::LevelDesc(UINT level) const
{
    // Taken from face 0, as the faces of a cube map have equal sizes. Read without the lock,
    // because format and size do not change after construction.
    const Image& i = image(0, level);
    return D3DSURFACE_DESC{m_format, D3DRTYPE_SURFACE, m_usage, m_pool, D3DMULTISAMPLE_NONE, 0, i.width, i.height};
}

HRESULT TextureStore::Lock(UINT face, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    if (face >= m_faces || level >= m_levels)
        return D3DERR_INVALIDCALL;
    // Held for the whole check and the marking, so that two threads cannot both find the image
    // unlocked, and so that RunGL does not start to read bytes that are about to be handed out.
    std::lock_guard<std::recursive_mutex> guard(m_device->resourceLock());
    Image& i = At(face, level);
    // Default-pool textures are GL's alone unless dynamic.
    if (i.locked || !InMemory() || (m_pool == D3DPOOL_DEFAULT && !(m_usage & D3DUSAGE_DYNAMIC)))
        return D3DERR_INVALIDCALL;
    // In the order of D3DBOX: left, top, right, bottom, front, back. Without a box the whole level
    // is locked.
    D3DBOX b{0, 0, i.width, i.height, 0, i.depth};
    if (box)
    {
        if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back || box->Right > i.width ||
            box->Bottom > i.height || box->Back > i.depth)
            return D3DERR_INVALIDCALL;
        // A block format locks whole blocks.
        if (m_layout.compressed() && (box->Left % 4 || box->Top % 4))
            return D3DERR_INVALIDCALL;
        // Right and bottom need not be multiples of four: levels smaller than a block end inside
        // one. The start must be, since a pointer can only point at the beginning of a block.
        b = *box;
    }
    i.locked = true;
    i.readOnly = (flags & D3DLOCK_READONLY) != 0;
    i.region = b;
    locked->RowPitch = int(i.pitch);
    locked->SlicePitch = int(i.slicePitch);
    // Offsets count in blocks. In an 8-byte block format a box starting at left 8, top 4 points
    // one row pitch plus 16 bytes into the slice: second row of blocks, third block. For plain
    // formats the same sum works with a block size of one pixel.
    locked->pBits = i.bytes.data() + size_t(b.Front) * i.slicePitch + size_t(b.Top / m_layout.blockSize) * i.pitch +
                    size_t(b.Left / m_layout.blockSize) * m_layout.blockBytes;
    return D3D_OK;
}

HRESULT TextureStore::LockRect(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    D3DBOX box{};
    if (rect)
    {
        // A negative coordinate must be caught before the conversion to UINT below, where -1 would
        // become 4294967295. The upper bounds are left to Lock.
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top)
            return D3DERR_INVALIDCALL;
        box = {UINT(rect->left), UINT(rect->top), UINT(rect->right), UINT(rect->bottom), 0, 1};
    }
    D3DLOCKED_BOX out{};
    HRESULT hr = Lock(face, level, &out, rect ? &box : nullptr, flags);
    // Only a successful lock writes to the caller's structure.
    if (SUCCEEDED(hr))
    {
        locked->Pitch = out.RowPitch;
        locked->pBits = out.pBits;
    }
    return hr;
}

HRESULT TextureStore::Unlock(UINT face, UINT level)
{
    if (face >= m_faces || level >= m_levels)
        return D3DERR_INVALIDCALL;
    {
        std::lock_guard<std::recursive_mutex> guard(m_device->resourceLock());
        Image& i = At(face, level);
        if (!i.locked)
            return D3DERR_INVALIDCALL;
        // The image counts as unlocked before the texture is submitted. RunGL skips locked images,
        // so the other order would leave this change lying until something else queued the
        // texture.
        i.locked = false;
        if (i.readOnly)
            return D3D_OK;
        // Depth is not compared here, since volumes go up whole in any case. A lock of the entire
        // image becomes the all-covering box, which also swallows the smaller changes waiting
        // before it.
        const bool whole = i.region.Left == 0 && i.region.Top == 0 && i.region.Right == i.width &&
                           i.region.Bottom == i.height;
        AddChange(&i.changed, whole ? D3DBOX{} : i.region);
    }
    return m_device->Submit(this, D3DERR_INVALIDCALL);
}

// Only the box goes up (all of it for Right 0): rows of a 2D image; block
// formats, decoded ones and volumes go up whole.
bool TextureStore::Upload(UINT face, UINT level, const D3DBOX& box)
{
    const Image& i = image(face, level);
    const GLenum target = m_target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : m_target;
    glBindTexture(m_target, m_name);
    // Pixel store settings belong to the context and not to the texture, so they are set for each
    // upload instead of trusting what the last one left. Tightly packed rows are assumed from here
    // on.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (m_decode)
    {
        // Decoded anew for every change and thrown away afterwards: memory keeps the blocks alone.
        // The result is four bytes per pixel without padding.
        std::vector<uint8_t> rgba(size_t(i.width) * i.height * 4);
        DecodeBlocks(m_format, i.bytes.data(), i.pitch, i.width, i.height, rgba.data());
        glTexSubImage2D(target, GLint(level), 0, 0, GLsizei(i.width), GLsizei(i.height), GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
    }
    else if (m_layout.compressed())
        glCompressedTexSubImage2D(target, GLint(level), 0, 0, GLsizei(i.width), GLsizei(i.height), m_gl->internal,
                                  GLsizei(i.bytes.size()), i.bytes.data());
    else if (m_target == GL_TEXTURE_3D)
        glTexSubImage3D(target, GLint(level), 0, 0, 0, GLsizei(i.width), GLsizei(i.height), GLsizei(i.depth),
                        m_gl->upload, m_gl->type, i.bytes.data());
    else
    {
        // A level with a single changed rectangle of 16 x 16 sends just those pixels. The default
        // box covers the level's full size.
        const D3DBOX& r = box.Right ? box : D3DBOX{0, 0, i.width, i.height, 0, 1};
        // GL wants the row length in pixels. With the pitch in bytes divided by the bytes of a
        // pixel, it steps over the rest of a row when the box is narrower than the image.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(i.pitch / m_layout.blockBytes));
        glTexSubImage2D(target, GLint(level), GLint(r.Left), GLint(r.Top), GLsizei(r.Right - r.Left),
                        GLsizei(r.Bottom - r.Top), m_gl->upload, m_gl->type,
                        i.bytes.data() + size_t(r.Top) * i.pitch + size_t(r.Left) * m_layout.blockBytes);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    glBindTexture(m_target, 0);
    return NoGLError("texture upload");
}

HRESULT TextureStore::Surface(UINT face, UINT level, IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Volume slices are not offered as surfaces: GLSurface attaches 2D images and cube faces only.
    if (face >= m_faces || level >= m_levels || m_target == GL_TEXTURE_3D)
        return D3DERR_INVALIDCALL;
    // Two threads asking for the same level at once must not both make the object, or one of the
    // two would be lost.
    std::lock_guard<std::recursive_mutex> guard(m_device->resourceLock());
    Image& i = At(face, level);
    if (!i.surface)
        i.surface = new GLSurface(this, m_outer, face, level);
    *surface = i.surface;
    // The reference handed out is the texture's own, since the surface passes its count on.
    m_outer->AddRef();
    return D3D_OK;
}

HRESULT TextureStore::CopyFrom(const TextureStore& source)
{
    // Direct3D copies from system memory to the default pool alone. Equal targets and numbers of
    // images make it certain that image n is the same face and level on both sides.
    if (source.m_pool != D3DPOOL_SYSTEMMEM || m_pool != D3DPOOL_DEFAULT || source.m_format != m_format ||
        source.m_target != m_target || source.m_images.size() != m_images.size() || !InMemory())
        return D3DERR_INVALIDCALL;
    {
        // Both stores are the device's: its lock guards both.
        std::lock_guard<std::recursive_mutex> guard(m_device->resourceLock());
        // All images are compared before the first is copied, so a refused call leaves the
        // destination as it was.
        for (size_t n = 0; n < m_images.size(); ++n)
            if (m_images[n].locked || source.m_images[n].locked ||
                m_images[n].width != source.m_images[n].width ||
                m_images[n].height != source.m_images[n].height ||
                m_images[n].depth != source.m_images[n].depth)
                return D3DERR_INVALIDCALL;
        for (size_t n = 0; n < m_images.size(); ++n)
        {
            // Format and size agree, so the layout does too and the bytes can be taken over as
            // they are. The source may be changed or released right after the call: the copy no
            // longer depends on it.
            m_images[n].bytes = source.m_images[n].bytes;
            AddChange(&m_images[n].changed, D3DBOX{});
        }
    }
    return m_device->Submit(this, D3DERR_INVALIDCALL);
}

HRESULT GLTexture::GetDevice(IDirect3DDevice9** device)
{
    return HandOut<IDirect3DDevice9>(m_store.device(), device);
}
HRESULT GLCubeTexture::GetDevice(IDirect3DDevice9** device)
{
    return HandOut<IDirect3DDevice9>(m_store.device(), device);
}
HRESULT GLVolumeTexture::GetDevice(IDirect3DDevice9** device)
{
    return HandOut<IDirect3DDevice9>(m_store.device(), device);
}

// ---- surfaces ----

GLSurface::GLSurface(TextureStore* texture, IUnknown* outer, UINT face, UINT level)
    : m_device(texture->device()), m_outer(outer), m_texture(texture), m_face(face), m_level(level),
      m_desc(texture->LevelDesc(level))
{
}

GLSurface::GLSurface(GLDevice* device, const D3DSURFACE_DESC& desc, GLenum internal)
    : m_device(device), m_desc(desc), m_owned(true), m_internal(internal)
{
    // Only this constructor takes a hold on the device. A level is kept alive by its texture, and
    // the device's images are the device's own.
    m_device->AddResource();
}

GLSurface::GLSurface(GLDevice* device, const D3DSURFACE_DESC& desc, GLuint renderbuffer, GLuint texture,
                     IUnknown* outer)
    : m_device(device), m_outer(outer), m_desc(desc), m_renderbuffer(renderbuffer), m_image(texture)
{
}

GLSurface::~GLSurface()
{
    if (!m_owned)
        return;
    // Takes the surface out of the queue as well, in case it goes before its renderbuffer was
    // made; the name is 0 then and nothing is deleted.
    m_device->Abandon(this, GLName::Renderbuffer, m_renderbuffer);
    m_device->DropResource();
}

HRESULT GLSurface::GetDevice(IDirect3DDevice9** device)
{
    return HandOut<IDirect3DDevice9>(m_device, device);
}

HRESULT GLSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (m_texture)
        return m_texture->LockRect(m_face, m_level, locked, rect, flags);
    // A second lock is refused, because it would overwrite the bytes the first one handed out.
    if (!m_lockable || !locked || m_locked)
        return D3DERR_INVALIDCALL;
    const RECT r = rect ? *rect : RECT{0, 0, int32_t(m_desc.Width), int32_t(m_desc.Height)};
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > int32_t(m_desc.Width) ||
        r.bottom > int32_t(m_desc.Height))
        return D3DERR_INVALIDCALL;
    // Read before the surface is marked as locked, so a failed read leaves it unlocked and the
    // caller may try again.
    if (!m_device->ReadSurface(this, &m_lockBytes))
        return D3DERR_INVALIDCALL;
    m_locked = true;
    m_lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    m_lockRect = r;
    // Four bytes per pixel, as only 32-bit colour is made lockable. With a width of 256 the pitch
    // is 1024, and a rectangle starting at (3, 2) begins at byte 2 * 1024 + 12 = 2060.
    locked->Pitch = int(m_desc.Width * 4);
    locked->pBits = m_lockBytes.data() + size_t(r.top) * m_desc.Width * 4 + size_t(r.left) * 4;
    return D3D_OK;
}

HRESULT GLSurface::UnlockRect()
{
    if (m_texture)
        return m_texture->Unlock(m_face, m_level);
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    // Cleared before the write, so the surface can be locked again even when GL refuses the bytes.
    // The answer still tells the caller that they were lost.
    m_locked = false;
    const bool ok = m_lockReadOnly || m_device->WriteSurface(this, m_lockBytes);
    m_lockBytes.clear();
    return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

void GLSurface::Attach(GLenum target, GLenum attachment) const
{
    // The attachment refers to the GL name as it is now. That is why targets are attached after
    // the queue has run: a texture made on another thread has no name before that.
    if (m_texture)
        glFramebufferTexture2D(target, attachment,
                               m_texture->target() == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + m_face
                                                                          : GL_TEXTURE_2D,
                               m_texture->name(), GLint(m_level));
    else if (m_image)
        glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, m_image, 0);
    else
        glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, m_renderbuffer);
}

// ---- buffers, declarations, shaders ----

template <class I, class Desc> void GLBuffer<I, Desc>::AddDeviceRef()
{
    // Kept out of the class body because the device class is not complete yet where the template
    // is defined.
    m_device->AddResource();
}

template <class I, class Desc> GLBuffer<I, Desc>::~GLBuffer()
{
    m_device->Abandon(this, GLName::Buffer, m_name);
    m_device->DropResource();
}

template <class I, class Desc> HRESULT GLBuffer<I, Desc>::GetDevice(IDirect3DDevice9** device)
{
    return HandOut<IDirect3DDevice9>(m_device, device);
}

template <class I, class Desc> HRESULT GLBuffer<I, Desc>::Create()
{
    return m_device->Submit(this, D3DERR_OUTOFVIDEOMEMORY);
}

template <class I, class Desc>
HRESULT GLBuffer<I, Desc>::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> guard(m_device->resourceLock());
    // The size is compared with what is left behind the offset, not with the sum of both, which
    // could wrap around. An offset equal to the buffer's size passes this test.
    if (!data || m_locked || offset > m_desc.Size || (size && size > m_desc.Size - offset))
        return D3DERR_INVALIDCALL;
    // Size 0 asks for everything from the offset on: in a buffer of 1000 bytes, offset 200 with
    // size 0 locks 800.
    if (offset == 0 && size == 0)
        size = m_desc.Size;
    else if (size == 0)
        size = m_desc.Size - offset;
    m_locked = true;
    m_lockOffset = offset;
    m_lockSize = size;
    m_lockFlags = flags;
    *data = m_bytes.data() + offset;
    return D3D_OK;
}

template <class I, class Desc> HRESULT GLBuffer<I, Desc>::Unlock()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_device->resourceLock());
        if (!m_locked)
            return D3DERR_INVALIDCALL;
        m_locked = false;
        if (m_lockFlags & D3DLOCK_READONLY)
            return D3D_OK;
        // Discarding counts on dynamic buffers alone; on others the flag is passed over and the
        // locked range goes up as usual. A discard uploads the whole of the bytes, as the new
        // store starts without contents.
        if ((m_lockFlags & D3DLOCK_DISCARD) && (m_desc.Usage & D3DUSAGE_DYNAMIC))
        {
            m_orphan = true;
            AddChange(&m_changed, D3DBOX{});
        }
        else
            AddChange(&m_changed, D3DBOX{m_lockOffset, 0, m_lockOffset + m_lockSize, 1, 0, 1});
    }
    return m_device->Submit(this, D3DERR_INVALIDCALL);
}

template <class I, class Desc> void GLBuffer<I, Desc>::RunGL()
{
    const GLenum usage = m_desc.Usage & D3DUSAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    const bool made = m_name != 0;
    if (!made)
        glGenBuffers(1, &m_name);
    // The copy target is used because no drawing state hangs on it. Binding through
    // GL_ELEMENT_ARRAY_BUFFER would change the vertex array object that happens to be bound.
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_name);
    if (!made)
    {
        // A new buffer takes the bytes as they are; a lock open now goes up
        // with its unlock.
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(m_desc.Size), m_locked ? nullptr : m_bytes.data(),
                     usage);
        if (!m_locked)
        {
            m_changed.clear();
            m_orphan = false;
        }
    }
    else if (!m_locked)
    {
        if (m_orphan)
            // A fresh store: draws still reading the old one need not finish.
            glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(m_desc.Size), m_bytes.data(), usage);
        else
            for (const D3DBOX& range : m_changed)
            {
                // A range with Right 0 covers the whole buffer. Any other uploads just its bytes:
                // Left 64 and Right 96 send 32 bytes from offset 64.
                const UINT from = range.Right ? range.Left : 0, to = range.Right ? range.Right : m_desc.Size;
                glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(from), GLsizeiptr(to - from),
                                m_bytes.data() + from);
            }
        m_changed.clear();
        m_orphan = false;
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // One check covers whichever path was taken, and the name of the work in the trace tells them
    // apart.
    failed = !NoGLError(made ? "buffer upload" : "buffer creation");
    if (failed && !made)
    {
        // Tried again with the next change.
        glDeleteBuffers(1, &m_name);
        m_name = 0;
    }
}

GLDeclaration::GLDeclaration(GLDevice* device, std::vector<D3DVERTEXELEMENT9> elements)
    : m_device(device), m_elements(std::move(elements))
{
    m_device->AddResource();
}

GLDeclaration::~GLDeclaration()
{
    m_device->DropResource();
}

HRESULT GLDeclaration::GetDevice(IDirect3DDevice9** device)
{
    return HandOut<IDirect3DDevice9>(m_device, device);
}

template <class I>
GLShader<I>::GLShader(GLDevice* device, std::vector<DWORD> tokens) : m_device(device), m_tokens(std::move(tokens))
{
    m_device->AddResource();
}

template <class I> GLShader<I>::~GLShader()
{
    m_device->DropResource();
}

template <class I> HRESULT GLShader<I>::GetDevice(IDirect3DDevice9** device)
{
    return HandOut<IDirect3DDevice9>(m_device, device);
}

// ---- occlusion queries ----

GLQuery::GLQuery(GLDevice* device) : m_device(device)
{
    m_device->AddResource();
}

GLQuery::~GLQuery()
{
    // GL would go on counting into a query whose object is gone, and the device would keep a
    // pointer to freed memory, which would make every later begin look like a second query at the
    // same time.
    if (m_device->CountingQuery() == this)
    {
        if (m_device->Current())
            glEndQuery(GL_SAMPLES_PASSED);
        m_device->CountingQuery() = nullptr;
    }
    if (m_name)
        m_device->DeleteGL(GLName::Query, m_name);
    m_device->DropResource();
}

HRESULT GLQuery::GetDevice(IDirect3DDevice9** device)
{
    return HandOut<IDirect3DDevice9>(m_device, device);
}

HRESULT GLQuery::Issue(DWORD flags)
{
    if (!m_device->OnDeviceThread())
        return m_device->OffThread("IDirect3DQuery9::Issue");
    // Exactly one of the two: both flags together are refused like neither.
    if (flags != D3DISSUE_BEGIN && flags != D3DISSUE_END)
        return D3DERR_INVALIDCALL;
    if (!m_device->Current())
        return D3DERR_DEVICELOST;
    GLQuery*& counting = m_device->CountingQuery();
    if (flags == D3DISSUE_BEGIN)
    {
        if (counting && counting != this)
        {
            TraceOnce("an occlusion query began while another one counted: GL counts one at a time");
            return D3DERR_INVALIDCALL;
        }
        // A second begin starts the count afresh.
        if (counting == this)
            glEndQuery(GL_SAMPLES_PASSED);
        if (!m_name)
            glGenQueries(1, &m_name);
        glBeginQuery(GL_SAMPLES_PASSED, m_name);
        if (!NoGLError("beginning an occlusion query"))
            return D3DERR_INVALIDCALL;
        // Recorded after GL has accepted the begin, so a refused one does not block other queries.
        counting = this;
        m_state = State::Begun;
        return D3D_OK;
    }
    // An end needs its begin. The state is this query's own, so an end cannot stop the count of
    // another one.
    if (m_state != State::Begun)
        return D3DERR_INVALIDCALL;
    glEndQuery(GL_SAMPLES_PASSED);
    counting = nullptr;
    m_state = State::Ended;
    return D3D_OK;
}

HRESULT GLQuery::GetData(void* data, DWORD size, DWORD flags)
{
    // Null data with size 0 is a plain question whether the result is there. With data the size
    // must be exactly that of a DWORD.
    if ((data && size != GetDataSize()) || (!data && size != 0))
        return D3DERR_INVALIDCALL;
    if (!m_device->OnDeviceThread())
        return m_device->OffThread("IDirect3DQuery9::GetData");
    // Asking GL for the result of a query that is still counting is an error there, so the answer
    // is given from the state.
    if (m_state == State::Begun)
        return S_FALSE;
    GLuint count = 0;
    if (m_state == State::Ended)
    {
        if (!m_device->Current())
            return D3DERR_DEVICELOST;
        GLuint available = 0;
        // Asking for the result itself would wait for the GPU. Asking first whether it is there
        // lets the caller poll, and the flush makes sure that the commands are on their way,
        // without which polling might not end.
        glGetQueryObjectuiv(m_name, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
        {
            if (flags & D3DGETDATA_FLUSH)
                glFlush();
            return S_FALSE;
        }
        glGetQueryObjectuiv(m_name, GL_QUERY_RESULT, &count);
    }
    if (data)
    {
        const DWORD passed = count;
        std::memcpy(data, &passed, sizeof passed);
    }
    return S_OK;
}

LinkedProgram::~LinkedProgram()
{
    // Reached when the last pass sharing the program goes. DeleteGL puts the deletion off when
    // this happens where the context is not current.
    device->DeleteGL(GLName::Program, info.program);
}
// ---- device ----

GLDevice::GLDevice(GLDirect3D* d3d, const D3DPRESENT_PARAMETERS& resolved, std::unique_ptr<GLContext> context)
    : DeviceCore(DefaultRenderStates(resolved.EnableAutoDepthStencil != FALSE)), m_d3d(d3d), m_params(resolved),
      m_context(std::move(context))
{
    // The device keeps its Direct3D object alive, for it asks it for adapters and caps. The
    // matching Release is the last act of the destructor.
    m_d3d->AddRef();
    DefaultStates();
}

GLDevice::~GLDevice()
{
    // Resources are gone (each held the device). Elsewhere than on the
    // device's thread the context stays current there, and its objects go
    // with it.
    if (OnDeviceThread() && m_context->MakeCurrent())
    {
        // Names left by other threads since the last call that ran the queue. Nobody will run it
        // again, so they are deleted here.
        for (const auto& [kind, name] : m_doomed)
            Delete(kind, name);
        for (auto& [key, info] : m_fixed)
            glDeleteProgram(info.program);
        glDeleteBuffers(1, &m_streamBuffer);
        glDeleteBuffers(1, &m_indexBuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteFramebuffers(1, &m_drawFramebuffer);
        glDeleteFramebuffers(1, &m_readFramebuffer);
        glDeleteFramebuffers(1, &m_presentedFramebuffer);
        glDeleteTextures(1, &m_colour);
        glDeleteTextures(1, &m_presentedColour);
        glDeleteRenderbuffers(1, &m_depth);
        glDeleteSamplers(GLsizei(kSamplerSlots), m_samplers);
    }
    // After the deletions, which need it, and before the Direct3D object is let go. Member order
    // would otherwise keep the context until after this body.
    m_context.reset();
    m_d3d->Release();
}

bool GLDevice::Current()
{
    // The thread is tested first so that MakeCurrent is not tried from another thread, which would
    // pull the context away from its own.
    if (!OnDeviceThread() || !m_context->MakeCurrent())
        return false;
    RunPending();
    return true;
}

void GLDevice::Queue(GLPending* resource)
{
    if (resource->queued)
        return;
    // Flag and list entry change together under the lock. Served resources get the flag cleared
    // before their RunGL, so a later change can queue them again.
    resource->queued = true;
    m_pending.push_back(resource);
    m_hasPending.store(true, std::memory_order_release);
}

void GLDevice::Forget(GLPending* resource)
{
    if (!resource->queued)
        return;
    resource->queued = false;
    // The entry is certain to be there, since the flag is set just while it is in the list.
    // Searching is linear, which is paid only by resources that go while they still wait.
    m_pending.erase(std::find(m_pending.begin(), m_pending.end(), resource));
}

// In the order queued: a resource's upload may not pass an earlier one of the
// same resource, and each resource is in the queue once.
void GLDevice::RunPending()
{
    // Most calls end here, without taking the lock. A change queued by another thread at this very
    // moment is picked up by the next call.
    if (!m_hasPending.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::recursive_mutex> guard(m_resourceLock);
    std::vector<GLPending*> pending;
    // Both lists are taken out and the mark is cleared before the work begins. The lock stays held
    // throughout, so another thread that wants to destroy one of these resources waits in Abandon
    // until its RunGL is done.
    pending.swap(m_pending);
    std::vector<std::pair<GLName, GLuint>> doomed;
    doomed.swap(m_doomed);
    m_hasPending.store(false, std::memory_order_relaxed);
    for (GLPending* resource : pending)
    {
        resource->queued = false;
        resource->RunGL();
    }
    // Deletions come last.
    for (const auto& [kind, name] : doomed)
        Delete(kind, name);
}

HRESULT GLDevice::Submit(GLPending* resource, HRESULT refused)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_resourceLock);
        // The inner block gives up the lock before Current, so that the work is entered in the
        // same way as from any other call.
        Queue(resource);
    }
    if (!OnDeviceThread())
        return D3D_OK;
    // Runs the whole queue, not just this resource, which is how work left by loader threads is
    // done in passing.
    if (!Current())
        return D3DERR_DEVICELOST;
    std::lock_guard<std::recursive_mutex> guard(m_resourceLock);
    return resource->failed ? refused : D3D_OK;
}

void GLDevice::Abandon(GLPending* resource, GLName kind, const GLuint& name)
{
    GLuint gone = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_resourceLock);
        Forget(resource);
        // The name is read through a reference and under the lock, because the device's thread may
        // be making the GL object at the moment when another thread destroys the resource. A value
        // passed by the caller could be the 0 from before.
        gone = name;
    }
    DeleteGL(kind, gone);
}

void GLDevice::Delete(GLName kind, GLuint name)
{
    switch (kind)
    {
    case GLName::Texture:
        glDeleteTextures(1, &name);
        break;
    case GLName::Buffer:
        glDeleteBuffers(1, &name);
        break;
    case GLName::Renderbuffer:
        glDeleteRenderbuffers(1, &name);
        break;
    case GLName::Framebuffer:
        glDeleteFramebuffers(1, &name);
        break;
    case GLName::Program:
        glDeleteProgram(name);
        break;
    case GLName::Query:
        glDeleteQueries(1, &name);
        break;
    }
}

void GLDevice::DeleteGL(GLName kind, GLuint name)
{
    // Resources that were never made in GL come here with 0. Sparing the queue an entry saves the
    // device's thread a useless run.
    if (!name)
        return;
    if (OnDeviceThread() && m_context->MakeCurrent())
    {
        Delete(kind, name);
        return;
    }
    // Also reached on the device's thread when the context cannot be made current. The name is
    // kept for the next time it can.
    std::lock_guard<std::recursive_mutex> guard(m_resourceLock);
    m_doomed.emplace_back(kind, name);
    m_hasPending.store(true, std::memory_order_release);
}

HRESULT GLDevice::OffThread(const char* call)
{
    // The text holds the call's name and nothing that changes, so each call is traced once however
    // often it is repeated.
    TraceOnce(std::string(call) +
              " was called on another thread than the device's: it draws, presents and reads "
              "frames on its own thread only");
    return D3DERR_INVALIDCALL;
}

void GLDevice::DefaultStates()
{
    for (DWORD s = 0; s < DWORD(kFixedStages); ++s)
        DefaultStageStates(s, m_stageStates[s]);
    for (auto& s : m_samplerStates)
        DefaultSamplerStates(s);
    m_view = m_projection = Identity();
    std::fill(std::begin(m_texture), std::end(m_texture), Identity());
    std::fill(m_world.begin(), m_world.end(), Identity());
    m_lights.clear();
    m_material = D3DMATERIAL9{};
    // The viewport covers the back buffer with the full depth range. m_params must hold the new
    // size before this runs, which is the order Reset keeps.
    m_viewport = {0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.0f, 1.0f};
}

bool GLDevice::MakeBackBuffer()
{
    const GLsizei w = GLsizei(m_params.BackBufferWidth), h = GLsizei(m_params.BackBufferHeight);
    // Neither image has mipmaps, and both filters are set to ones that do not ask for them.
    // Sampler state does not matter for the copies, which go through framebuffers.
    auto colour = [&](GLuint* texture)
    {
        glGenTextures(1, texture);
        glBindTexture(GL_TEXTURE_2D, *texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    colour(&m_presentedColour);
    colour(&m_colour);
    glBindFramebuffer(GL_FRAMEBUFFER, m_presentedFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_presentedColour, 0);
    // The presented image starts black and opaque, so reading the front buffer before the first
    // Present gives a defined picture.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const D3DSURFACE_DESC back{m_params.BackBufferFormat,
                               D3DRTYPE_SURFACE,
                               D3DUSAGE_RENDERTARGET,
                               D3DPOOL_DEFAULT,
                               D3DMULTISAMPLE_NONE,
                               0,
                               m_params.BackBufferWidth,
                               m_params.BackBufferHeight};
    // The surface names the texture but does not own it; the device deletes m_colour itself. The
    // pointer holds one reference, and binding it as target 0 below adds another.
    m_backBuffer = new GLSurface(this, back, 0, m_colour);
    if (m_params.EnableAutoDepthStencil)
    {
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        // Described as the format the caller asked for, although GL stores 24-bit depth with
        // stencil whichever it was.
        D3DSURFACE_DESC depth = back;
        depth.Format = m_params.AutoDepthStencilFormat;
        depth.Usage = D3DUSAGE_DEPTHSTENCIL;
        m_autoDepth = new GLSurface(this, depth, m_depth, 0);
    }
    Hold(&m_targets[0], m_backBuffer);
    // Without an automatic depth buffer m_autoDepth is null, and this leaves no depth surface
    // bound.
    Hold(&m_depthSurface, m_autoDepth);
    m_targetsChanged = true;
    // Binding here both checks that the images can be drawn into and leaves them bound for the
    // clear that follows.
    if (!BindTargets() || !NoGLError("back buffer"))
        return false;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

bool GLDevice::Start()
{
    // Every GL call below needs the context, so this comes first.
    if (!Current())
    {
        Trace("the context cannot be made current");
        return false;
    }
    // Making a context can leave error flags behind. They are cleared so that the first check of
    // this device does not fail on them.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i)
    {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (!name)
            continue;
        if (std::strcmp(name, "GL_ARB_clip_control") == 0)
            m_clipControl = true;
        if (std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0)
            m_s3tc = true;
        // NVIDIA's query wins when both are offered, in whichever order the names come: it
        // overwrites AMD's, while AMD's is taken only when none was found before.
        if (std::strcmp(name, "GL_NVX_gpu_memory_info") == 0)
            m_memoryQuery = MemoryQuery::Nvx;
        if (std::strcmp(name, "GL_ATI_meminfo") == 0 && m_memoryQuery == MemoryQuery::None)
            m_memoryQuery = MemoryQuery::Ati;
    }
    ReadTextureMemory();
    // Turning S3TC off here makes textures decode their blocks, as on a driver without the
    // extension. It has to be settled before the first texture, whose constructor reads the flag
    // once.
    if (platform_d3d9::GLDecodeCompressedTextures())
        m_s3tc = false;
    // Set once for the context and not touched again. SetUniforms tells each program by
    // fx_depthRemap which of the two ways is in force; both together would map depth twice.
    if (m_clipControl)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glGenFramebuffers(1, &m_presentedFramebuffer);
    glGenFramebuffers(1, &m_drawFramebuffer);
    glGenFramebuffers(1, &m_readFramebuffer);
    if (!MakeBackBuffer())
    {
        Trace("the back buffer cannot be made");
        return false;
    }
    // The core profile does not draw without a vertex array object. One is enough, as
    // SetAttributes writes all 16 attributes for each draw.
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    glGenBuffers(1, &m_streamBuffer);
    glGenBuffers(1, &m_indexBuffer);
    glGenSamplers(GLsizei(kSamplerSlots), m_samplers);
    // Immediate presentation does not wait for the display; every other interval is shown at one
    // frame per refresh.
    m_context->SetSwapInterval(m_params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return NoGLError("device start");
}

void GLDevice::ReleaseBindings()
{
    // The device and what is bound to it hold each other: resources count on the device and the
    // device on them. Letting go of all bindings breaks the circle. The base class drops its own,
    // then this class the ones it added.
    DeviceCore::ReleaseBindings();
    for (auto*& t : m_vertexTextures)
        Hold<IDirect3DBaseTexture9>(&t, nullptr);
    for (auto*& t : m_targets)
        Hold<GLSurface>(&t, nullptr);
    Hold<GLSurface>(&m_depthSurface, nullptr);
    Hold<GLSurface>(&m_backBuffer, nullptr);
    Hold<GLSurface>(&m_autoDepth, nullptr);
    Hold<GLDeclaration>(&m_declaration, nullptr);
    for (Stream& s : m_streams)
        Hold<GLVertexBuffer>(&s.buffer, nullptr);
    Hold<GLIndexBuffer>(&m_indices, nullptr);
    Hold<IDirect3DVertexShader9>(&m_vertexShader, nullptr);
    Hold<IDirect3DPixelShader9>(&m_pixelShader, nullptr);
}

HRESULT GLDevice::GetDirect3D(IDirect3D9** d3d)
{
    return HandOut<IDirect3D9>(m_d3d, d3d);
}

// Called where the context is current (Start, Present): a query from
// another thread would find the context bound elsewhere.
void GLDevice::ReadTextureMemory()
{
    constexpr GLenum kNvxAvailable = 0x9049;   // GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
    constexpr GLenum kAtiTextureFree = 0x87FC; // GL_TEXTURE_FREE_MEMORY_ATI
    GLint kb[4] = {0, 0, 0, 0};
    if (m_memoryQuery == MemoryQuery::Nvx)
        glGetIntegerv(kNvxAvailable, kb);
    else if (m_memoryQuery == MemoryQuery::Ati)
        glGetIntegerv(kAtiTextureFree, kb);
    else
        return;
    // Some drivers may refuse the query. The flag is cleared, and the zeros in kb make the device
    // report the adapter's figure instead.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    // Kilobytes to bytes in 64 bits, then cut to what a UINT holds: 5242880 KB are 5368709120
    // bytes and come out as 4294967295.
    const uint64_t bytes = uint64_t(std::max<GLint>(kb[0], 0)) * 1024;
    m_driverTextureMemory.store(UINT(std::min<uint64_t>(bytes, 0xFFFFFFFFu)), std::memory_order_relaxed);
}

// What the driver reports, else the adapter's assumed figure.
UINT GLDevice::GetAvailableTextureMem()
{
    // A plain 0 stands for a driver that reports nothing, and the adapter's number is then used.
    // An unknown adapter leaves 0.
    if (const UINT reported = m_driverTextureMemory.load(std::memory_order_relaxed))
        return reported;
    const D3D9AdapterInfo* a = m_d3d->Adapter(m_creation.AdapterOrdinal, m_creation.DeviceType);
    return a ? a->availableTextureMemory : 0;
}

HRESULT GLDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    return m_d3d->GetDeviceCaps(m_creation.AdapterOrdinal, m_creation.DeviceType, caps);
}

HRESULT GLDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    const int slot = SamplerSlot(stage);
    TextureStore* store = StoreOf(texture);
    // A null texture is allowed and clears the stage. One that is not null must have a store and
    // belong to this very device, for its GL name means nothing in another context.
    if (slot < 0 || (texture && (!store || store->device() != this)))
        return D3DERR_INVALIDCALL;
    if (slot >= int(kStages))
        Hold(&m_vertexTextures[slot - kStages], texture);
    else
        SetTextureQuiet(stage, texture);
    return D3D_OK;
}

template <class I> HRESULT GLDevice::MakeShader(const DWORD* function, DWORD kind, I** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // The high word of the first token tells the kind, 0xFFFE for vertex and 0xFFFF for pixel
    // shaders; the low word is the version and is not looked at.
    if (!function || (function[0] >> 16) != kind)
        return D3DERR_INVALIDCALL;
    std::vector<DWORD> tokens;
    // The stream carries no length, so it is copied up to and including the end token. The bound
    // stops a stream that has none after about a million tokens.
    for (size_t i = 0;; ++i)
    {
        tokens.push_back(function[i]);
        if (function[i] == 0x0000FFFF)
            break;
        if (i > (1u << 20))
            return D3DERR_INVALIDCALL;
    }
    *shader = new GLShader<I>(this, std::move(tokens));
    return D3D_OK;
}

// What every kind of resource shares: it is handed out made (or queued), or
// released with the Direct3D error.
template <class T, class I> HRESULT Finish(T* made, HRESULT hr, I** out)
{
    if (FAILED(hr))
    {
        // The new object has one reference, so this deletes it, and its destructor takes it out of
        // the queue. The out pointer was cleared by the caller and stays null.
        made->Release();
        return hr;
    }
    *out = made;
    return D3D_OK;
}

template <class T, class I> HRESULT FinishTexture(T* made, I** out)
{
    return Finish(made, made->store().Create(), out);
}

namespace
{
// The format of a new texture when the device stores it in that usage;
// null (traced) otherwise.
const GLFormatEntry* TextureFormat(D3DFORMAT format, DWORD usage, D3DPOOL pool)
{
    const GLFormatEntry* gl = GLFormatOf(format);
    if (!gl)
    {
        Trace("texture format " + std::to_string(unsigned(format)) + " is not stored by this device");
        return nullptr;
    }
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return nullptr;
    // A render target needs a format GL can draw into, which is a shorter list than what it can
    // sample, and the default pool, since it has no bytes in memory.
    if (usage & D3DUSAGE_RENDERTARGET)
        return pool == D3DPOOL_DEFAULT ? GLTargetFormatOf(format) : nullptr;
    return gl;
}
} // namespace

HRESULT GLDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, HANDLE* sharedHandle)
{
    HRESULT hr = CheckTexture(width, height, pool, texture, sharedHandle);
    if (FAILED(hr))
        return hr;
    const GLFormatEntry* gl = TextureFormat(format, usage, pool);
    // Turns the caller's count into the real one. A result of 0 is treated as a refusal below, so
    // no texture without levels is made.
    levels = MipLevels(width, height, levels);
    if (!gl || levels == 0)
        return D3DERR_INVALIDCALL;
    return FinishTexture(new GLTexture(this, format, gl, usage, pool, width, height, levels), texture);
}

HRESULT GLDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, HANDLE* sharedHandle)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The shared handle is refused because resources cannot be shared with another process here.
    // The pools are consecutive numbers ending with SCRATCH.
    if (sharedHandle || edge == 0 || edge > kMaxTextureSize || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    const GLFormatEntry* gl = TextureFormat(format, usage, pool);
    levels = MipLevels(edge, edge, levels);
    if (!gl || levels == 0)
        return D3DERR_INVALIDCALL;
    return FinishTexture(new GLCubeTexture(this, format, gl, usage, pool, edge, levels), texture);
}

HRESULT GLDevice::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                      HANDLE* sharedHandle)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Block formats are kept out, which is why the upload of a volume can treat its bytes as rows
    // of plain pixels. Render targets are too, as a slice cannot be attached.
    if (sharedHandle || !width || !height || !depth || width > 2048 || height > 2048 || depth > 2048 ||
        pool > D3DPOOL_SCRATCH || (usage & D3DUSAGE_RENDERTARGET) || IsBlockCompressed(format))
        return D3DERR_INVALIDCALL;
    const GLFormatEntry* gl = TextureFormat(format, usage, pool);
    levels = MipLevels(width, height, levels, depth);
    if (!gl || levels == 0)
        return D3DERR_INVALIDCALL;
    return FinishTexture(new GLVolumeTexture(this, format, gl, usage, pool, width, height, depth, levels), texture);
}

void GLSurface::RunGL()
{
    // A renderbuffer has no contents to bring up to date, so a second run has nothing to do. After
    // a refusal the name is 0 again and it is tried once more.
    if (m_renderbuffer)
        return;
    glGenRenderbuffers(1, &m_renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
    const GLsizei w = GLsizei(m_desc.Width), h = GLsizei(m_desc.Height);
    // Direct3D's numbers from 2 samples on are the sample counts themselves, so the value can be
    // passed to GL as it is.
    if (m_desc.MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(m_desc.MultiSampleType), m_internal, w, h);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, m_internal, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    failed = !NoGLError("renderbuffer");
    if (failed)
    {
        glDeleteRenderbuffers(1, &m_renderbuffer);
        m_renderbuffer = 0;
    }
}

HRESULT GLDevice::MakeRenderbufferSurface(const D3DSURFACE_DESC& desc, GLenum internal,
                                          IDirect3DSurface9** surface, bool lockable)
{
    GLSurface* made = new GLSurface(this, desc, internal);
    // Before Submit, after which another thread could in principle see the object. The GL side
    // does not depend on it.
    if (lockable)
        made->SetLockable();
    return Finish(made, Submit(made, D3DERR_OUTOFVIDEOMEMORY), surface);
}

HRESULT GLDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const GLFormatEntry* gl = GLTargetFormatOf(format);
    if (sharedHandle || !width || !height || width > kMaxTextureSize || height > kMaxTextureSize || !gl ||
        multiSample == 1 || multiSample > D3DMULTISAMPLE_16_SAMPLES || quality > 1)
        return D3DERR_INVALIDCALL;
    // Only 32-bit colour reads back as Direct3D lays it out.
    const bool readable = lockable && multiSample == D3DMULTISAMPLE_NONE &&
                          (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8);
    return MakeRenderbufferSurface({format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                    multiSample, quality, width, height},
                                   gl->internal, surface, readable);
}

HRESULT GLDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (sharedHandle || !width || !height || width > kMaxTextureSize || height > kMaxTextureSize ||
        !IsDepthFormat(format) || multiSample == 1 || multiSample > D3DMULTISAMPLE_16_SAMPLES || quality > 1)
        return D3DERR_INVALIDCALL;
    // Every depth format is kept as 24-bit depth with 8 bits of stencil.
    return MakeRenderbufferSurface({format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                    multiSample, quality, width, height},
                                   GL_DEPTH24_STENCIL8, surface);
}

HRESULT GLDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (sharedHandle || length == 0 || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    auto* made = new GLVertexBuffer(
        this, D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf});
    // Made like the textures: on another thread the GL buffer waits in the queue, and the caller
    // can lock and fill the bytes meanwhile.
    return Finish(made, made->Create(), buffer);
}

HRESULT GLDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (sharedHandle || length == 0 || pool > D3DPOOL_SCRATCH ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    auto* made =
        new GLIndexBuffer(this, D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, usage, pool, length});
    return Finish(made, made->Create(), buffer);
}

HRESULT GLDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration)
{
    if (!declaration)
        return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (!elements)
        return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    // The end element is known by stream 0xFF. The length is tested inside the loop, so an array
    // without an end is left after MAXD3DDECLLENGTH elements. Types GL cannot read are refused
    // now, which spares the draws a check.
    for (UINT i = 0; elements[i].Stream != 0xFF; ++i)
    {
        AttribFormat f;
        if (i >= MAXD3DDECLLENGTH || elements[i].Stream >= kStreams || !AttribOf(elements[i].Type, &f))
            return D3DERR_INVALIDCALL;
        list.push_back(elements[i]);
    }
    *declaration = new GLDeclaration(this, std::move(list));
    return D3D_OK;
}
// ---- targets and states ----

HRESULT GLDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    // Surfaces of another class come out of the cast as null and are refused by the test below, as
    // are those of another device. Target 0 cannot be cleared, since the viewport and the
    // multisampling state are read from it.
    GLSurface* s = surface ? dynamic_cast<GLSurface*>(surface) : nullptr;
    if (index >= kTargets || (index == 0 && !surface) || (surface && (!s || s->device() != this)) ||
        (s && !(s->desc().Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    Hold(&m_targets[index], s);
    m_targetsChanged = true;
    // As in Direct3D, a new first target resets the viewport to its whole size. A caller who wants
    // a smaller one has to set it after the target, not before.
    if (index == 0)
        m_viewport = {0, 0, s->desc().Width, s->desc().Height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT GLDevice::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    GLSurface* s = surface ? dynamic_cast<GLSurface*>(surface) : nullptr;
    if (surface && (!s || s->device() != this || !s->depth()))
        return D3DERR_INVALIDCALL;
    // Null is allowed and unbinds the depth buffer. ApplyStates then leaves out the depth and
    // stencil tests whatever the render states say.
    Hold(&m_depthSurface, s);
    m_targetsChanged = true;
    return D3D_OK;
}

HRESULT GLDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (!viewport || !m_targets[0])
        return D3DERR_INVALIDCALL;
    // The viewport must lie inside the first target. Direct3D's depth range stays within 0 to 1
    // and in rising order.
    const D3DSURFACE_DESC& d = m_targets[0]->desc();
    if (viewport->Width == 0 || viewport->Height == 0 || viewport->X + viewport->Width > d.Width ||
        viewport->Y + viewport->Height > d.Height || viewport->MinZ < 0.0f || viewport->MaxZ > 1.0f ||
        viewport->MinZ > viewport->MaxZ)
        return D3DERR_INVALIDCALL;
    m_viewport = *viewport;
    return D3D_OK;
}

bool GLDevice::BindTargets()
{
    // The framebuffer is bound even when nothing has changed, because copies and presents bind
    // others in between.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    // The attachments change only with the bindings (and a copy).
    if (!m_targetsChanged)
        return m_targetsComplete;
    m_targetsChanged = false;
    // Set to false before the work and to true only at the end, so an incomplete set is remembered
    // as such and later draws are refused without a new check or trace until a binding changes.
    m_targetsComplete = false;
    GLenum buffers[kTargets];
    GLsizei count = 0;
    for (DWORD i = 0; i < kTargets; ++i)
    {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + i;
        if (m_targets[i])
        {
            m_targets[i]->Attach(GL_DRAW_FRAMEBUFFER, attachment);
            buffers[i] = attachment;
            // The count reaches to the last bound target, with GL_NONE for gaps: targets 0 and 2
            // alone give three entries, attachment 0, none and attachment 2, so that output 2 of
            // the shader still meets target 2.
            count = GLsizei(i + 1);
        }
        else
        {
            // Attaching renderbuffer 0 detaches whatever was there. A leftover attachment of
            // another size would shrink the area drawn into.
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
            buffers[i] = GL_NONE;
        }
    }
    glDrawBuffers(count, buffers);
    if (m_depthSurface)
        m_depthSurface->Attach(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT);
    else
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        Trace("the render targets do not make a complete framebuffer, status " + std::to_string(status));
        return false;
    }
    m_targetsComplete = true;
    return true;
}

void GLDevice::ApplyStates()
{
    // Every state is written for every draw, without a comparison with the last. That costs some
    // calls and lets the clears, copies and presents change scissor, masks and the like without
    // putting them back.
    const RenderStates& s = m_states;
    // The viewport in the device's rows (top row first).
    glViewport(GLint(m_viewport.X), GLint(m_viewport.Y), GLsizei(m_viewport.Width), GLsizei(m_viewport.Height));
    glDepthRange(m_viewport.MinZ, m_viewport.MaxZ);
    // GL also stops depth writes when the test is disabled, as Direct3D does with ZENABLE off.
    if (s[D3DRS_ZENABLE] != D3DZB_FALSE && m_depthSurface)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CmpOf(s[D3DRS_ZFUNC]));
    }
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(s[D3DRS_ZWRITEENABLE] && m_depthSurface ? GL_TRUE : GL_FALSE);
    // Both states are float bits. Worked example: a bias of 1/65536 times 2 to the 24th is 256 of
    // GL's steps. The slope factor means the same in both and is passed on.
    const float bias = FloatOf(s[D3DRS_DEPTHBIAS]), slope = FloatOf(s[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f)
    {
        // Direct3D's bias is in depth units; GL's in the smallest step of a
        // 24-bit buffer.
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Filled and line polygons have switches of their own in GL, while Direct3D's bias acts in
        // both fill modes.
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(slope, bias * float(1 << 24));
    }
    else
    {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }

    if (s[D3DRS_ALPHABLENDENABLE])
    {
        glEnable(GL_BLEND);
        // With separate alpha blending off, GL's joint calls use the colour factors for alpha too,
        // which is what Direct3D does.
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
        // Used just by the two blend-factor modes, and cheap enough to be set for every blended
        // draw.
        const std::array<float, 4> f = ColorOf(s[D3DRS_BLENDFACTOR]);
        glBlendColor(f[0], f[1], f[2], f[3]);
    }
    else
        glDisable(GL_BLEND);

    // The picture is flipped in clip space, which mirrors every winding:
    // what Direct3D sees clockwise on the screen is counter-clockwise in
    // GL's window coordinates. With GL's front face its clockwise one, GL's
    // back faces are Direct3D's clockwise ones and its front faces
    // Direct3D's counter-clockwise ones.
    glFrontFace(GL_CW);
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

    static const D3DRENDERSTATETYPE kMasks[kTargets] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                        D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
    for (GLuint i = 0; i < kTargets; ++i)
    {
        // Bits 0 to 3 are red, green, blue and alpha: a mask of 7 writes colour and keeps the
        // alpha of the target. Each target has its own state, and targets not bound are set as
        // well without effect.
        const DWORD mask = s[kMasks[i]];
        glColorMaski(i, mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                     mask & 8 ? GL_TRUE : GL_FALSE);
    }

    if (s[D3DRS_STENCILENABLE] && m_depthSurface)
    {
        glEnable(GL_STENCIL_TEST);
        // Direct3D's clockwise faces are GL's back ones here (see above):
        // they take the plain states, and with two-sided stencil the
        // counter-clockwise (front) ones take the CCW states.
        const bool twoSided = s[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        glStencilFuncSeparate(GL_BACK, CmpOf(s[D3DRS_STENCILFUNC]), GLint(s[D3DRS_STENCILREF]),
                              s[D3DRS_STENCILMASK]);
        glStencilOpSeparate(GL_BACK, StencilOpOf(s[D3DRS_STENCILFAIL]), StencilOpOf(s[D3DRS_STENCILZFAIL]),
                            StencilOpOf(s[D3DRS_STENCILPASS]));
        glStencilFuncSeparate(GL_FRONT, CmpOf(s[twoSided ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]),
                              GLint(s[D3DRS_STENCILREF]), s[D3DRS_STENCILMASK]);
        glStencilOpSeparate(GL_FRONT, StencilOpOf(s[twoSided ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                            StencilOpOf(s[twoSided ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                            StencilOpOf(s[twoSided ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
        // The write mask holds for both faces, as Direct3D has one for the two.
        glStencilMask(s[D3DRS_STENCILWRITEMASK]);
    }
    else
        glDisable(GL_STENCIL_TEST);

    if (s[D3DRS_SCISSORTESTENABLE])
    {
        glEnable(GL_SCISSOR_TEST);
        // The layer offers no scissor rectangle of its own: the viewport's.
        glScissor(GLint(m_viewport.X), GLint(m_viewport.Y), GLsizei(m_viewport.Width), GLsizei(m_viewport.Height));
    }
    else
        glDisable(GL_SCISSOR_TEST);

    // Multisampling is switched by the first target alone, because the targets of a complete
    // framebuffer agree in their sample counts.
    const bool multisampled = m_targets[0] && m_targets[0]->desc().MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES;
    if (multisampled && s[D3DRS_MULTISAMPLEANTIALIAS])
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    const float size = FloatOf(s[D3DRS_POINTSIZE]);
    // The size is a float in the state's bits, held between 1 and 64 pixels so that a size of 0
    // still draws a point.
    glPointSize(std::clamp(size, 1.0f, 64.0f));
}

void GLDevice::BindSamplers()
{
    for (DWORD slot = 0; slot < kSamplerSlots; ++slot)
    {
        IDirect3DBaseTexture9* t = slot < kStages ? m_textures[slot] : m_vertexTextures[slot - kStages];
        const TextureStore* store = StoreOf(t);
        // The unit equals the slot for pixel samplers; vertex samplers start at
        // kVertexSamplerUnit. CreateEffectProgram computes the same numbers for the programs'
        // samplers, so the two places must change together.
        const GLuint unit = slot < kStages ? slot : kVertexSamplerUnit + (slot - kStages);
        if (!store && !(m_boundUnits & (1u << slot)))
            continue;
        glActiveTexture(GL_TEXTURE0 + unit);
        if (!store)
        {
            // All three targets of the unit are cleared, as the kind of the texture that was there
            // is not remembered.
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            glBindTexture(GL_TEXTURE_3D, 0);
            m_boundUnits &= ~(1u << slot);
            continue;
        }
        m_boundUnits |= 1u << slot;
        // The name is 0 for a texture GL refused, and then nothing is bound and the sampler reads
        // black.
        glBindTexture(store->target(), store->name());
        const DWORD* s = m_samplerStates[slot];
        const GLuint sampler = m_samplers[slot];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressOf(s[D3DSAMP_ADDRESSU])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressOf(s[D3DSAMP_ADDRESSV])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressOf(s[D3DSAMP_ADDRESSW])));
        const bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        // Anisotropic filtering is a higher number than linear and is treated as linear by this
        // comparison.
        const bool minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        // GL joins the two filters of Direct3D in one value. Without a mipmap filter it is a plain
        // one, which reads the base level only; min linear with mip point gives
        // GL_LINEAR_MIPMAP_NEAREST, and so on for the other pairs.
        GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
        if (s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
            min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
            min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
        const std::array<float, 4> border = ColorOf(s[D3DSAMP_BORDERCOLOR]);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border.data());
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatOf(s[D3DSAMP_MIPMAPLODBIAS]));
        // Direct3D's maximum mip level is the largest image that may be used, counted from 0, and
        // so the smallest level of detail: a value of 2 keeps levels 0 and 1 out.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[D3DSAMP_MAXMIPLEVEL]));
        // The sampler object overrides the texture's own settings on this unit. One texture bound
        // to two stages can therefore be filtered in two ways at once.
        glBindSampler(unit, sampler);
    }
    // Later code binds textures for uploads without choosing a unit, so a known one is left
    // active.
    glActiveTexture(GL_TEXTURE0);
}

const std::vector<D3DVERTEXELEMENT9>* GLDevice::Elements()
{
    // The declaration wins over the FVF. Draw looks at the result before anything else and refuses
    // when it is null.
    if (m_declaration)
        return &m_declaration->elements();
    if (m_fvfElementsOf != m_fvf)
    {
        UINT size = 0;
        // A refused code leaves an empty list, which is remembered like a good one, so it is not
        // taken apart again for each draw.
        if (!DeclarationOfFVF(m_fvf, &m_fvfElements, &size))
            m_fvfElements.clear();
        m_fvfElementsOf = m_fvf;
    }
    return m_fvfElements.empty() ? nullptr : &m_fvfElements;
}

const ProgramInfo* GLDevice::FixedProgramFor(const std::vector<D3DVERTEXELEMENT9>& elements, bool* ok)
{
    // The key holds everything that changes the text of the program, and nothing that a uniform
    // can carry. A state added to the generated text but not to the key would give a draw the
    // program of other states.
    FixedKey key;
    for (const D3DVERTEXELEMENT9& e : elements)
    {
        AttribFormat f{};
        // The declaration was checked when it was made, so the type is known. Four bytes of BGRA
        // count as four components.
        AttribOf(e.Type, &f);
        const int components = f.size == GL_BGRA ? 4 : f.size;
        if (e.Usage == D3DDECLUSAGE_POSITIONT)
            key.pretransformed = true;
        else if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0)
            key.normal = true;
        else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0)
            key.color0 = true;
        else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1)
            key.color1 = true;
        else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < kFixedTexcoordSets)
            key.texSizes[e.UsageIndex] = uint8_t(components);
    }
    const RenderStates& s = m_states;
    // Pre-transformed vertices come with their final colours, so Direct3D's lighting does not
    // apply to them.
    key.lighting = s[D3DRS_LIGHTING] != 0 && !key.pretransformed;
    if (key.lighting)
    {
        // Takes the first kFixedLights enabled lights in index order, by type alone. SetUniforms
        // fills its arrays by the same rule, so light n in the program and in the arrays are one;
        // change both or neither.
        int n = 0;
        for (const auto& [index, slot] : m_lights)
            if (slot.enabled && n < kFixedLights)
                key.lights[n++] = uint8_t(slot.light.Type);
        key.specular = s[D3DRS_SPECULARENABLE] != 0;
        key.localViewer = s[D3DRS_LOCALVIEWER] != 0;
        key.normalize = s[D3DRS_NORMALIZENORMALS] != 0;
        // With vertex colours off the sources keep the key's own defaults, so two draws that
        // differ in unused source states share a program.
        if (s[D3DRS_COLORVERTEX])
        {
            key.diffuseSource = uint8_t(s[D3DRS_DIFFUSEMATERIALSOURCE]);
            key.ambientSource = uint8_t(s[D3DRS_AMBIENTMATERIALSOURCE]);
            key.specularSource = uint8_t(s[D3DRS_SPECULARMATERIALSOURCE]);
            key.emissiveSource = uint8_t(s[D3DRS_EMISSIVEMATERIALSOURCE]);
        }
    }
    else
        key.specular = s[D3DRS_SPECULARENABLE] != 0;
    // Table fog goes before vertex fog when both are set. A mode of none in both leaves fog out
    // although it is enabled.
    if (s[D3DRS_FOGENABLE])
        key.fogMode = uint8_t(s[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? s[D3DRS_FOGTABLEMODE] : s[D3DRS_FOGVERTEXMODE]);
    key.alphaTest = s[D3DRS_ALPHATESTENABLE] != 0;
    for (int i = 0; i < kFixedStages; ++i)
    {
        const DWORD* t = m_stageStates[i];
        FixedStageKey& k = key.stages[i];
        k.colorOp = uint8_t(t[D3DTSS_COLOROP]);
        // Stages behind the first disabled one have no effect. Leaving the loop keeps their states
        // out of the key, so that they do not cause new programs.
        if (k.colorOp == D3DTOP_DISABLE)
            break;
        k.colorArg1 = uint8_t(t[D3DTSS_COLORARG1]);
        k.colorArg2 = uint8_t(t[D3DTSS_COLORARG2]);
        k.alphaOp = uint8_t(t[D3DTSS_ALPHAOP]);
        k.alphaArg1 = uint8_t(t[D3DTSS_ALPHAARG1]);
        k.alphaArg2 = uint8_t(t[D3DTSS_ALPHAARG2]);
        // The low three bits are the number of the coordinate set; the bits above choose generated
        // coordinates and are not part of the key.
        k.texSet = uint8_t(t[D3DTSS_TEXCOORDINDEX] & 7);
        const DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The low three bits count the coordinates to transform. Pre-transformed vertices skip the
        // texture matrices.
        k.transform = key.pretransformed ? 0 : uint8_t(flags & 7);
        k.projected = (flags & D3DTTFF_PROJECTED) != 0;
        const TextureStore* store = StoreOf(m_textures[i]);
        // 0 stands for no texture, 1 for a 2D one, 2 for a cube map and 3 for a volume. The kind
        // is in the key since GLSL has a sampler type for each.
        k.texKind = !store ? 0 : store->target() == GL_TEXTURE_CUBE_MAP ? 2 : store->target() == GL_TEXTURE_3D ? 3 : 1;
        // A texture operation on a stage without a texture passes the
        // current value through.
        auto noTexture = [](uint8_t op, uint8_t a1, uint8_t a2)
        {
            return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM ||
                   (a1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE || (a2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
        };
        if (!k.texKind && noTexture(k.colorOp, k.colorArg1, k.colorArg2))
        {
            k.colorOp = D3DTOP_SELECTARG1;
            k.colorArg1 = D3DTA_CURRENT;
        }
        // Alpha is looked at apart from colour, for one of them may read the texture while the
        // other does not. A disabled alpha operation is left as it is.
        if (!k.texKind && k.alphaOp != D3DTOP_DISABLE && noTexture(k.alphaOp, k.alphaArg1, k.alphaArg2))
        {
            k.alphaOp = D3DTOP_SELECTARG1;
            k.alphaArg1 = D3DTA_CURRENT;
        }
    }
    const std::string text = key.Text();
    auto found = m_fixed.find(text);
    // A failed program is found here as well, with ok false, so a state that does not compile
    // costs one attempt and one trace and not one per draw.
    if (found != m_fixed.end())
    {
        *ok = found->second.program != 0;
        return &found->second;
    }
    std::string vertex, pixel, log;
    std::vector<std::string> unsupported;
    FixedProgram(key, &vertex, &pixel, &unsupported);
    for (const std::string& u : unsupported)
        TraceOnce("the fixed stages do not draw " + u);
    std::vector<std::pair<std::string, GLint>> samplers;
    // The fixed stages' samplers get the unit of their own number, the one BindSamplers uses for
    // the slot.
    for (int i = 0; i < kFixedStages; ++i)
        samplers.emplace_back("fx_sampler" + std::to_string(i), i);
    const GLuint program = LinkProgram(VertexText("", vertex, 0), PixelText("", pixel, 0), {}, samplers, &log);
    if (!program)
        Trace("the fixed stages do not compile:\n" + log);
    ProgramInfo info = program ? Describe(program) : ProgramInfo();
    *ok = program != 0;
    // References into an unordered_map survive later insertions, so the pointer stays good while
    // other states add programs.
    return &m_fixed.emplace(text, info).first->second;
}

void GLDevice::SetUniforms(const ProgramInfo& p, bool pretransformed)
{
    if (p.viewport >= 0)
        glUniform4f(p.viewport, float(m_viewport.X), float(m_viewport.Y), float(m_viewport.Width),
                    float(m_viewport.Height));
    // Follows m_clipControl, which Start settles once: 1 asks the vertex stage to stretch the
    // depth to GL's range itself.
    if (p.depthRemap >= 0)
        glUniform1i(p.depthRemap, m_clipControl ? 0 : 1);
    if (p.isPretransformed >= 0)
        glUniform1i(p.isPretransformed, pretransformed ? 1 : 0);
    // Only world matrix 0 takes part. The product is in Direct3D's order, vertex times world times
    // view times projection.
    const D3DXMATRIX world(m_world[0]), view(m_view), projection(m_projection);
    const D3DXMATRIX wv = world * view;
    if (p.wvp >= 0)
    {
        const D3DXMATRIX wvp = wv * projection;
        // Direct3D multiplies row vectors from the left and stores its matrices row by row. Read
        // by GL as columns, without transposing, the same 16 floats form the transposed matrix,
        // which is the right one for the shader's matrix times column vector.
        glUniformMatrix4fv(p.wvp, 1, GL_FALSE, &wvp._11);
    }
    if (p.wv >= 0)
        glUniformMatrix4fv(p.wv, 1, GL_FALSE, &wv._11);
    if (p.normalMatrix >= 0)
    {
        // Normals go through the inverse transpose of world x view.
        D3DXMATRIX inverse;
        // A matrix without an inverse, a scale of 0 on one axis for example, falls back to the
        // matrix itself, so that the uniform still holds defined numbers.
        if (!D3DXMatrixInverse(&inverse, nullptr, &wv))
            inverse = wv;
        float n[9];
        // The indices are swapped here because GL reads the array by columns: the uniform becomes
        // the inverse itself, and inverse times column vector is the same as row vector times
        // inverse transpose.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                n[r * 3 + c] = inverse.m[c][r];
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, n);
    }
    // All eight matrices lie one behind the other in the array, so one call uploads them.
    if (p.texMatrix >= 0)
        glUniformMatrix4fv(p.texMatrix, 8, GL_FALSE, &m_texture[0]._11);
    auto colour = [](GLint at, const D3DCOLORVALUE& c)
    {
        if (at >= 0)
            glUniform4f(at, c.r, c.g, c.b, c.a);
    };
    colour(p.matDiffuse, m_material.Diffuse);
    colour(p.matAmbient, m_material.Ambient);
    colour(p.matSpecular, m_material.Specular);
    colour(p.matEmissive, m_material.Emissive);
    if (p.matPower >= 0)
        glUniform1f(p.matPower, m_material.Power);
    if (p.ambient >= 0)
    {
        const std::array<float, 4> a = ColorOf(m_states[D3DRS_AMBIENT]);
        glUniform4fv(p.ambient, 1, a.data());
    }
    // The program reads lights when it has this array, so the whole gathering is skipped without
    // it. The arrays start as zeros for the places no light fills.
    if (p.lightDiffuse >= 0)
    {
        // The enabled lights in view space, in slot order.
        float diffuse[kFixedLights][4] = {}, specular[kFixedLights][4] = {}, ambient[kFixedLights][4] = {};
        float position[kFixedLights][3] = {}, direction[kFixedLights][3] = {}, attenuation[kFixedLights][4] = {},
              spot[kFixedLights][3] = {};
        int n = 0;
        for (const auto& [index, slot] : m_lights)
        {
            if (!slot.enabled || n >= kFixedLights)
                continue;
            // Positions and directions are given in world space, so the view matrix alone takes
            // them to view space. The direction is transformed without the translation and brought
            // back to length 1, in case the caller's was not.
            const D3DLIGHT9& l = slot.light;
            std::memcpy(diffuse[n], &l.Diffuse, 16);
            std::memcpy(specular[n], &l.Specular, 16);
            std::memcpy(ambient[n], &l.Ambient, 16);
            const D3DXVECTOR3 pos(l.Position.x, l.Position.y, l.Position.z);
            const D3DXVECTOR3 dir(l.Direction.x, l.Direction.y, l.Direction.z);
            D3DXVECTOR3 pv, dv;
            D3DXVec3TransformCoord(&pv, &pos, &view);
            D3DXVec3TransformNormal(&dv, &dir, &view);
            D3DXVec3Normalize(&dv, &dv);
            position[n][0] = pv.x, position[n][1] = pv.y, position[n][2] = pv.z;
            direction[n][0] = dv.x, direction[n][1] = dv.y, direction[n][2] = dv.z;
            attenuation[n][0] = l.Attenuation0, attenuation[n][1] = l.Attenuation1;
            attenuation[n][2] = l.Attenuation2, attenuation[n][3] = l.Range;
            // The cone angles are full angles, so half of each is taken, and the cosines are what
            // a shader compares with a dot product. A smaller angle has the larger cosine, so the
            // inner cone's value is the greater of the two.
            spot[n][0] = std::cos(l.Theta / 2), spot[n][1] = std::cos(l.Phi / 2), spot[n][2] = l.Falloff;
            ++n;
        }
        glUniform4fv(p.lightDiffuse, kFixedLights, diffuse[0]);
        if (p.lightSpecular >= 0)
            glUniform4fv(p.lightSpecular, kFixedLights, specular[0]);
        if (p.lightAmbient >= 0)
            glUniform4fv(p.lightAmbient, kFixedLights, ambient[0]);
        if (p.lightPosition >= 0)
            glUniform3fv(p.lightPosition, kFixedLights, position[0]);
        if (p.lightDirection >= 0)
            glUniform3fv(p.lightDirection, kFixedLights, direction[0]);
        if (p.lightAttenuation >= 0)
            glUniform4fv(p.lightAttenuation, kFixedLights, attenuation[0]);
        if (p.lightSpot >= 0)
            glUniform3fv(p.lightSpot, kFixedLights, spot[0]);
    }
    if (p.tfactor >= 0)
        glUniform4fv(p.tfactor, 1, ColorOf(m_states[D3DRS_TEXTUREFACTOR]).data());
    if (p.constant >= 0)
    {
        float constants[kFixedStages][4];
        for (int i = 0; i < kFixedStages; ++i)
        {
            const std::array<float, 4> c = ColorOf(m_stageStates[i][D3DTSS_CONSTANT]);
            std::copy(c.begin(), c.end(), constants[i]);
        }
        // One colour for each fixed stage, from the states where they lie as D3DCOLOR.
        glUniform4fv(p.constant, kFixedStages, constants[0]);
    }
    if (p.fogColor >= 0)
        glUniform4fv(p.fogColor, 1, ColorOf(m_states[D3DRS_FOGCOLOR]).data());
    // The three values are float bits in their states: start and end serve linear fog, density the
    // exponential modes.
    if (p.fogParams >= 0)
        glUniform4f(p.fogParams, FloatOf(m_states[D3DRS_FOGSTART]), FloatOf(m_states[D3DRS_FOGEND]),
                    FloatOf(m_states[D3DRS_FOGDENSITY]), 0.0f);
    // 8 is D3DCMP_ALWAYS, so with the test off the function in the shader passes everything and no
    // second program is needed.
    if (p.alphaFunc >= 0)
        glUniform1i(p.alphaFunc, m_states[D3DRS_ALPHATESTENABLE] ? GLint(m_states[D3DRS_ALPHAFUNC]) : 8);
    if (p.alphaRef >= 0)
        glUniform1f(p.alphaRef, float(m_states[D3DRS_ALPHAREF] & 255) / 255.0f);
}

bool GLDevice::SetAttributes(const ProgramInfo& p, const Source& source, int)
{
    // Remembers which locations got an array. The others may still have one from the last draw,
    // since the vertex array object is shared by all draws.
    bool set[16] = {};
    for (const D3DVERTEXELEMENT9& e : *source.elements)
    {
        int location = -1;
        if (p.version2)
        {
            // The place in the list is the location, as LinkProgram bound them in that order. An
            // element the pass does not read finds no match and is left out.
            for (size_t i = 0; i < p.inputs.size(); ++i)
                if (p.inputs[i].first == e.Usage && p.inputs[i].second == e.UsageIndex)
                    location = int(i);
        }
        else
            location = FixedLocation(e.Usage, e.UsageIndex);
        if (location < 0 || location >= 16)
            continue;
        AttribFormat f{};
        AttribOf(e.Type, &f);
        UINT stride = 0;
        size_t offset = e.Offset;
        if (source.userVertices)
        {
            // Memory draws have a single stream, so a declaration that reads a second one cannot
            // be served.
            if (e.Stream != 0)
                return false;
            glBindBuffer(GL_ARRAY_BUFFER, m_streamBuffer);
            stride = source.userStride;
        }
        else
        {
            // The stream number was checked against kStreams when the declaration was made. An
            // element that is read needs a buffer; stopping here leaves the draw undone.
            const Stream& s = m_streams[e.Stream];
            if (!s.buffer)
                return false;
            glBindBuffer(GL_ARRAY_BUFFER, s.buffer->name());
            stride = s.stride;
            offset += s.offset;
        }
        glEnableVertexAttribArray(GLuint(location));
        // The pointer argument is an offset into the bound buffer. The stream's own offset is
        // added to the element's: a stream starting at 1024 with an element at 12 reads from 1036.
        glVertexAttribPointer(GLuint(location), f.size, f.type, f.normalized, GLsizei(stride),
                              reinterpret_cast<const void*>(offset));
        // An instance stream steps once per n instances.
        const UINT frequency = source.userVertices ? 1 : m_streams[e.Stream].frequency;
        // The mask takes off the two flag bits. A setting of D3DSTREAMSOURCE_INSTANCEDATA | 1
        // gives a divisor of 1, a new value for each instance; 0 means one per vertex.
        glVertexAttribDivisor(GLuint(location),
                              (frequency & D3DSTREAMSOURCE_INSTANCEDATA) ? GLuint(frequency & 0x3FFFFFFF) : 0);
        set[location] = true;
    }
    // What a vertex lacks: opaque white diffuse, no specular, coordinates
    // (0, 0, 0, 1).
    for (GLuint i = 0; i < 16; ++i)
    {
        if (set[i])
            continue;
        // A disabled array reads the constant set below. The divisor goes back to 0 so that an
        // instanced draw leaves no trace in the next one.
        glDisableVertexAttribArray(i);
        glVertexAttribDivisor(i, 0);
        if (!p.version2 && i == kFixedColor0)
            glVertexAttrib4f(i, 1, 1, 1, 1);
        else if (!p.version2 && (i == kFixedColor1 || i == kFixedNormal))
            glVertexAttrib4f(i, 0, 0, 0, 0);
        else
            glVertexAttrib4f(i, 0, 0, 0, 1);
    }
    return true;
}

HRESULT GLDevice::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const Source& source, UINT startVertex,
                       const void* indices, D3DFORMAT indexFormat, UINT startIndex, int baseVertex)
{
    // Argument checks come first and need no thread or context. An empty draw is a success on
    // every thread.
    UINT count = 0;
    if (!VertexCount(type, primitiveCount, &count) || !source.elements)
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return D3D_OK;
    if (!OnDeviceThread())
        return OffThread("Draw");
    // Before the targets are bound, because this runs the queue: textures, buffers and
    // renderbuffers made elsewhere get their GL names here, and waiting uploads go up in time for
    // the draw.
    if (!Current())
        return D3DERR_DEVICELOST;
    if (!BindTargets())
        return D3DERR_INVALIDCALL;
    ApplyStates();
    // One POSITIONT element makes the whole vertex pre-transformed, for an effect's pass as well
    // as for the fixed stages.
    bool pretransformed = false;
    for (const D3DVERTEXELEMENT9& e : *source.elements)
        pretransformed = pretransformed || e.Usage == D3DDECLUSAGE_POSITIONT;
    const ProgramInfo* p = m_pass;
    if (!p)
    {
        bool ok = false;
        p = FixedProgramFor(*source.elements, &ok);
        if (!ok)
            return D3DERR_INVALIDCALL;
    }
    // The program must be in use before any uniform is set, as glUniform writes to the current
    // one. The register uniforms follow the device's own.
    glUseProgram(p->program);
    SetUniforms(*p, pretransformed);
    UploadRegisters(*p);
    BindSamplers();
    glBindVertexArray(m_vertexArray);
    // Uploaded before SetAttributes, which binds this buffer again and points the attributes into
    // it.
    if (source.userVertices)
    {
        // A fresh store per draw: the driver need not wait for the last one.
        glBindBuffer(GL_ARRAY_BUFFER, m_streamBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(source.userBytes), source.userVertices, GL_STREAM_DRAW);
    }
    if (!SetAttributes(*p, source, baseVertex))
    {
        Trace("a draw reads a stream with no vertex buffer");
        return D3DERR_INVALIDCALL;
    }
    const GLenum mode = PrimitiveOf(type);
    // Stream 0 of indexed data repeats the geometry for each instance.
    const UINT frequency0 = m_streams[0].frequency;
    // The count without its flag bit: D3DSTREAMSOURCE_INDEXEDDATA | 100 draws the geometry 100
    // times. Draws from memory have no streams and so one instance.
    const GLsizei instances = !source.userVertices && (frequency0 & D3DSTREAMSOURCE_INDEXEDDATA)
                                  ? GLsizei(frequency0 & 0x3FFFFFFF)
                                  : 1;
    if (instances > 1 && !indices && indexFormat != D3DFMT_UNKNOWN)
    {
        // The bound index buffer is there, since DrawIndexedPrimitive has refused the call without
        // one. The start index becomes a byte offset: index 6 of 16-bit indices lies at byte 12.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices->name());
        const UINT size = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
        glDrawElementsInstancedBaseVertex(mode, GLsizei(count), size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                          reinterpret_cast<const void*>(size_t(startIndex) * size), instances,
                                          baseVertex);
    }
    else if (instances > 1 && indexFormat == D3DFMT_UNKNOWN)
        glDrawArraysInstanced(mode, GLint(startVertex), GLsizei(count), instances);
    else if (indexFormat == D3DFMT_UNKNOWN)
        glDrawArrays(mode, GLint(startVertex), GLsizei(count));
    else
    {
        const UINT size = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
        const GLenum glType = size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        if (indices)
        {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
            // A draw from memory sends just the indices it uses, again into a fresh store, and
            // starts at the first of them.
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * size), indices, GL_STREAM_DRAW);
            glDrawElementsBaseVertex(mode, GLsizei(count), glType, nullptr, baseVertex);
        }
        else
        {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices->name());
            glDrawElementsBaseVertex(mode, GLsizei(count), glType,
                                     reinterpret_cast<const void*>(size_t(startIndex) * size), baseVertex);
        }
    }
    return NoGLError("draw") ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT GLDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    UINT count = 0;
    if (!VertexCount(type, primitiveCount, &count) || stride == 0 || (count && !vertices))
        return D3DERR_INVALIDCALL;
    // No indices, so the vertices are read in a row and their number times the stride is all that
    // must be sent: 6 vertices of 20 bytes are 120 bytes.
    Source source{Elements(), vertices, stride, count * stride};
    return Draw(type, primitiveCount, source, 0, nullptr, D3DFMT_UNKNOWN, 0, 0);
}

HRESULT GLDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                         const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                         UINT stride)
{
    UINT count = 0;
    if (!VertexCount(type, primitiveCount, &count) || stride == 0 || (count && (!vertices || !indices)) ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    // Indices count from the start of the vertices and not from minIndex, so everything up to the
    // last used vertex is sent: minIndex 4 with 8 vertices of 20 bytes gives 240 bytes.
    Source source{Elements(), vertices, stride, (minIndex + vertexCount) * stride};
    return Draw(type, primitiveCount, source, 0, indices, indexFormat, 0, 0);
}

HRESULT GLDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    // The null pointer for user vertices, left at its default, is what sends Draw to the bound
    // streams.
    Source source{Elements()};
    return Draw(type, primitiveCount, source, startVertex, nullptr, D3DFMT_UNKNOWN, 0, 0);
}

HRESULT GLDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertexIndex, UINT, UINT, UINT startIndex,
                                       UINT primitiveCount)
{
    if (!m_indices)
        return D3DERR_INVALIDCALL;
    UINT count = 0;
    const D3DFORMAT format = m_indices->desc().Format;
    // The index format comes from the buffer and not from the call. Example: 12 triangles from
    // start index 6 read up to index 42, which takes 84 bytes of 16-bit indices.
    const UINT size = format == D3DFMT_INDEX32 ? 4 : 2;
    if (!VertexCount(type, primitiveCount, &count) || size_t(startIndex + count) * size > m_indices->size())
        return D3DERR_INVALIDCALL;
    Source source{Elements()};
    return Draw(type, primitiveCount, source, 0, nullptr, format, startIndex, baseVertexIndex);
}
// ---- clears, frames, copies ----

HRESULT GLDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil)
{
    // At least one of the three flags must be given, and depth or stencil needs a depth surface,
    // as in Direct3D.
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depthSurface)
        return D3DERR_INVALIDCALL;
    if (z < 0.0f || z > 1.0f)
        return D3DERR_INVALIDCALL;
    if (!OnDeviceThread())
        return OffThread("Clear");
    if (!Current())
        return D3DERR_DEVICELOST;
    if (!BindTargets())
        return D3DERR_INVALIDCALL;
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET)
    {
        bits |= GL_COLOR_BUFFER_BIT;
        // GL's clear obeys the write masks, while Direct3D's does not, so the masks are opened for
        // what is to be cleared. ApplyStates sets them again before the next draw.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const std::array<float, 4> c = ColorOf(colour);
        glClearColor(c[0], c[1], c[2], c[3]);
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
    // The viewport bounds every clear; rectangles are in the device's rows
    // (top row first), as scissor boxes are.
    const int vx1 = int(m_viewport.X), vy1 = int(m_viewport.Y);
    const int vx2 = vx1 + int(m_viewport.Width), vy2 = vy1 + int(m_viewport.Height);
    // The scissor box is how GL limits a clear. It is switched off again at the end, since copies
    // would be cut by it too.
    glEnable(GL_SCISSOR_TEST);
    if (count == 0)
    {
        glScissor(vx1, vy1, vx2 - vx1, vy2 - vy1);
        glClear(bits);
    }
    else
        for (DWORD i = 0; i < count; ++i)
        {
            // With a viewport from x 100 to 300, a rectangle from 50 to 150 is cut to 100 to 150.
            // One that lies outside has both ends clamped to the same edge, comes out empty and is
            // skipped.
            const int x1 = std::clamp(rects[i].x1, vx1, vx2), x2 = std::clamp(rects[i].x2, vx1, vx2);
            const int y1 = std::clamp(rects[i].y1, vy1, vy2), y2 = std::clamp(rects[i].y2, vy1, vy2);
            if (x1 >= x2 || y1 >= y2)
                continue;
            glScissor(x1, y1, x2 - x1, y2 - y1);
            glClear(bits);
        }
    glDisable(GL_SCISSOR_TEST);
    return NoGLError("clear") ? D3D_OK : D3DERR_INVALIDCALL;
}

void GLDevice::ReadTopFirst(GLuint framebuffer, int width, int height, bool bottomUp,
                            std::vector<uint8_t>* out, int x, int y)
{
    // BGRA in bytes is what A8R8G8B8 looks like in memory, so the result can be handed to Direct3D
    // callers without swapping. Four-byte pixels need no padding, hence the tight rows.
    std::vector<uint8_t> rows(size_t(width) * 4 * height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    if (!bottomUp)
    {
        *out = std::move(rows);
        return;
    }
    // The source was read bottom row first, so row 0 of the result is its last: with a height of
    // 480, row 0 comes from row 479.
    out->resize(rows.size());
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(out->data() + size_t(y) * row, rows.data() + size_t(height - 1 - y) * row, row);
}

bool GLDevice::ReadSurface(const GLSurface* surface, std::vector<uint8_t>* out)
{
    // OffThread is called for its trace alone. Whatever it answers, the expression is false, which
    // the caller turns into an error.
    if (!OnDeviceThread())
        return FAILED(OffThread("IDirect3DSurface9::LockRect")) && false;
    if (!Current())
        return false;
    glDisable(GL_SCISSOR_TEST);
    ReadTopFirst(ReadFramebufferOf(surface), int(surface->desc().Width), int(surface->desc().Height), false, out);
    return NoGLError("surface read");
}

bool GLDevice::WriteSurface(const GLSurface* surface, const std::vector<uint8_t>& bytes)
{
    if (!OnDeviceThread())
        return FAILED(OffThread("IDirect3DSurface9::UnlockRect")) && false;
    if (!Current())
        return false;
    const GLsizei w = GLsizei(surface->desc().Width), h = GLsizei(surface->desc().Height);
    // The bytes go up into a texture of their own, which is copied over the
    // renderbuffer: rows stay top first, as the device keeps its images.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // The temporary texture is put on the read side. Its depth attachment is taken off first, as a
    // leftover of another call could make the framebuffer incomplete.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    // The draw framebuffer is borrowed for the copy, so its attachments no longer match the bound
    // targets and have to be set again before the next draw.
    m_targetsChanged = true;
    for (DWORD i = 0; i < kTargets; ++i)
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    surface->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    const GLenum only = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &only);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The same corners on both sides, so no row changes its place, and the nearest filter copies
    // the pixels as they are. The scissor and the colour mask were opened above because they act
    // on copies too.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Taken off the framebuffer before it is deleted, so that the read framebuffer is left without
    // a stale attachment.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glDeleteTextures(1, &texture);
    return NoGLError("surface write");
}

GLuint GLDevice::ReadFramebufferOf(const GLSurface* surface)
{
    // Every caller shares the one read framebuffer, so the answer is good only until the next
    // call: use it at once and do not keep two surfaces this way.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    const GLenum attachment = surface->depth() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    // One attachment at a time.
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, surface->depth() ? GL_COLOR_ATTACHMENT0 : GL_DEPTH_STENCIL_ATTACHMENT,
                              GL_RENDERBUFFER, 0);
    surface->Attach(GL_READ_FRAMEBUFFER, attachment);
    // A depth surface leaves no colour attachment, so the colour read buffer is turned off, which
    // keeps the framebuffer complete.
    glReadBuffer(surface->depth() ? GL_NONE : GL_COLOR_ATTACHMENT0);
    return m_readFramebuffer;
}

bool GLDevice::PresentImage(const GLSurface* back, GLuint presentedFramebuffer, int w, int h, void* sdlWindow)
{
    glDisable(GL_SCISSOR_TEST);
    // Leaves the back buffer bound for reading, which the copy below relies on. The copy is made
    // before anything is shown, so the front buffer is right even without a window.
    ReadFramebufferOf(back);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, presentedFramebuffer);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The window's rows go bottom up: the top row first image is flipped on
    // the way.
    auto show = [&](int windowW, int windowH)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, presentedFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The target's y runs from windowH down to 0, which turns the picture over: row 0 of the
        // image lands at the top of the window. Sizes that differ are stretched with a linear
        // filter.
        glBlitFramebuffer(0, 0, w, h, 0, windowH, windowW, 0, GL_COLOR_BUFFER_BIT,
                          windowW == w && windowH == h ? GL_NEAREST : GL_LINEAR);
    };
    if (sdlWindow && !m_context->ShowIn(sdlWindow, show))
        TraceOnce("a swap chain's window cannot be drawn into by this device's context: its image is kept");
    return NoGLError("present");
}

HRESULT GLDevice::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const RGNDATA*)
{
    if (!OnDeviceThread())
        return OffThread("Present");
    const GLint w = GLint(m_params.BackBufferWidth), h = GLint(m_params.BackBufferHeight);
    // Arguments are checked before the context is touched. The source lies within the back buffer;
    // the destination may reach outside the window and need only not be empty.
    if (sourceRect && !RectInside(*sourceRect, UINT(w), UINT(h)))
        return D3DERR_INVALIDCALL;
    if (destRect && (destRect->left >= destRect->right || destRect->top >= destRect->bottom))
        return D3DERR_INVALIDCALL;
    const RECT source = sourceRect ? *sourceRect : RECT{0, 0, w, h};
    // Another window than the device's own (a window of the same native
    // surface is the device's own).
    platform_d3d9::WindowInfo elsewhere;
    bool other = false;
    if (destWindow && destWindow != OwnWindow())
    {
        if (!platform_d3d9::QueryWindow(destWindow, &elsewhere))
            return D3DERR_INVALIDCALL;
        // Two handles can stand for one SDL window, and then it is the device's own after all. A
        // window without an SDL window is always another one.
        other = !elsewhere.sdlWindow || elsewhere.sdlWindow != m_sdlWindow;
    }
    if (!Current())
        return D3DERR_DEVICELOST;
    // Once a frame, while the context is known to be current here.
    ReadTextureMemory();
    if (other)
        return PresentElsewhere(source, destRect, destWindow, elsewhere);
    // Without a window argument this only fills the presented image. Showing it follows below,
    // where the rectangles are known.
    if (!PresentImage(m_backBuffer, m_presentedFramebuffer, w, h, nullptr))
        return D3DERR_DEVICELOST;
    const platform_d3d9::WindowPresentProbe windowProbe = CurrentWindowPresentProbe();
    int windowW = 0, windowH = 0;
    // Asked at each Present, so a resized window is followed without a Reset: the frame is
    // stretched to the new size.
    if (m_context->WindowSize(&windowW, &windowH))
    {
        const RECT to = destRect ? *destRect : RECT{0, 0, windowW, windowH};
        const bool sameSize = source.right - source.left == to.right - to.left &&
                              source.bottom - source.top == to.bottom - to.top;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presentedFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The last draw may have left some channels masked, which would keep parts of the old
        // frame in the window. The clear paints what the destination rectangle does not cover.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Window rows count from the bottom. In a window 600 high, a destination from top 100 to
        // bottom 400 goes to y 500 down to 200, and the reversed order turns the image upright.
        glBlitFramebuffer(source.left, source.top, source.right, source.bottom, to.left, windowH - to.top,
                          to.right, windowH - to.bottom, GL_COLOR_BUFFER_BIT,
                          sameSize ? GL_NEAREST : GL_LINEAR);
        platform_d3d9::PresentProbe probe = CurrentPresentProbe();
        if (probe || windowProbe)
        {
            // Read from the window's back buffer before the swap, after which its contents are
            // undefined. One read serves both probes.
            std::vector<uint8_t> pixels;
            ReadTopFirst(0, windowW, windowH, true, &pixels);
            if (probe)
                probe(this, UINT(windowW), UINT(windowH), pixels);
            if (windowProbe)
                windowProbe(this, OwnWindow(), UINT(windowW), UINT(windowH), pixels);
        }
        if (!NoGLError("present"))
            return D3DERR_DEVICELOST;
        m_context->Swap();
    }
    else
    {
        if (platform_d3d9::PresentProbe probe = CurrentPresentProbe())
        {
            // Headless: the frame as presented, at the back buffer's size.
            std::vector<uint8_t> pixels;
            ReadTopFirst(m_presentedFramebuffer, w, h, false, &pixels);
            probe(this, UINT(w), UINT(h), pixels);
        }
        if (windowProbe)
        {
            std::vector<uint8_t> pixels;
            // The per-window probe gets the source rectangle alone, read at its position, while
            // the other gets the whole frame. Both images are stored top row first, so nothing is
            // turned over.
            ReadTopFirst(m_presentedFramebuffer, source.right - source.left, source.bottom - source.top,
                         false, &pixels, source.left, source.top);
            windowProbe(this, OwnWindow(), UINT(source.right - source.left), UINT(source.bottom - source.top),
                        pixels);
        }
    }
    return NoGLError("present") ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT GLDevice::PresentElsewhere(const RECT& source, const RECT* destRect, HWND window,
                                   const platform_d3d9::WindowInfo& info)
{
    const platform_d3d9::WindowPresentProbe probe = CurrentWindowPresentProbe();
    // A scissor box left by the last draw would cut the copy. PresentImage, which does this on the
    // other path, is not called here.
    glDisable(GL_SCISSOR_TEST);
    if (!info.sdlWindow)
    {
        // No surface to show in (a headless window): only the probe sees it.
        if (probe)
        {
            std::vector<uint8_t> pixels;
            const int sw = source.right - source.left, sh = source.bottom - source.top;
            // Read straight from the back buffer, since this path leaves the presented image as it
            // was.
            ReadTopFirst(ReadFramebufferOf(m_backBuffer), sw, sh, false, &pixels, source.left, source.top);
            probe(this, window, UINT(sw), UINT(sh), pixels);
        }
        return NoGLError("present") ? D3D_OK : D3DERR_DEVICELOST;
    }
    // The window's rows go bottom up, the back buffer's top row first.
    auto show = [&](int windowW, int windowH)
    {
        const RECT to = destRect ? *destRect : RECT{0, 0, windowW, windowH};
        const bool sameSize = source.right - source.left == to.right - to.left &&
                              source.bottom - source.top == to.bottom - to.top;
        // Inside the callback the other window's framebuffer 0 is the current one. The read
        // framebuffer is filled first, and bound again after the clear to be certain of the source
        // of the copy.
        const GLuint read = ReadFramebufferOf(m_backBuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
        glBlitFramebuffer(source.left, source.top, source.right, source.bottom, to.left, windowH - to.top,
                          to.right, windowH - to.bottom, GL_COLOR_BUFFER_BIT,
                          sameSize ? GL_NEAREST : GL_LINEAR);
        if (probe)
        {
            std::vector<uint8_t> pixels;
            ReadTopFirst(0, windowW, windowH, true, &pixels);
            probe(this, window, UINT(windowW), UINT(windowH), pixels);
        }
    };
    if (!m_context->ShowIn(info.sdlWindow, show))
    {
        TraceOnce(
            "a window Present names cannot be drawn into by this device's context: nothing is shown there");
        // Not being able to show the frame there is traced once and counts as success, so a
        // program goes on running without this window.
        return D3D_OK;
    }
    return NoGLError("present") ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT GLDevice::ReadPresented(GLuint presentedFramebuffer, UINT width, UINT height, D3DFORMAT format,
                                IDirect3DSurface9* destination)
{
    MemorySurface* surface = AsMemorySurface(destination);
    // Direct3D's rule for front buffer reads: a system-memory A8R8G8B8 surface of exactly the
    // frame's size. A locked one is refused, as the caller may be using its bytes.
    if (!surface || surface->locked() || surface->format() != D3DFMT_A8R8G8B8 ||
        surface->pool() != D3DPOOL_SYSTEMMEM || surface->width() != width || surface->height() != height)
        return D3DERR_INVALIDCALL;
    if (!OnDeviceThread())
        return OffThread("GetFrontBufferData");
    if (!Current())
        return D3DERR_DEVICELOST;
    std::vector<uint8_t> pixels;
    ReadTopFirst(presentedFramebuffer, int(width), int(height), false, &pixels);
    // Checked before anything is written, so a failed read leaves the caller's surface unchanged.
    if (!NoGLError("front buffer read"))
        return D3DERR_DEVICELOST;
    // A back buffer without alpha reads as opaque.
    const bool opaque = format != D3DFMT_A8R8G8B8;
    // The rows are copied one by one, because the surface's pitch may be wider than the packed
    // rows that were read.
    const size_t row = size_t(width) * 4;
    for (UINT y = 0; y < height; ++y)
    {
        uint8_t* to = surface->bytes() + size_t(y) * surface->pitch();
        std::memcpy(to, pixels.data() + size_t(y) * row, row);
        if (opaque)
            for (UINT x = 0; x < width; ++x)
                to[x * 4 + 3] = 0xFF;
    }
    return D3D_OK;
}

HRESULT GLDevice::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination)
{
    // Additional chains answer for themselves through their own interface; the device speaks just
    // for chain 0.
    if (swapChain != 0)
        return D3DERR_INVALIDCALL;
    return ReadPresented(m_presentedFramebuffer, m_params.BackBufferWidth, m_params.BackBufferHeight,
                         m_params.BackBufferFormat, destination);
}

HRESULT GLDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain)
{
    if (!chain)
        return D3DERR_INVALIDCALL;
    *chain = nullptr;
    if (!params)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS resolved;
    platform_d3d9::WindowInfo info;
    // Without a window of its own the chain is resolved against the device's. The result goes back
    // to the caller only when everything has worked.
    HRESULT hr = ResolveBackBuffer(params->hDeviceWindow ? params->hDeviceWindow : m_params.hDeviceWindow, *params,
                                   &resolved, &info);
    if (FAILED(hr))
        return hr;
    if (resolved.BackBufferWidth > kMaxTextureSize || resolved.BackBufferHeight > kMaxTextureSize ||
        (resolved.BackBufferFormat != D3DFMT_X8R8G8B8 && resolved.BackBufferFormat != D3DFMT_A8R8G8B8))
        return D3DERR_INVALIDCALL;
    if (!OnDeviceThread())
        return OffThread("CreateAdditionalSwapChain");
    if (!Current())
        return D3DERR_DEVICELOST;
    // Made on the device's thread at once and not queued: the images must exist before the chain
    // is handed out, and a refusal must be answered here.
    GLSwapChain* made = new GLSwapChain(this, resolved, info.sdlWindow);
    if (!made->Make())
    {
        made->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *params = resolved;
    *chain = made;
    return D3D_OK;
}

HRESULT GLDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    GLSurface* from = source ? dynamic_cast<GLSurface*>(source) : nullptr;
    GLSurface* to = dest ? dynamic_cast<GLSurface*>(dest) : nullptr;
    // Copies between colour and depth, or from a surface to itself, are refused before any GL
    // call. Both surfaces must be in the default pool, where GL holds the current contents.
    if (!from || !to || from == to || from->device() != this || to->device() != this ||
        from->depth() != to->depth() || from->desc().Pool != D3DPOOL_DEFAULT || to->desc().Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& fd = from->desc();
    const D3DSURFACE_DESC& td = to->desc();
    const RECT fr = sourceRect ? *sourceRect : RECT{0, 0, int32_t(fd.Width), int32_t(fd.Height)};
    const RECT tr = destRect ? *destRect : RECT{0, 0, int32_t(td.Width), int32_t(td.Height)};
    if (!RectInside(fr, fd.Width, fd.Height) || !RectInside(tr, td.Width, td.Height))
        return D3DERR_INVALIDCALL;
    // A multisampled source resolves only at its own size, as in Direct3D;
    // a depth copy takes the whole surface.
    const bool resolve = fd.MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES;
    // GL resolves samples only between areas of equal size, so stretching a multisampled source
    // has to be turned down here.
    if ((resolve || from->depth()) &&
        (fr.right - fr.left != tr.right - tr.left || fr.bottom - fr.top != tr.bottom - tr.top))
        return D3DERR_INVALIDCALL;
    // The destination must be something GL can draw into. A plain texture level is refused, even
    // though it could serve as a source.
    if (td.MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES || !(td.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    if (!OnDeviceThread())
        return OffThread("StretchRect");
    if (!Current())
        return D3DERR_DEVICELOST;
    // The source goes on the read framebuffer and the destination on the draw one. They stay
    // apart, so the order of the two does not matter.
    ReadFramebufferOf(from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    m_targetsChanged = true;
    // The draw framebuffer holds the destination alone for the copy; the
    // next draw binds the targets again.
    for (DWORD i = 0; i < kTargets; ++i)
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    to->Attach(GL_DRAW_FRAMEBUFFER, to->depth() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0);
    const GLenum only = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, to->depth() ? nullptr : &only);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLbitfield mask = from->depth() ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    // GL allows a linear filter for colour alone, and a resolve is done at equal size anyway.
    // Every other copy takes the nearest pixel.
    const GLenum glFilter = !from->depth() && !resolve && filter >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
    glBlitFramebuffer(fr.left, fr.top, fr.right, fr.bottom, tr.left, tr.top, tr.right, tr.bottom, mask, glFilter);
    return NoGLError("stretch rect") ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT GLDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest)
{
    TextureStore* from = StoreOf(source);
    TextureStore* to = StoreOf(dest);
    // Both textures must belong to this device, since CopyFrom takes a single lock for the two.
    if (!from || !to || from->device() != this || to->device() != this)
        return D3DERR_INVALIDCALL;
    return to->CopyFrom(*from);
}

HRESULT GLDevice::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS resolved;
    platform_d3d9::WindowInfo info;
    // The window cannot be changed by a Reset: the one from the creation is used again whatever
    // the new parameters name.
    HRESULT hr = ResolveBackBuffer(m_params.hDeviceWindow, *params, &resolved, &info);
    if (FAILED(hr))
        return hr;
    if (resolved.BackBufferWidth > kMaxTextureSize || resolved.BackBufferHeight > kMaxTextureSize)
        return D3DERR_INVALIDCALL;
    // The back buffer and the depth buffer go: a caller may not hold them.
    auto held = [this](GLSurface* s)
    {
        if (!s)
            return false;
        // The device's own references: one for its pointer, one if the surface is the bound depth
        // buffer and one for each target it is bound to. A back buffer bound as target 0 counts 2;
        // a count of 3 means that the caller has one.
        ULONG mine = 1 + (m_depthSurface == s ? 1 : 0);
        for (GLSurface* t : m_targets)
            mine += t == s ? 1 : 0;
        return s->references() > mine;
    };
    // All refusals come before the first change, so a failed Reset up to here leaves the device as
    // it was.
    if (held(m_backBuffer) || held(m_autoDepth))
    {
        Trace("Reset refused: the caller still holds the back buffer or the depth buffer");
        return D3DERR_INVALIDCALL;
    }
    if (!OnDeviceThread())
        return OffThread("Reset");
    if (!Current())
        return D3DERR_DEVICELOST;
    // The back buffer and the depth buffer are made again at the new size;
    // states go back to their defaults, bindings are dropped.
    for (auto*& t : m_targets)
        Hold<GLSurface>(&t, nullptr);
    Hold<GLSurface>(&m_depthSurface, nullptr);
    Hold<GLSurface>(&m_backBuffer, nullptr);
    Hold<GLSurface>(&m_autoDepth, nullptr);
    glDeleteTextures(1, &m_colour);
    glDeleteTextures(1, &m_presentedColour);
    glDeleteRenderbuffers(1, &m_depth);
    // Set to 0 because MakeBackBuffer makes a depth buffer only when asked. A stale name would
    // otherwise be deleted a second time by the destructor.
    m_colour = m_presentedColour = m_depth = 0;
    // The new size has to be in place before DefaultStates, which takes the viewport from it, and
    // before MakeBackBuffer.
    m_params = resolved;
    m_states = DefaultRenderStates(resolved.EnableAutoDepthStencil != FALSE);
    DefaultStates();
    for (DWORD i = 0; i < kStages; ++i)
        SetTextureQuiet(i, nullptr);
    for (auto*& t : m_vertexTextures)
        Hold<IDirect3DBaseTexture9>(&t, nullptr);
    // An effect pass left open does not survive the Reset: draws go through the fixed stages until
    // the next BeginPass.
    m_pass = nullptr;
    if (!MakeBackBuffer())
    {
        Trace("the back buffer cannot be made again");
        return D3DERR_DRIVERINTERNALERROR;
    }
    *params = resolved;
    return D3D_OK;
}

// ---- effects ----

std::shared_ptr<LinkedProgram> GLDevice::Program(const std::string& vertex, const std::string& pixel,
                                                 const std::vector<std::string>& inputs,
                                                 const std::vector<std::pair<std::string, GLint>>& samplers,
                                                 std::string* log)
{
    // The whole text is the key, so equal stages of different effects share one program. The zero
    // bytes keep the parts apart. Input order is part of it, as it decides the attribute
    // locations.
    std::string key = vertex + '\0' + pixel;
    for (const std::string& i : inputs)
        key += '\0' + i;
    for (const auto& [name, unit] : samplers)
        key += '\0' + name + '=' + std::to_string(unit);
    auto found = m_programs.find(key);
    if (found != m_programs.end())
        if (std::shared_ptr<LinkedProgram> p = found->second.lock())
            return p;
    const GLuint program = LinkProgram(vertex, pixel, inputs, samplers, log);
    if (!program)
        return nullptr;
    auto made = std::make_shared<LinkedProgram>();
    made->device = this;
    made->info = Describe(program);
    // The cache gets a weak reference and the caller the real one. If the caller drops it, the
    // program goes at once.
    m_programs[key] = made;
    return made;
}

namespace
{
const GLfloat* Floats(const void* d)
{
    return static_cast<const GLfloat*>(d);
}
const GLint* Ints(const void* d)
{
    return static_cast<const GLint*>(d);
}

// Whether the text names the word (not as part of a longer name).
bool NamesWord(const std::string& text, const std::string& word)
{
    // Each place the word occurs is tested on both sides: in "fx_color2 = fx_color;" the word
    // fx_color is passed over the first time and found the second. Comments in the text count like
    // code.
    auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if ((at == 0 || !part(text[at - 1])) && (at + word.size() >= text.size() || !part(text[at + word.size()])))
            return true;
    return false;
}

// A uniform's values (4-byte cells, matrices row by row) uploaded as its
// GLSL type; false for a type not uploaded.
bool UploadUniform(GLint at, const D3D9EffectUniform& u, const void* data)
{
    // Matrices arrive row by row, which GL reads as the columns of GLSL's
    // matRxC (R columns of C): no transposing.
    using Upload = void (*)(GLint, GLsizei, const void*);
    // One row for each GLSL type, so a new type needs just a line here. Integers and bools are
    // both read as 4-byte integers, which is how the cells arrive.
    static const std::pair<const char*, Upload> kUploads[] = {
        {"float", [](GLint a, GLsizei n, const void* d) { glUniform1fv(a, n, Floats(d)); }},
        {"vec2", [](GLint a, GLsizei n, const void* d) { glUniform2fv(a, n, Floats(d)); }},
        {"vec3", [](GLint a, GLsizei n, const void* d) { glUniform3fv(a, n, Floats(d)); }},
        {"vec4", [](GLint a, GLsizei n, const void* d) { glUniform4fv(a, n, Floats(d)); }},
        {"int", [](GLint a, GLsizei n, const void* d) { glUniform1iv(a, n, Ints(d)); }},
        {"bool", [](GLint a, GLsizei n, const void* d) { glUniform1iv(a, n, Ints(d)); }},
        {"ivec2", [](GLint a, GLsizei n, const void* d) { glUniform2iv(a, n, Ints(d)); }},
        {"bvec2", [](GLint a, GLsizei n, const void* d) { glUniform2iv(a, n, Ints(d)); }},
        {"ivec3", [](GLint a, GLsizei n, const void* d) { glUniform3iv(a, n, Ints(d)); }},
        {"bvec3", [](GLint a, GLsizei n, const void* d) { glUniform3iv(a, n, Ints(d)); }},
        {"ivec4", [](GLint a, GLsizei n, const void* d) { glUniform4iv(a, n, Ints(d)); }},
        {"bvec4", [](GLint a, GLsizei n, const void* d) { glUniform4iv(a, n, Ints(d)); }},
        {"mat2", [](GLint a, GLsizei n, const void* d) { glUniformMatrix2fv(a, n, GL_FALSE, Floats(d)); }},
        {"mat3", [](GLint a, GLsizei n, const void* d) { glUniformMatrix3fv(a, n, GL_FALSE, Floats(d)); }},
        {"mat4", [](GLint a, GLsizei n, const void* d) { glUniformMatrix4fv(a, n, GL_FALSE, Floats(d)); }},
        {"mat2x3", [](GLint a, GLsizei n, const void* d) { glUniformMatrix2x3fv(a, n, GL_FALSE, Floats(d)); }},
        {"mat2x4", [](GLint a, GLsizei n, const void* d) { glUniformMatrix2x4fv(a, n, GL_FALSE, Floats(d)); }},
        {"mat3x2", [](GLint a, GLsizei n, const void* d) { glUniformMatrix3x2fv(a, n, GL_FALSE, Floats(d)); }},
        {"mat3x4", [](GLint a, GLsizei n, const void* d) { glUniformMatrix3x4fv(a, n, GL_FALSE, Floats(d)); }},
        {"mat4x2", [](GLint a, GLsizei n, const void* d) { glUniformMatrix4x2fv(a, n, GL_FALSE, Floats(d)); }},
        {"mat4x3", [](GLint a, GLsizei n, const void* d) { glUniformMatrix4x3fv(a, n, GL_FALSE, Floats(d)); }},
    };
    for (const auto& [type, upload] : kUploads)
        if (u.glslType == type)
        {
            // An element count of 0 stands for a uniform that is no array and is uploaded as one.
            upload(at, GLsizei(u.elements ? u.elements : 1), data);
            return true;
        }
    return false;
}

// How a register-bound uniform lies in its registers: per element, `rows`
// registers of `columns` cells (a matrix row by row, a vector in one
// register, each bool value in one of its own).
struct RegisterLayout
{
    UINT rows = 1, columns = 1, perRegister = 4;
};

RegisterLayout LayoutOf(const D3D9EffectUniform& u)
{
    // The layout of one element; arrays follow at the next register. StoreRegisters and
    // UploadRegisters both go by it, so what one writes the other finds.
    RegisterLayout l;
    const std::string& t = u.glslType;
    // Four-byte cells per element: an array of two vec4 has 32 bytes, so 8 cells and 4 to each
    // element.
    const UINT cells = (u.bytes / 4) / (u.elements ? u.elements : 1);
    if (t.compare(0, 3, "mat") == 0)
    {
        // matRxC: R rows of C in the stored order; matN: N of N.
        l.rows = UINT(t[3] - '0');
        // "mat2x3" has its second digit at place 5 and gives 2 rows of 3 cells. "mat4" is shorter
        // and gives 4 rows of 4.
        l.columns = t.size() > 5 ? UINT(t[5] - '0') : l.rows;
    }
    else
        l.columns = cells ? cells : 1;
    if (u.registerSet == 'b')
    {
        // A bool register holds one value, so the cells turn into rows: a bvec4 takes four
        // registers with one cell each.
        l.perRegister = 1;
        l.rows = l.columns;
        l.columns = 1;
    }
    return l;
}
} // namespace

std::vector<uint32_t>& GLDevice::RegisterFile(char set, int stage)
{
    // Any letter other than i and b means the float registers. The stage indexes the pair directly
    // and must be 0 or 1.
    return set == 'i' ? m_intRegisters[stage] : set == 'b' ? m_boolRegisters[stage] : m_floatRegisters[stage];
}

HRESULT GLDevice::SetRegisters(char set, int stage, UINT start, const void* data, UINT count)
{
    std::vector<uint32_t>& file = RegisterFile(set, stage);
    const UINT perRegister = set == 'b' ? 1 : 4;
    const UINT registers = UINT(file.size()) / perRegister;
    // Written as a subtraction so that a huge count cannot wrap around: with 256 registers, start
    // 250 allows a count of up to 6.
    if (!data || start > registers || count > registers - start)
        return D3DERR_INVALIDCALL;
    if (set == 'b')
        for (UINT i = 0; i < count; ++i)
            file[start + i] = static_cast<const BOOL*>(data)[i] ? 1 : 0;
    else
        std::memcpy(&file[size_t(start) * 4], data, size_t(count) * 16);
    return D3D_OK;
}

void GLDevice::StoreRegisters(const ProgramInfo::RegisterUniform& r, const void* data)
{
    const D3D9EffectUniform& u = r.uniform;
    std::vector<uint32_t>& file = RegisterFile(u.registerSet, r.stage);
    const RegisterLayout l = LayoutOf(u);
    const uint32_t* cells = static_cast<const uint32_t*>(data);
    // Worked example: a mat4 bound to c4 writes registers 4 to 7, a float array of three bound to
    // c10 writes the first cell of registers 10, 11 and 12. The remaining cells of a register keep
    // what they had.
    size_t reg = u.registerIndex;
    for (UINT e = 0; e < (u.elements ? u.elements : 1); ++e)
        for (UINT row = 0; row < l.rows; ++row, ++reg, cells += l.columns)
            if ((reg + 1) * l.perRegister <= file.size())
                std::memcpy(&file[reg * l.perRegister], cells, l.columns * 4);
}

void GLDevice::UploadRegisters(const ProgramInfo& p)
{
    std::vector<uint32_t> cells;
    for (const ProgramInfo::RegisterUniform& r : p.registers)
    {
        const D3D9EffectUniform& u = r.uniform;
        const std::vector<uint32_t>& file = RegisterFile(u.registerSet, r.stage);
        const RegisterLayout l = LayoutOf(u);
        // Cells whose register lies past the end of the file stay 0, as nothing is copied for
        // them.
        cells.assign(u.bytes / 4, 0);
        size_t reg = u.registerIndex, at = 0;
        // The reverse of StoreRegisters, and it walks in the same order: element by element and
        // row by row. Registers hold four cells, the packed uniform only those of its type, so
        // each row moves on by its own width.
        for (UINT e = 0; e < (u.elements ? u.elements : 1); ++e)
            for (UINT row = 0; row < l.rows; ++row, ++reg, at += l.columns)
                if ((reg + 1) * l.perRegister <= file.size() && at + l.columns <= cells.size())
                    std::memcpy(&cells[at], &file[reg * l.perRegister], l.columns * 4);
        if (!UploadUniform(r.location, u, cells.data()))
            TraceOnce("effect uniform type " + u.glslType + " is not uploaded");
    }
}

void GLProgram::SetUniform(UINT uniform, const void* data, UINT bytes)
{
    // A call outside a pass has no program to write to. The second test is needed because the list
    // of locations belongs to the pass and not to the effect.
    if (!m_current || uniform >= m_uniforms.size() || uniform >= m_current->uniforms.size())
        return;
    const GLint at = m_current->uniforms[uniform];
    const D3D9EffectUniform& u = m_uniforms[uniform];
    // A uniform the pass does not read is left out quietly, as is one given with too few bytes,
    // for the upload reads all of u.bytes.
    if (at < 0 || bytes < u.bytes || !m_device->Current())
        return;
    // Nothing goes to GL for these now: UploadRegisters brings them up before the draw. Writing
    // the uniform directly would be undone there by the old register values.
    if (u.registerSet)
    {
        // Its registers, which the next draw reads.
        for (const ProgramInfo::RegisterUniform& r : m_current->registers)
            if (r.location == at)
                m_device->StoreRegisters(r, data);
        return;
    }
    // The program has to be in use for the upload. It is left so, since Draw chooses its program
    // again anyway.
    glUseProgram(m_current->program);
    if (!UploadUniform(at, u, data))
        TraceOnce("effect uniform type " + u.glslType + " is not uploaded");
}

HRESULT GLDevice::CreateEffectProgram(const D3D9EffectDesc& desc, std::string* errors,
                                      std::unique_ptr<D3D9EffectProgram>* program)
{
    if (!program)
        return D3DERR_INVALIDCALL;
    // The out pointer is emptied first, so a caller does not mistake an effect from an earlier
    // call for the result of this one.
    program->reset();
    std::string log;
    if (desc.techniques.empty())
        log = "effect: no technique\n";
    else if (!OnDeviceThread())
        // The compiler's log belongs to the answer: the work cannot wait.
        log = "effect: effects are compiled on the device's own thread only\n";
    if (!log.empty() || !Current())
    {
        if (errors)
            *errors = log;
        return D3DERR_INVALIDCALL;
    }
    const std::string macros = Macros(desc.macros);
    std::vector<std::vector<GLProgram::Pass>> made;
    // The loop goes on after a failure, so the log gathers the errors of every pass instead of
    // just the first.
    bool failed = false;
    for (const D3D9EffectTechnique& t : desc.techniques)
    {
        made.emplace_back();
        for (const D3D9EffectPass& p : t.passes)
        {
            // Without a pixel stage there is nothing to link. The line and the name let the author
            // of the effect find the pass.
            if (!p.pixelStage.present)
            {
                log += "effect(" + std::to_string(p.line) + "): pass '" + p.name + "' has no pixel stage\n";
                failed = true;
                continue;
            }
            std::string vertex, pixel;
            std::vector<std::string> inputs;
            std::vector<std::pair<std::string, GLint>> samplers;
            if (desc.version >= 2)
            {
                // The stage texts declare their own uniforms, samplers,
                // inputs and outputs; a pass without a vertex stage is fed
                // by the fixed contract of version 1.
                vertex = p.vertexStage.present ? VertexText(macros, p.vertexStage.source, p.vertexStage.line)
                                               : VertexText(macros, Version2FixedVertex(), 0);
                pixel = PixelText(macros, p.pixelStage.source, p.pixelStage.line);
                // The names in this order fix the attribute locations, and info.inputs below takes
                // usage and index from the same list. The two must stay in step.
                for (const D3D9EffectInput& i : p.vertexStage.inputs)
                    inputs.push_back(i.name);
                for (const D3D9EffectStage* stage : {&p.vertexStage, &p.pixelStage})
                    for (const D3D9EffectSampler& s : stage->samplers)
                    {
                        // A sampler number that maps to no slot is left out and stays at GL's
                        // default unit 0. For the others the unit is worked out as BindSamplers
                        // does it.
                        const int slot = SamplerSlot(s.stage);
                        if (slot >= 0)
                            samplers.emplace_back(s.name, slot < int(kStages) ? slot
                                                                             : int(kVertexSamplerUnit) + slot -
                                                                                   int(kStages));
                    }
            }
            else
            {
                // The prelude comes before the stage, so the #line stands between them and not at
                // the front of the text, hence the 0 for VertexText. Errors are then reported at
                // the lines of the effect.
                vertex = VertexText(macros,
                                    Version1VertexPrelude() +
                                        (p.vertexStage.present
                                             ? "#line " + std::to_string(p.vertexStage.line) + "\n" +
                                                   p.vertexStage.source
                                             : std::string(kVersion1VertexMain)),
                                    0);
                pixel = PixelText(macros,
                                  Version1PixelPrelude() + "#line " + std::to_string(p.pixelStage.line) + "\n" +
                                      p.pixelStage.source,
                                  0);
                for (DWORD i = 0; i < kStages; ++i)
                    samplers.emplace_back("fx_sampler" + std::to_string(i), GLint(i));
            }
            // The text of a program shared with another pass is not compiled again. A failure has
            // put its reason into the log already.
            std::shared_ptr<LinkedProgram> linked = Program(vertex, pixel, inputs, samplers, &log);
            if (!linked)
            {
                failed = true;
                continue;
            }
            // A copy: the program and its locations are shared, while the lists filled in below
            // belong to this effect, which may number its uniforms differently from another one
            // with the same stages.
            ProgramInfo info = linked->info;
            info.version2 = desc.version >= 2 && p.vertexStage.present;
            info.inputs.clear();
            for (const D3D9EffectInput& i : p.vertexStage.inputs)
                info.inputs.emplace_back(i.usage, i.index);
            info.uniforms.clear();
            for (const D3D9EffectUniform& u : desc.uniforms)
            {
                // A uniform without a GLSL type cannot be uploaded and is given no location. One
                // the program lacks gets -1 from GL, and both keep their place in the list.
                const GLint at = u.glslType.empty() ? -1 : glGetUniformLocation(info.program, u.name.c_str());
                info.uniforms.push_back(at);
                // The vertex stage's registers when that stage reads it.
                if (at >= 0 && u.registerSet)
                    info.registers.push_back(
                        {u, at, p.vertexStage.present && NamesWord(p.vertexStage.source, u.name) ? 0 : 1});
            }
            made.back().push_back({std::move(linked), std::move(info)});
        }
        if (t.passes.empty())
        {
            log += "effect(" + std::to_string(t.line) + "): technique '" + t.name + "' has no pass\n";
            failed = true;
        }
    }
    if (failed)
    {
        // The programs that did link are given back here, while the device and its context are at
        // hand. The effect is made whole or not at all.
        made.clear();
        Trace("an effect does not compile:\n" + log);
        if (errors)
            *errors = log;
        return E_FAIL;
    }
    *program = std::make_unique<GLProgram>(this, std::move(made), desc.uniforms);
    return D3D_OK;
}
} // namespace

IDirect3D9* CreateGLDirect3D()
{
    return new GLDirect3D;
}
} // namespace d3d9_impl
