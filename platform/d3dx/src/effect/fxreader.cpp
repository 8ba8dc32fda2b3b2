// The effect format, version 1: a text of techniques made of passes, each
// pass a GLSL pixel stage, an optional GLSL vertex stage and render states.
//
// Preprocessing, line by line. The caller's macros are defined before the
// first line. A directive stands alone on its line (spaces before the '#'
// allowed):
//     #define NAME [value]    value: the rest of the line, trimmed
//     #undef NAME
//     #ifdef NAME, #ifndef NAME, #else, #endif   (nested freely)
// Any other directive is an error, as is an #ifdef left open at the end.
// Outside stage bodies "//" starts a comment that runs to the end of the line.
//
// Structure (words are ASCII; keywords and state names in any case):
//     technique [NAME] { pass ... }    at least one; the first one is run
//     pass [NAME] { item ... }         at least one per technique
// Items of a pass:
//     STATE = VALUE;      a render state by its Direct3D 9 name without the
//                         D3DRS_ prefix (AlphaBlendEnable, SrcBlend, ZFunc ...).
//                         VALUE: TRUE or FALSE, a value name of the state's
//                         kind (SrcAlpha, InvSrcAlpha, CCW, LessEqual, Keep ...),
//                         a number (decimal or 0x hex; a decimal fraction for
//                         float states such as FogStart), or a macro naming
//                         one of these.
//     PixelShader <<<     the stage's GLSL body follows, up to a line holding
//     ...                 only ">>>". The body is kept as written: no
//     >>>                 directive or comment in it is read here; the device
//     VertexShader <<<    hands the effect's macros to GLSL as #define lines.
//     ...                 Without a vertex stage the device's fixed vertex
//     >>>                 stage feeds the pixel stage.
// A pass without a pixel stage is an error.
//
// What the GLSL stages see is the OpenGL device's contract: vertex inputs
// fx_position, fx_color (diffuse, rgba), fx_specular, fx_texcoord0..7; a
// vertex stage writes gl_Position and the block fx_v (fx_v.fx_color,
// fx_v.fx_specular, fx_v.fx_texcoord0..7), and fx_transform(fx_position)
// gives the clip position the fixed stage would; pixel inputs fx_color,
// fx_specular and fx_texcoord0..7 (vec4, unused components 0 and 1);
// samplers fx_sampler0..15 bound to the device's stages; the pixel output
// fx_out. The compiler's messages name the effect's own lines.
//
// Errors name their line: "effect(LINE): error: TEXT".
#include "fxreader.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace d3dx_impl
{
namespace
{
// Kinds of render state value, for the value names they take.
enum class Kind
{
    Dword,
    Bool,
    Float,
    Blend,
    BlendOp,
    Cmp,
    Cull,
    Fill,
    Shade,
    StencilOp,
    ZBuffer,
};

struct StateName
{
    const char* name;
    D3DRENDERSTATETYPE state;
    Kind kind;
};

const StateName kStates[] = {
    {"ZEnable", D3DRS_ZENABLE, Kind::ZBuffer},
    {"FillMode", D3DRS_FILLMODE, Kind::Fill},
    {"ShadeMode", D3DRS_SHADEMODE, Kind::Shade},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE, Kind::Bool},
    {"AlphaTestEnable", D3DRS_ALPHATESTENABLE, Kind::Bool},
    {"LastPixel", D3DRS_LASTPIXEL, Kind::Bool},
    {"SrcBlend", D3DRS_SRCBLEND, Kind::Blend},
    {"DestBlend", D3DRS_DESTBLEND, Kind::Blend},
    {"CullMode", D3DRS_CULLMODE, Kind::Cull},
    {"ZFunc", D3DRS_ZFUNC, Kind::Cmp},
    {"AlphaRef", D3DRS_ALPHAREF, Kind::Dword},
    {"AlphaFunc", D3DRS_ALPHAFUNC, Kind::Cmp},
    {"DitherEnable", D3DRS_DITHERENABLE, Kind::Bool},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, Kind::Bool},
    {"FogEnable", D3DRS_FOGENABLE, Kind::Bool},
    {"SpecularEnable", D3DRS_SPECULARENABLE, Kind::Bool},
    {"FogColor", D3DRS_FOGCOLOR, Kind::Dword},
    {"FogTableMode", D3DRS_FOGTABLEMODE, Kind::Dword},
    {"FogStart", D3DRS_FOGSTART, Kind::Float},
    {"FogEnd", D3DRS_FOGEND, Kind::Float},
    {"FogDensity", D3DRS_FOGDENSITY, Kind::Float},
    {"RangeFogEnable", D3DRS_RANGEFOGENABLE, Kind::Bool},
    {"StencilEnable", D3DRS_STENCILENABLE, Kind::Bool},
    {"StencilFail", D3DRS_STENCILFAIL, Kind::StencilOp},
    {"StencilZFail", D3DRS_STENCILZFAIL, Kind::StencilOp},
    {"StencilPass", D3DRS_STENCILPASS, Kind::StencilOp},
    {"StencilFunc", D3DRS_STENCILFUNC, Kind::Cmp},
    {"StencilRef", D3DRS_STENCILREF, Kind::Dword},
    {"StencilMask", D3DRS_STENCILMASK, Kind::Dword},
    {"StencilWriteMask", D3DRS_STENCILWRITEMASK, Kind::Dword},
    {"TextureFactor", D3DRS_TEXTUREFACTOR, Kind::Dword},
    {"Wrap0", D3DRS_WRAP0, Kind::Dword},
    {"Clipping", D3DRS_CLIPPING, Kind::Bool},
    {"Lighting", D3DRS_LIGHTING, Kind::Bool},
    {"Ambient", D3DRS_AMBIENT, Kind::Dword},
    {"FogVertexMode", D3DRS_FOGVERTEXMODE, Kind::Dword},
    {"ColorVertex", D3DRS_COLORVERTEX, Kind::Bool},
    {"LocalViewer", D3DRS_LOCALVIEWER, Kind::Bool},
    {"NormalizeNormals", D3DRS_NORMALIZENORMALS, Kind::Bool},
    {"PointSize", D3DRS_POINTSIZE, Kind::Float},
    {"PointSize_Min", D3DRS_POINTSIZE_MIN, Kind::Float},
    {"PointSpriteEnable", D3DRS_POINTSPRITEENABLE, Kind::Bool},
    {"PointScaleEnable", D3DRS_POINTSCALEENABLE, Kind::Bool},
    {"MultiSampleAntialias", D3DRS_MULTISAMPLEANTIALIAS, Kind::Bool},
    {"MultiSampleMask", D3DRS_MULTISAMPLEMASK, Kind::Dword},
    {"PointSize_Max", D3DRS_POINTSIZE_MAX, Kind::Float},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE, Kind::Dword},
    {"TweenFactor", D3DRS_TWEENFACTOR, Kind::Float},
    {"BlendOp", D3DRS_BLENDOP, Kind::BlendOp},
    {"ScissorTestEnable", D3DRS_SCISSORTESTENABLE, Kind::Bool},
    {"SlopeScaleDepthBias", D3DRS_SLOPESCALEDEPTHBIAS, Kind::Float},
    {"AntialiasedLineEnable", D3DRS_ANTIALIASEDLINEENABLE, Kind::Bool},
    {"TwoSidedStencilMode", D3DRS_TWOSIDEDSTENCILMODE, Kind::Bool},
    {"CCW_StencilFail", D3DRS_CCW_STENCILFAIL, Kind::StencilOp},
    {"CCW_StencilZFail", D3DRS_CCW_STENCILZFAIL, Kind::StencilOp},
    {"CCW_StencilPass", D3DRS_CCW_STENCILPASS, Kind::StencilOp},
    {"CCW_StencilFunc", D3DRS_CCW_STENCILFUNC, Kind::Cmp},
    {"BlendFactor", D3DRS_BLENDFACTOR, Kind::Dword},
    {"SRGBWriteEnable", D3DRS_SRGBWRITEENABLE, Kind::Bool},
    {"DepthBias", D3DRS_DEPTHBIAS, Kind::Float},
    {"SeparateAlphaBlendEnable", D3DRS_SEPARATEALPHABLENDENABLE, Kind::Bool},
    {"SrcBlendAlpha", D3DRS_SRCBLENDALPHA, Kind::Blend},
    {"DestBlendAlpha", D3DRS_DESTBLENDALPHA, Kind::Blend},
    {"BlendOpAlpha", D3DRS_BLENDOPALPHA, Kind::BlendOp},
};

struct ValueName
{
    Kind kind;
    const char* name;
    DWORD value;
};

const ValueName kValues[] = {
    {Kind::Blend, "Zero", D3DBLEND_ZERO},
    {Kind::Blend, "One", D3DBLEND_ONE},
    {Kind::Blend, "SrcColor", D3DBLEND_SRCCOLOR},
    {Kind::Blend, "InvSrcColor", D3DBLEND_INVSRCCOLOR},
    {Kind::Blend, "SrcAlpha", D3DBLEND_SRCALPHA},
    {Kind::Blend, "InvSrcAlpha", D3DBLEND_INVSRCALPHA},
    {Kind::Blend, "DestAlpha", D3DBLEND_DESTALPHA},
    {Kind::Blend, "InvDestAlpha", D3DBLEND_INVDESTALPHA},
    {Kind::Blend, "DestColor", D3DBLEND_DESTCOLOR},
    {Kind::Blend, "InvDestColor", D3DBLEND_INVDESTCOLOR},
    {Kind::Blend, "SrcAlphaSat", D3DBLEND_SRCALPHASAT},
    {Kind::Blend, "BlendFactor", D3DBLEND_BLENDFACTOR},
    {Kind::Blend, "InvBlendFactor", D3DBLEND_INVBLENDFACTOR},
    {Kind::BlendOp, "Add", D3DBLENDOP_ADD},
    {Kind::BlendOp, "Subtract", D3DBLENDOP_SUBTRACT},
    {Kind::BlendOp, "RevSubtract", D3DBLENDOP_REVSUBTRACT},
    {Kind::BlendOp, "Min", D3DBLENDOP_MIN},
    {Kind::BlendOp, "Max", D3DBLENDOP_MAX},
    {Kind::Cmp, "Never", D3DCMP_NEVER},
    {Kind::Cmp, "Less", D3DCMP_LESS},
    {Kind::Cmp, "Equal", D3DCMP_EQUAL},
    {Kind::Cmp, "LessEqual", D3DCMP_LESSEQUAL},
    {Kind::Cmp, "Greater", D3DCMP_GREATER},
    {Kind::Cmp, "NotEqual", D3DCMP_NOTEQUAL},
    {Kind::Cmp, "GreaterEqual", D3DCMP_GREATEREQUAL},
    {Kind::Cmp, "Always", D3DCMP_ALWAYS},
    {Kind::Cull, "None", D3DCULL_NONE},
    {Kind::Cull, "CW", D3DCULL_CW},
    {Kind::Cull, "CCW", D3DCULL_CCW},
    {Kind::Fill, "Point", D3DFILL_POINT},
    {Kind::Fill, "Wireframe", D3DFILL_WIREFRAME},
    {Kind::Fill, "Solid", D3DFILL_SOLID},
    {Kind::Shade, "Flat", D3DSHADE_FLAT},
    {Kind::Shade, "Gouraud", D3DSHADE_GOURAUD},
    {Kind::StencilOp, "Keep", D3DSTENCILOP_KEEP},
    {Kind::StencilOp, "Zero", D3DSTENCILOP_ZERO},
    {Kind::StencilOp, "Replace", D3DSTENCILOP_REPLACE},
    {Kind::StencilOp, "IncrSat", D3DSTENCILOP_INCRSAT},
    {Kind::StencilOp, "DecrSat", D3DSTENCILOP_DECRSAT},
    {Kind::StencilOp, "Invert", D3DSTENCILOP_INVERT},
    {Kind::StencilOp, "Incr", D3DSTENCILOP_INCR},
    {Kind::StencilOp, "Decr", D3DSTENCILOP_DECR},
    {Kind::ZBuffer, "UseW", D3DZB_USEW},
};

bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const StateName* FindState(std::string_view name)
{
    for (const StateName& s : kStates)
        if (SameWord(name, s.name))
            return &s;
    return nullptr;
}

std::string_view Trim(std::string_view s)
{
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

bool IsWordStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Unprintable bytes are shown by their number, so that an error text stays
// one readable line.
std::string Shown(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
        return std::string("'") + c + "'";
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", u);
    return buf;
}

enum class Tok
{
    Word,
    Number,
    Open,  // {
    Close, // }
    Equals,
    Semicolon,
    Stage, // "<<<": the body that followed, in text
};

struct Token
{
    Tok kind;
    std::string text;
    int line;
};

class Reader
{
public:
    Reader(std::string_view text, std::string* errors) : m_text(text), m_errors(errors) {}

    bool Run(const D3DXMACRO* macros, D3D9EffectDesc* desc)
    {
        for (const D3DXMACRO* m = macros; m && m->Name; ++m)
            Define(m->Name, m->Definition ? m->Definition : "");
        if (!Preprocess())
            return false;
        if (!Parse(desc))
            return false;
        desc->macros = m_macroOrder;
        for (auto& [name, value] : desc->macros)
            value = m_macros[name];
        return true;
    }

private:
    struct Condition
    {
        bool parentActive;
        bool taking;
        bool seenElse;
        int line;
    };

    bool Fail(int line, const std::string& what)
    {
        if (m_errors)
            *m_errors = "effect(" + std::to_string(line) + "): error: " + what + "\n";
        return false;
    }

    void Define(const std::string& name, const std::string& value)
    {
        if (m_macros.find(name) == m_macros.end())
            m_macroOrder.emplace_back(name, std::string());
        m_macros[name] = value;
    }

    void Undefine(const std::string& name)
    {
        m_macros.erase(name);
        for (auto it = m_macroOrder.begin(); it != m_macroOrder.end(); ++it)
            if (it->first == name)
            {
                m_macroOrder.erase(it);
                break;
            }
    }

    bool Active() const
    {
        return m_conditions.empty() || (m_conditions.back().parentActive && m_conditions.back().taking);
    }

    // A directive's single word argument.
    bool DirectiveName(std::string_view rest, int line, const char* directive, std::string* name)
    {
        rest = Trim(rest);
        size_t n = 0;
        while (n < rest.size() && IsWordChar(rest[n]))
            ++n;
        if (n == 0 || !IsWordStart(rest[0]))
            return Fail(line, std::string("#") + directive + " needs a name");
        *name = std::string(rest.substr(0, n));
        std::string_view tail = Trim(rest.substr(n));
        if (std::strcmp(directive, "define") != 0 && !tail.empty() && tail.substr(0, 2) != "//")
            return Fail(line, std::string("unexpected text after #") + directive);
        return true;
    }

    bool Directive(std::string_view body, int line)
    {
        size_t n = 0;
        while (n < body.size() && IsWordChar(body[n]))
            ++n;
        const std::string word(body.substr(0, n));
        std::string_view rest = body.substr(n);
        std::string name;
        if (word == "ifdef" || word == "ifndef")
        {
            if (!DirectiveName(rest, line, word.c_str(), &name))
                return false;
            bool defined = m_macros.count(name) != 0;
            m_conditions.push_back({Active(), word == "ifdef" ? defined : !defined, false, line});
            return true;
        }
        if (word == "else")
        {
            if (m_conditions.empty() || m_conditions.back().seenElse)
                return Fail(line, "#else without #ifdef");
            m_conditions.back().taking = !m_conditions.back().taking;
            m_conditions.back().seenElse = true;
            return true;
        }
        if (word == "endif")
        {
            if (m_conditions.empty())
                return Fail(line, "#endif without #ifdef");
            m_conditions.pop_back();
            return true;
        }
        if (!Active())
            return true; // other directives in a skipped block are not read
        if (word == "define")
        {
            if (!DirectiveName(rest, line, "define", &name))
                return false;
            std::string_view value = Trim(Trim(rest).substr(name.size()));
            Define(name, std::string(value));
            return true;
        }
        if (word == "undef")
        {
            if (!DirectiveName(rest, line, "undef", &name))
                return false;
            Undefine(name);
            return true;
        }
        return Fail(line, "unknown directive #" + (word.empty() ? std::string(body.substr(0, 1)) : word));
    }

    bool Tokenise(std::string_view s, int line)
    {
        size_t i = 0;
        while (i < s.size())
        {
            char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r')
            {
                ++i;
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/')
                break;
            if (IsWordStart(c))
            {
                size_t b = i;
                while (i < s.size() && IsWordChar(s[i]))
                    ++i;
                m_tokens.push_back({Tok::Word, std::string(s.substr(b, i - b)), line});
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(c)) ||
                ((c == '-' || c == '+' || c == '.') && i + 1 < s.size() &&
                 (std::isdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '.')))
            {
                size_t b = i++;
                while (i < s.size() && (IsWordChar(s[i]) || s[i] == '.'))
                    ++i;
                m_tokens.push_back({Tok::Number, std::string(s.substr(b, i - b)), line});
                continue;
            }
            switch (c)
            {
            case '{':
                m_tokens.push_back({Tok::Open, "{", line});
                ++i;
                continue;
            case '}':
                m_tokens.push_back({Tok::Close, "}", line});
                ++i;
                continue;
            case '=':
                m_tokens.push_back({Tok::Equals, "=", line});
                ++i;
                continue;
            case ';':
                m_tokens.push_back({Tok::Semicolon, ";", line});
                ++i;
                continue;
            default:
                break;
            }
            return Fail(line, "unexpected character " + Shown(c));
        }
        return true;
    }

    // Splits the text into lines, applies the directives and turns what is
    // kept into tokens; stage bodies become one token each.
    bool Preprocess()
    {
        size_t pos = 0;
        int line = 0;
        bool inStage = false;
        bool stageKept = false;
        int stageLine = 0;
        std::string body;
        while (pos < m_text.size())
        {
            size_t end = m_text.find('\n', pos);
            if (end == std::string_view::npos)
                end = m_text.size();
            std::string_view raw = m_text.substr(pos, end - pos);
            pos = end + 1;
            ++line;
            std::string_view t = Trim(raw);
            if (inStage)
            {
                if (t == ">>>")
                {
                    inStage = false;
                    if (stageKept)
                        m_tokens.push_back({Tok::Stage, std::move(body), stageLine});
                    body.clear();
                }
                else if (stageKept)
                {
                    body.append(raw.data(), raw.size());
                    if (!body.empty() && body.back() == '\r')
                        body.pop_back();
                    body += '\n';
                }
                continue;
            }
            if (!t.empty() && t[0] == '#')
            {
                if (!Directive(Trim(t.substr(1)), line))
                    return false;
                continue;
            }
            std::string_view code = t;
            size_t comment = code.find("//");
            if (comment != std::string_view::npos)
                code = Trim(code.substr(0, comment));
            const bool opensStage = code.size() >= 3 && code.substr(code.size() - 3) == "<<<";
            if (opensStage)
            {
                code = code.substr(0, code.size() - 3);
                inStage = true;
                stageKept = Active();
                stageLine = line + 1;
            }
            if (Active() && !Tokenise(code, line))
                return false;
        }
        if (inStage)
            return Fail(stageLine - 1, "unterminated stage: no line \">>>\"");
        if (!m_conditions.empty())
            return Fail(m_conditions.back().line, "unterminated #ifdef block");
        return true;
    }

    const Token* Peek() const { return m_next < m_tokens.size() ? &m_tokens[m_next] : nullptr; }
    int LastLine() const { return m_tokens.empty() ? 1 : m_tokens.back().line; }

    bool Parse(D3D9EffectDesc* desc)
    {
        while (const Token* t = Peek())
        {
            if (t->kind != Tok::Word || !SameWord(t->text, "technique"))
                return Fail(t->line, "unknown keyword " + Quoted(*t) + ", expected technique");
            D3D9EffectTechnique technique;
            technique.line = t->line;
            ++m_next;
            if (!Block(&technique.name, "technique", technique.line))
                return false;
            while (true)
            {
                const Token* p = Peek();
                if (!p)
                    return Fail(technique.line, "unterminated technique " + Named(technique.name));
                if (p->kind == Tok::Close)
                {
                    ++m_next;
                    break;
                }
                if (p->kind != Tok::Word || !SameWord(p->text, "pass"))
                    return Fail(p->line, "unknown keyword " + Quoted(*p) + ", expected pass");
                D3D9EffectPass pass;
                if (!Pass(&pass))
                    return false;
                technique.passes.push_back(std::move(pass));
            }
            if (technique.passes.empty())
                return Fail(technique.line, "technique " + Named(technique.name) + " has no pass");
            desc->techniques.push_back(std::move(technique));
        }
        if (desc->techniques.empty())
            return Fail(LastLine(), "no technique");
        return true;
    }

    static std::string Quoted(const Token& t)
    {
        if (t.kind == Tok::Stage)
            return "'<<<'";
        return "'" + t.text + "'";
    }
    static std::string Named(const std::string& name)
    {
        return name.empty() ? "(unnamed)" : "'" + name + "'";
    }

    // [NAME] {
    bool Block(std::string* name, const char* what, int line)
    {
        const Token* t = Peek();
        if (t && t->kind == Tok::Word)
        {
            *name = t->text;
            ++m_next;
            t = Peek();
        }
        if (!t || t->kind != Tok::Open)
            return Fail(t ? t->line : line, std::string("expected '{' after ") + what);
        ++m_next;
        return true;
    }

    bool Pass(D3D9EffectPass* pass)
    {
        pass->line = Peek()->line;
        ++m_next;
        if (!Block(&pass->name, "pass", pass->line))
            return false;
        while (true)
        {
            const Token* t = Peek();
            if (!t)
                return Fail(pass->line, "unterminated pass " + Named(pass->name));
            if (t->kind == Tok::Close)
            {
                ++m_next;
                break;
            }
            if (t->kind != Tok::Word)
                return Fail(t->line, "unexpected " + Quoted(*t) + " in pass");
            const bool pixel = SameWord(t->text, "PixelShader");
            if (pixel || SameWord(t->text, "VertexShader"))
            {
                D3D9EffectStage& stage = pixel ? pass->pixelStage : pass->vertexStage;
                const int line = t->line;
                ++m_next;
                const Token* b = Peek();
                if (!b || b->kind != Tok::Stage)
                    return Fail(line, std::string(pixel ? "PixelShader" : "VertexShader") +
                                          " needs a body: <<< ... >>>");
                if (stage.present)
                    return Fail(line,
                                std::string("a second ") + (pixel ? "pixel" : "vertex") + " stage in pass");
                stage.present = true;
                stage.source = b->text;
                stage.line = b->line;
                ++m_next;
                continue;
            }
            if (!State(pass))
                return false;
        }
        if (!pass->pixelStage.present)
            return Fail(pass->line, "pass " + Named(pass->name) + " has no pixel stage");
        return true;
    }

    bool State(D3D9EffectPass* pass)
    {
        const Token& name = *Peek();
        const StateName* state = FindState(name.text);
        if (!state)
            return Fail(name.line, "unknown keyword or render state " + Quoted(name));
        ++m_next;
        const Token* eq = Peek();
        if (!eq || eq->kind != Tok::Equals)
            return Fail(eq ? eq->line : name.line, "expected '=' after " + Quoted(name));
        ++m_next;
        const Token* value = Peek();
        if (!value || (value->kind != Tok::Word && value->kind != Tok::Number))
            return Fail(value ? value->line : name.line, "expected a value for " + Quoted(name));
        ++m_next;
        const Token* semi = Peek();
        if (!semi || semi->kind != Tok::Semicolon)
            return Fail(semi ? semi->line : value->line, "expected ';' after the value of " + Quoted(name));
        ++m_next;
        std::optional<DWORD> v = Value(*state, value->text);
        if (!v)
            return Fail(value->line, "bad value '" + value->text + "' for " + state->name);
        pass->states.push_back({state->state, *v, name.line});
        return true;
    }

    std::optional<DWORD> Value(const StateName& state, std::string text)
    {
        // A macro may name the value; a few rounds, so that a cycle ends.
        for (int round = 0; round < 8 && !text.empty() && IsWordStart(text[0]); ++round)
        {
            auto it = m_macros.find(text);
            if (it == m_macros.end())
                break;
            text = std::string(Trim(it->second));
        }
        if (text.empty())
            return std::nullopt;
        if (IsWordStart(text[0]))
        {
            if (SameWord(text, "TRUE"))
                return DWORD(1);
            if (SameWord(text, "FALSE"))
                return DWORD(0);
            for (const ValueName& v : kValues)
                if (v.kind == state.kind && SameWord(text, v.name))
                    return v.value;
            return std::nullopt;
        }
        const char* begin = text.c_str();
        char* end = nullptr;
        if (state.kind == Kind::Float)
        {
            float f = std::strtof(begin, &end);
            if (end != begin + text.size())
                return std::nullopt;
            return D3DFloatBits(f);
        }
        const bool negative = text[0] == '-';
        const char* digits = negative ? begin + 1 : begin;
        const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
        if (!std::isdigit(static_cast<unsigned char>(hex ? digits[2] : digits[0])))
            return std::nullopt;
        unsigned long long n = std::strtoull(digits, &end, hex ? 16 : 10);
        if (end != begin + text.size() || n > 0xFFFFFFFFull)
            return std::nullopt;
        return negative ? DWORD(0u - DWORD(n)) : DWORD(n);
    }

    std::string_view m_text;
    std::string* m_errors;
    std::map<std::string, std::string> m_macros;
    std::vector<std::pair<std::string, std::string>> m_macroOrder;
    std::vector<Condition> m_conditions;
    std::vector<Token> m_tokens;
    size_t m_next = 0;
};
} // namespace

bool ReadEffect(std::string_view text, const D3DXMACRO* macros, D3D9EffectDesc* desc, std::string* errors)
{
    D3D9EffectDesc read;
    Reader reader(text, errors);
    if (!reader.Run(macros, &read))
        return false;
    if (errors)
        errors->clear();
    *desc = std::move(read);
    return true;
}
} // namespace d3dx_impl
