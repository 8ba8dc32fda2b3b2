// The effect format. Version 1 (the 2D renderer's) is a subset of version 2;
// a text that uses any version 2 item below is read as version 2.
//
// PREPROCESSING (fxpreprocess.cpp), the whole text, stage code included.
// The caller's macros are defined first. A directive stands alone on its
// line ('\' at the end of a line continues it):
//     #define NAME [value]          #define NAME(a, b) value
//     #undef NAME
//     #if EXPR, #elif EXPR          integers (64-bit), defined(NAME) or
//                                   defined NAME, ( ) ! ~ - + * / % << >>
//                                   < <= > >= == != & ^ | && || ?: ; a name
//                                   without a value counts 0 (true 1)
//     #ifdef NAME, #ifndef NAME, #else, #endif   (nested freely)
//     #include "name"               a file relative to the including file,
//                                   or a built-in text of the same module;
//                                   at most 16 deep; an effect from memory
//                                   includes nothing
//     #error text                   fails with the text
//     #pragma ...                   ignored
// Any other directive is an error, as is a block left open at the end of
// its file. "//" and "/* */" are comments (a leading "/*xml ... */" header
// is one). Macros are expanded in every kept line; a macro call's
// arguments stand on its line. The "#" and "##" operators are not offered.
//
// STRUCTURE (words are ASCII; keywords technique and pass, state names and
// their value names in any case; types and names as written):
//
// Parameters, at the top level, shaped as in HLSL so that their reflection
// is D3DX's:
//     [uniform|static|shared|const] TYPE NAME[[N]] [: SEMANTIC] [<ANNOTATIONS>] [= INIT];
//   TYPE: bool, int, float, floatN, intN, boolN (N 1 to 4), floatRxC (R, C
//   1 to 4; float3x3, float4x3, float4x4 ...), matrix (float4x4), vector
//   (float4), half... as float..., texture, texture1D, texture2D, texture3D,
//   textureCUBE, string.
//   ANNOTATIONS: < TYPE NAME = VALUE; ... > with numeric and string types.
//   INIT: a number, true/false, a string, { list } or TYPE( list ) with one
//   value per component (arrays: all elements in order).
//   TYPE may also name a structure declared before:
//     struct NAME { TYPE MEMBER[[N]] [: SEMANTIC]; ... };
//   with numeric members. A structure parameter (an array of them too)
//   takes no initial value; its members are found by their semantic within
//   it (GetParameterBySemantic with its handle or an element's). The stages
//   see a GLSL struct of that name with the members' GLSL types, and the
//   device one uniform per member of each element ("Lights[1].Diffuse").
//   Numeric parameters become GLSL uniforms of the same name in every stage
//   that uses them: floatN vecN, intN ivecN, a Direct3D R x C matrix GLSL's
//   matRxC. A matrix arrives as stored, row by row, and GLSL reads it column
//   by column, so HLSL's mul(v, M) is written M * v.
//   In place of a semantic a numeric parameter may name the device's
//   constant registers it reads, as a shader compiled for Direct3D 9 does:
//     float4 Points[16] : register(c128);   (iN for int, bN for bool)
//   Its uniform then holds what the program set there (SetVertexShader-
//   ConstantF and the like; the pixel stage's registers when only the pixel
//   stage uses it), and setting the parameter sets those registers. An
//   element takes one register, a matrix one per row, a bool value one.
//
// Samplers, at the top level:
//     sampler2D|sampler3D|samplerCUBE|sampler NAME = sampler_state
//         { Texture = <PARAM>; MinFilter = Linear; AddressU = Clamp; ... };
//   takes the lowest sampler stage that no register() names; a pass whose
//   stages use it binds the texture and sets the states.
//     sampler2D NAME : register(sN);     reads what the device has bound at
//                                        stage N (vsN: vertex sampler N,
//                                        the device's sampler 257 + N)
//
// Vertex inputs, at the top level:
//     vertex_input TYPE NAME : USAGE[INDEX];
//   USAGE one of POSITION BLENDWEIGHT BLENDINDICES NORMAL PSIZE TEXCOORD
//   TANGENT BINORMAL TESSFACTOR POSITIONT COLOR FOG DEPTH SAMPLE, INDEX 0 to
//   15 (TEXCOORD1 or TEXCOORD[1]). A pass's inputs are those its vertex
//   stage uses, in declaration order (D3DXGetShaderInputSemantics of its
//   vertex function).
//
// Code, at the top level:
//     glsl { ... }     GLSL 3.30: functions, varying declarations (out in
//                      the vertex stage, in in the pixel stage), structures,
//                      constants. A pixel stage writes color0 ... color3
//                      (render targets 0 to 3).
//   A stage is its entry function and every function the reached code
//   names; the parameters, samplers and inputs it uses are those whose
//   names occur in that code.
//
// Techniques and passes:
//     technique [NAME] [<ANNOTATIONS>] { pass ... }     at least one pass
//     pass [NAME] [<ANNOTATIONS>] { ASSIGNMENT ... }
// Assignments of a pass, sent in written order when the pass begins:
//     VertexShader = compile PROFILE FUNCTION[()];   PixelShader = ...;
//                      PROFILE gives the stage's shader model (a device
//                      refuses one above its own); = null: no stage
//     STATE = VALUE;   a render state (ZEnable, CullMode, SrcBlend ...)
//     STATE[N] = VALUE;   a texture-stage state (ColorOp[0] = Modulate) or a
//                      sampler state (AddressU[0] = Clamp) of stage N
//     Texture[N] = <PARAM>;   the texture of sampler N
//   VALUE: TRUE or FALSE, a value name of the state's kind (SrcAlpha, CCW,
//   LessEqual, Keep, Clamp, Linear, Modulate, Texture ...), a number
//   (decimal or 0x hex; a fraction for float states such as FogStart), or
//   <PARAM>: the parameter's value when the pass begins.
// A pass needs a pixel stage. Without a vertex stage the device's fixed
// vertex stage feeds it: its outputs are the varyings fx_color,
// fx_specular and fx_texcoord0..7 (vec4), which the pixel code declares
// (varying vec4 fx_texcoord0;) to read.
//
// VERSION 1 STAGES: in place of compile, a pass may hold
//     PixelShader <<<     the stage's GLSL body follows, up to a line holding
//     ...                 only ">>>", kept as written (no directive or
//     >>>                 comment in it is read); the device hands the
//                         macros to it as #define lines.
// What such a body sees is the OpenGL device's fixed contract: vertex
// inputs fx_position, fx_color, fx_specular, fx_texcoord0..7; a vertex
// stage writes gl_Position and the block fx_v (fx_v.fx_color,
// fx_v.fx_specular, fx_v.fx_texcoord0..7), and fx_transform(fx_position)
// gives the clip position the fixed stage would; pixel inputs fx_color,
// fx_specular and fx_texcoord0..7; samplers fx_sampler0..15 bound to the
// device's stages; the pixel output fx_out. Version 1 bodies and version 2
// items do not mix in one text.
//
// Errors name their place and the offending token:
// "NAME(LINE,COLUMN): error: TEXT", NAME "effect" for a text from memory.
#include "fxreader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "fxchars.h"
#include "fxfunction.h"
#include "fxglsl.h"
#include "fxstates.h"

namespace d3dx_impl
{
namespace
{
constexpr UINT kMaxElements = 65536;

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
    String,
    Punct,
    Stage, // a version 1 body: the lines between "<<<" and ">>>"
    Code,  // the inside of glsl { ... }
};

struct Token
{
    Tok kind;
    std::string text;
    size_t line; // output line of the preprocessor
    int column;
};

struct TypeInfo
{
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
    UINT rows;
    UINT columns;
};

// HLSL-shaped type names.
std::optional<TypeInfo> ParseType(const std::string& t)
{
    static const std::pair<const char*, TypeInfo> kObjects[] = {
        {"texture", {D3DXPC_OBJECT, D3DXPT_TEXTURE, 0, 0}},
        {"texture1D", {D3DXPC_OBJECT, D3DXPT_TEXTURE1D, 0, 0}},
        {"texture2D", {D3DXPC_OBJECT, D3DXPT_TEXTURE2D, 0, 0}},
        {"texture3D", {D3DXPC_OBJECT, D3DXPT_TEXTURE3D, 0, 0}},
        {"textureCUBE", {D3DXPC_OBJECT, D3DXPT_TEXTURECUBE, 0, 0}},
        {"string", {D3DXPC_OBJECT, D3DXPT_STRING, 0, 0}},
        {"matrix", {D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4}},
        {"vector", {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4}},
    };
    for (const auto& [name, info] : kObjects)
        if (t == name)
            return info;
    static const std::pair<const char*, D3DXPARAMETER_TYPE> kScalars[] = {
        {"bool", D3DXPT_BOOL}, {"int", D3DXPT_INT}, {"float", D3DXPT_FLOAT}, {"half", D3DXPT_FLOAT}};
    for (const auto& [name, type] : kScalars)
    {
        const size_t n = std::strlen(name);
        if (t.compare(0, n, name) != 0)
            continue;
        const std::string rest = t.substr(n);
        if (rest.empty())
            return TypeInfo{D3DXPC_SCALAR, type, 1, 1};
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4')
            return TypeInfo{D3DXPC_VECTOR, type, 1, UINT(rest[0] - '0')};
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
            rest[2] <= '4')
            return TypeInfo{D3DXPC_MATRIX_ROWS, type, UINT(rest[0] - '0'), UINT(rest[2] - '0')};
    }
    return std::nullopt;
}

const std::pair<const char*, BYTE> kUsages[] = {
    {"POSITION", D3DDECLUSAGE_POSITION},
    {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
    {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES},
    {"NORMAL", D3DDECLUSAGE_NORMAL},
    {"PSIZE", D3DDECLUSAGE_PSIZE},
    {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},
    {"TANGENT", D3DDECLUSAGE_TANGENT},
    {"BINORMAL", D3DDECLUSAGE_BINORMAL},
    {"TESSFACTOR", D3DDECLUSAGE_TESSFACTOR},
    {"POSITIONT", D3DDECLUSAGE_POSITIONT},
    {"COLOR", D3DDECLUSAGE_COLOR},
    {"FOG", D3DDECLUSAGE_FOG},
    {"DEPTH", D3DDECLUSAGE_DEPTH},
    {"SAMPLE", D3DDECLUSAGE_SAMPLE},
};

class Reader
{
public:
    Reader(const FxPreprocessed& pre, FxEffect* effect, FxError* error)
        : m_pre(pre), m_effect(effect), m_error(error)
    {
    }

    bool Run()
    {
        if (!Tokenise())
            return false;
        if (!Parse())
            return false;
        return Analyse();
    }

private:
    // --- errors ---------------------------------------------------------

    bool FailAt(size_t line, int column, std::string what)
    {
        if (line < m_pre.lines.size())
        {
            m_error->file = m_pre.files[size_t(m_pre.lines[line].file)];
            m_error->line = m_pre.lines[line].line;
        }
        else
        {
            m_error->file = m_pre.files.empty() ? std::string() : m_pre.files[0];
            m_error->line = m_pre.lines.empty() ? 1 : m_pre.lines.back().line;
        }
        m_error->column = column;
        m_error->what = std::move(what);
        return false;
    }
    bool Fail(const Token& t, std::string what) { return FailAt(t.line, t.column, std::move(what)); }
    bool FailEnd(std::string what)
    {
        return m_tokens.empty() ? FailAt(0, 0, std::move(what)) : Fail(m_tokens.back(), std::move(what));
    }
    // At the next token, or at the last one when the text has ended.
    bool FailHere(std::string what)
    {
        const Token* t = Peek();
        return t ? Fail(*t, std::move(what)) : FailEnd(std::move(what));
    }
    int SourceLine(const Token& t) const
    {
        return t.line < m_pre.lines.size() ? m_pre.lines[t.line].line : 0;
    }
    static std::string Quoted(const Token& t)
    {
        if (t.kind == Tok::Stage)
            return "'<<<'";
        if (t.kind == Tok::Code)
            return "'{'";
        if (t.kind == Tok::String)
            return "'\"" + t.text + "\"'";
        return "'" + t.text + "'";
    }
    static std::string Named(const std::string& name)
    {
        return name.empty() ? "(unnamed)" : "'" + name + "'";
    }

    // --- tokens -----------------------------------------------------------

    bool Tokenise()
    {
        const std::string& s = m_pre.text;
        size_t line = 0;
        size_t lineStart = 0;
        size_t i = 0;
        auto column = [&](size_t at) { return int(at - lineStart) + 1; };
        while (i < s.size())
        {
            const char c = s[i];
            if (c == '\n')
            {
                ++line;
                lineStart = ++i;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
            {
                ++i;
                continue;
            }
            const int col = column(i);
            if (IsWordStart(c))
            {
                size_t b = i;
                while (i < s.size() && IsWordChar(s[i]))
                    ++i;
                m_tokens.push_back({Tok::Word, s.substr(b, i - b), line, col});
                continue;
            }
            if (IsDigit(c) || ((c == '-' || c == '+' || c == '.') && i + 1 < s.size() &&
                               (IsDigit(s[i + 1]) || s[i + 1] == '.')))
            {
                size_t b = i++;
                while (i < s.size() &&
                       (IsWordChar(s[i]) || s[i] == '.' ||
                        ((s[i] == '-' || s[i] == '+') && (s[i - 1] == 'e' || s[i - 1] == 'E') &&
                         !(s[b] == '0' && b + 1 < s.size() && (s[b + 1] == 'x' || s[b + 1] == 'X')))))
                    ++i;
                m_tokens.push_back({Tok::Number, s.substr(b, i - b), line, col});
                continue;
            }
            if (c == '"')
            {
                size_t e = s.find_first_of("\"\n", i + 1);
                if (e == std::string::npos || s[e] != '"')
                    return FailAt(line, col, "unterminated string");
                m_tokens.push_back({Tok::String, s.substr(i + 1, e - i - 1), line, col});
                i = e + 1;
                continue;
            }
            // "<<<" ending its line opens a body, as the preprocessor saw it.
            if (c == '<' && s.compare(i, 3, "<<<") == 0 &&
                s.find_first_not_of(" \t", i + 3) == s.find('\n', i))
            {
                size_t e = s.find('\n', i);
                // The body: every line up to one that holds only ">>>".
                std::string body;
                size_t at = e == std::string::npos ? s.size() : e + 1;
                size_t bodyLine = line + 1;
                size_t l = bodyLine;
                bool closed = false;
                while (at < s.size())
                {
                    size_t end = s.find('\n', at);
                    if (end == std::string::npos)
                        end = s.size();
                    std::string_view text(s.data() + at, end - at);
                    size_t b = text.find_first_not_of(" \t");
                    size_t last = text.find_last_not_of(" \t");
                    at = end + 1;
                    ++l;
                    if (b != std::string_view::npos && text.substr(b, last - b + 1) == ">>>")
                    {
                        closed = true;
                        break;
                    }
                    body.append(text);
                    body += '\n';
                }
                if (!closed)
                    return FailAt(line, col, "unterminated stage: no line \">>>\"");
                m_tokens.push_back({Tok::Stage, std::move(body), bodyLine, 0});
                i = at;
                line = l;
                lineStart = at;
                continue;
            }
            if (std::strchr("{}()[]<>=;:,", c))
            {
                // glsl { ... }: the code up to the matching brace, as one token.
                if (c == '{' && !m_tokens.empty() && m_tokens.back().kind == Tok::Word &&
                    m_tokens.back().text == "glsl")
                {
                    int depth = 0;
                    size_t k = i;
                    size_t l = line;
                    size_t ls = lineStart;
                    for (; k < s.size(); ++k)
                    {
                        if (s[k] == '\n')
                            ++l, ls = k + 1;
                        else if (s[k] == '{')
                            ++depth;
                        else if (s[k] == '}' && --depth == 0)
                            break;
                    }
                    if (k >= s.size())
                        return FailAt(line, col, "unterminated glsl block: no matching '}'");
                    m_tokens.push_back({Tok::Code, s.substr(i + 1, k - i - 1), line, col});
                    i = k + 1;
                    line = l;
                    lineStart = ls;
                    continue;
                }
                m_tokens.push_back({Tok::Punct, std::string(1, c), line, col});
                ++i;
                continue;
            }
            return FailAt(line, col, "unexpected character " + Shown(c));
        }
        return true;
    }

    const Token* Peek(size_t ahead = 0) const
    {
        return m_next + ahead < m_tokens.size() ? &m_tokens[m_next + ahead] : nullptr;
    }
    bool IsPunct(const Token* t, char c) const { return t && t->kind == Tok::Punct && t->text[0] == c; }
    bool IsWord(const Token* t, const char* w) const { return t && t->kind == Tok::Word && t->text == w; }

    // Takes the punctuation c or fails with "expected 'c' after what".
    bool Expect(char c, const std::string& after)
    {
        const Token* t = Peek();
        if (IsPunct(t, c))
        {
            ++m_next;
            return true;
        }
        const std::string what = std::string("expected '") + c + "' after " + after;
        if (!t)
            return FailEnd(what);
        return Fail(*t, what + ", not " + Quoted(*t));
    }

    bool TakeWord(std::string* word, const std::string& what)
    {
        const Token* t = Peek();
        if (!t || t->kind != Tok::Word)
            return t ? Fail(*t, "expected " + what + ", not " + Quoted(*t)) : FailEnd("expected " + what);
        *word = t->text;
        ++m_next;
        return true;
    }

    bool TakeCount(UINT* n, UINT max, const std::string& what)
    {
        const Token* t = Peek();
        if (!t || t->kind != Tok::Number)
            return t ? Fail(*t, "expected " + what + ", not " + Quoted(*t)) : FailEnd("expected " + what);
        char* end = nullptr;
        unsigned long long v = std::strtoull(t->text.c_str(), &end, 0);
        if (*end || t->text[0] == '-' || t->text[0] == '+' || v > max)
            return Fail(*t, "bad " + what + " " + Quoted(*t));
        *n = UINT(v);
        ++m_next;
        return true;
    }

    // --- structure --------------------------------------------------------

    bool Parse()
    {
        while (const Token* t = Peek())
        {
            if (t->kind == Tok::Word && SameWord(t->text, "technique"))
            {
                if (!Technique())
                    return false;
                continue;
            }
            if (IsPunct(t, ';'))
            {
                ++m_next;
                continue;
            }
            if (t->kind == Tok::Word && t->text == "glsl" && Peek(1) && Peek(1)->kind == Tok::Code)
            {
                Version2();
                m_code += Peek(1)->text;
                m_code += '\n';
                m_next += 2;
                continue;
            }
            if (t->kind == Tok::Word && t->text == "struct")
            {
                if (!StructType())
                    return false;
                continue;
            }
            if (t->kind == Tok::Word && t->text == "vertex_input")
            {
                if (!VertexInput())
                    return false;
                continue;
            }
            if (t->kind == Tok::Word && (t->text == "sampler" || t->text == "sampler2D" ||
                                         t->text == "sampler3D" || t->text == "samplerCUBE"))
            {
                if (!Sampler())
                    return false;
                continue;
            }
            size_t at = m_next;
            while (IsWord(Peek(at - m_next), "uniform") || IsWord(Peek(at - m_next), "static") ||
                   IsWord(Peek(at - m_next), "shared") || IsWord(Peek(at - m_next), "const"))
                ++at;
            if (at < m_tokens.size() && m_tokens[at].kind == Tok::Word &&
                (ParseType(m_tokens[at].text) || FindStruct(m_tokens[at].text)))
            {
                m_next = at;
                FxParam param;
                if (!Declaration(&param, Decl::Parameter))
                    return false;
                for (const FxParam& p : m_effect->params)
                    if (p.name == param.name)
                        return Fail(m_tokens[at], "a second parameter named '" + param.name + "'");
                m_effect->params.push_back(std::move(param));
                Version2();
                continue;
            }
            if (t->kind != Tok::Word)
                return Fail(*t, "unexpected " + Quoted(*t) + ", expected technique");
            return Fail(*t, "unknown keyword " + Quoted(*t) + ", expected technique");
        }
        if (m_effect->techniques.empty())
            return FailEnd("no technique");
        if (m_effect->version == 2 && m_stageBody)
            return Fail(*m_stageBody, "a version 1 stage body (<<<) in an effect with version 2 items: write "
                                      "the stage as a function in a glsl block");
        return true;
    }

    void Version2() { m_effect->version = 2; }

    // [annotations]: < TYPE NAME = VALUE; ... >
    bool Annotations(std::vector<FxParam>* out)
    {
        if (!IsPunct(Peek(), '<'))
            return true;
        ++m_next;
        Version2();
        while (!IsPunct(Peek(), '>'))
        {
            if (!Peek())
                return FailEnd("unterminated annotations: no '>'");
            FxParam a;
            if (!Declaration(&a, Decl::Annotation))
                return false;
            out->push_back(std::move(a));
        }
        ++m_next;
        return true;
    }

    const FxParam* FindStruct(const std::string& name) const
    {
        for (const FxParam& s : m_structs)
            if (s.structName == name)
                return &s;
        return nullptr;
    }

    // struct NAME { TYPE MEMBER[[N]] [: SEMANTIC]; ... } ;
    bool StructType()
    {
        const Token& start = *Peek();
        ++m_next;
        Version2();
        FxParam s;
        s.cls = D3DXPC_STRUCT;
        s.type = D3DXPT_VOID;
        s.rows = s.columns = 0;
        s.line = SourceLine(start);
        const Token* n = Peek();
        if (!TakeWord(&s.structName, "a structure name"))
            return false;
        if (ParseType(s.structName) || FindStruct(s.structName))
            return Fail(*n, "a second type named " + Quoted(*n));
        if (!Expect('{', "structure '" + s.structName + "'"))
            return false;
        while (!IsPunct(Peek(), '}'))
        {
            if (!Peek())
                return Fail(start, "unterminated structure '" + s.structName + "'");
            const Token& at = *Peek();
            FxParam m;
            if (!Declaration(&m, Decl::Member))
                return false;
            for (const FxParam& other : s.members)
                if (other.name == m.name)
                    return Fail(at,
                                "a second member named '" + m.name + "' in structure '" + s.structName + "'");
            s.members.push_back(std::move(m));
        }
        ++m_next;
        if (s.members.empty())
            return Fail(start, "structure '" + s.structName + "' has no member");
        m_structs.push_back(std::move(s));
        return Expect(';', "structure '" + m_structs.back().structName + "'");
    }

    enum class Decl
    {
        Parameter,
        Annotation, // no semantic, no annotations; needs a value
        Member,     // of a structure: numeric, a semantic, no annotations or value
    };

    // [qualifiers] TYPE NAME [[N]] [: SEMANTIC] [<annotations>] [= INIT] ;
    bool Declaration(FxParam* p, Decl kind)
    {
        const bool annotation = kind == Decl::Annotation;
        while (IsWord(Peek(), "uniform") || IsWord(Peek(), "static") || IsWord(Peek(), "shared") ||
               IsWord(Peek(), "const"))
            ++m_next;
        const Token* typeToken = Peek();
        if (!typeToken || typeToken->kind != Tok::Word)
            return typeToken ? Fail(*typeToken, "expected a type, not " + Quoted(*typeToken))
                             : FailEnd("expected a type");
        std::optional<TypeInfo> type = ParseType(typeToken->text);
        const FxParam* structure = type || kind != Decl::Parameter ? nullptr : FindStruct(typeToken->text);
        if (!type && !structure)
            return Fail(*typeToken, "unknown type " + Quoted(*typeToken));
        ++m_next;
        if (structure)
        {
            p->cls = D3DXPC_STRUCT;
            p->type = D3DXPT_VOID;
            p->rows = p->columns = 0;
            p->structName = structure->structName;
            p->members = structure->members;
        }
        else
        {
            p->cls = type->cls;
            p->type = type->type;
            p->rows = type->rows;
            p->columns = type->columns;
        }
        p->line = SourceLine(*typeToken);
        if (kind == Decl::Member && !p->Numeric())
            return Fail(*typeToken, "a structure member must be numeric, not " + Quoted(*typeToken));
        if (!TakeWord(&p->name, "a name after the type " + typeToken->text))
            return false;
        if (IsPunct(Peek(), '['))
        {
            ++m_next;
            if (!TakeCount(&p->elements, kMaxElements, "array size") || !Expect(']', "the array size"))
                return false;
            if (p->elements == 0)
                return Fail(m_tokens[m_next - 2], "an array of no elements");
        }
        if (!annotation && IsPunct(Peek(), ':'))
        {
            ++m_next;
            const Token* at = Peek();
            if (!TakeWord(&p->semantic, "a semantic after ':'"))
                return false;
            if (kind == Decl::Parameter && p->semantic == "register" && IsPunct(Peek(), '('))
            {
                p->semantic.clear();
                if (!Register(p, *at))
                    return false;
            }
        }
        if (kind == Decl::Parameter && !Annotations(&p->annotations))
            return false;
        if (p->Cells() > kMaxElements * 16)
            return Fail(*typeToken, "'" + p->name + "' is too large");
        p->cells.assign(p->HasCells() ? p->Cells() : 0, 0);
        if (IsPunct(Peek(), '='))
        {
            if (kind == Decl::Member || p->Struct())
                return Fail(*Peek(), "'" + p->name + "' takes no initial value");
            ++m_next;
            if (!Initial(p))
                return false;
        }
        else if (annotation)
        {
            const Token* t = Peek();
            return t ? Fail(*t, "annotation '" + p->name + "' needs a value")
                     : FailEnd("annotation needs a value");
        }
        return Expect(';', "'" + p->name + "'");
    }

    // register(cN) for float values, iN for int, bN for bool: the device's
    // constant registers from N on, one per element (a matrix one per row).
    bool Register(FxParam* p, const Token& at)
    {
        ++m_next; // (
        const Token* n = Peek();
        std::string slot;
        if (!TakeWord(&slot, "a constant register such as c0"))
            return false;
        const char set = slot.empty() ? 0 : slot[0];
        const std::string digits = slot.substr(1);
        bool ok = (set == 'c' || set == 'i' || set == 'b') && !digits.empty() && digits.size() <= 3;
        for (char c : digits)
            ok = ok && IsDigit(c);
        if (!ok)
            return Fail(*n, "bad constant register " + Quoted(*n));
        const UINT first = UINT(std::atoi(digits.c_str()));
        if (!p->Numeric() || p->Struct())
            return Fail(at, "'" + p->name + "' is not numeric and takes no constant register");
        const char wanted = p->type == D3DXPT_FLOAT ? 'c' : p->type == D3DXPT_INT ? 'i' : 'b';
        if (set != wanted)
            return Fail(*n, "'" + p->name + "' takes a register of " + std::string(1, wanted) + ", not " +
                                Quoted(*n));
        // Direct3D 9's counts: 256 float registers (the vertex stage's),
        // 16 integer and 16 bool ones; a bool register holds one value.
        const bool matrix = p->cls == D3DXPC_MATRIX_ROWS || p->cls == D3DXPC_MATRIX_COLUMNS;
        const UINT perElement = set == 'b' ? p->CellsPerElement() : matrix ? p->rows : 1;
        const UINT count = perElement * (p->elements ? p->elements : 1);
        const UINT limit = set == 'c' ? 256 : 16;
        if (first >= limit || count > limit - first)
            return Fail(*n, "'" + p->name + "' does not fit the registers from " + Quoted(*n));
        p->registerSet = set;
        p->registerIndex = first;
        return Expect(')', "the register");
    }

    // One literal into a cell of the parameter's type.
    bool Literal(const FxParam& p, std::vector<uint32_t>* cells)
    {
        const Token* t = Peek();
        if (!t)
            return FailEnd("expected a value for '" + p.name + "'");
        double v = 0;
        if (t->kind == Tok::Word &&
            (t->text == "true" || t->text == "false" || t->text == "TRUE" || t->text == "FALSE"))
            v = SameWord(t->text, "true") ? 1 : 0;
        else if (t->kind == Tok::Number)
        {
            std::string text = t->text;
            if (!text.empty() && (text.back() == 'f' || text.back() == 'F' || text.back() == 'h') &&
                text.find_first_of("xX") == std::string::npos)
                text.pop_back();
            char* end = nullptr;
            const bool hex = text.find_first_of("xX") != std::string::npos;
            v = hex ? double(std::strtoll(text.c_str(), &end, 16)) : std::strtod(text.c_str(), &end);
            if (*end)
                return Fail(*t, "bad number " + Quoted(*t));
        }
        else
            return Fail(*t, "expected a value for '" + p.name + "', not " + Quoted(*t));
        ++m_next;
        uint32_t cell = 0;
        if (p.type == D3DXPT_FLOAT)
        {
            const float f = float(v);
            std::memcpy(&cell, &f, 4);
        }
        else if (p.type == D3DXPT_BOOL)
            cell = v != 0 ? 1 : 0;
        else
            cell = uint32_t(int32_t(v < -2147483648.0 ? -2147483648.0 : v > 2147483647.0 ? 2147483647.0 : v));
        cells->push_back(cell);
        return true;
    }

    // A list of literals: { a, b, ... }, TYPE( a, b, ... ), nested freely.
    bool Literals(const FxParam& p, std::vector<uint32_t>* cells, int depth)
    {
        if (depth > 16)
            return FailHere("initial value nests too deeply");
        const Token* t = Peek();
        char close = 0;
        if (IsPunct(t, '{'))
            close = '}';
        else if (t && t->kind == Tok::Word && ParseType(t->text) && IsPunct(Peek(1), '('))
        {
            ++m_next;
            close = ')';
        }
        if (!close)
            return Literal(p, cells);
        ++m_next;
        while (!IsPunct(Peek(), close))
        {
            if (!Literals(p, cells, depth + 1))
                return false;
            if (IsPunct(Peek(), ','))
                ++m_next;
            else if (!IsPunct(Peek(), close))
                return Expect(close, "a value of '" + p.name + "'");
            if (cells->size() > kMaxElements * 16)
                return FailHere("too many values for '" + p.name + "'");
        }
        ++m_next;
        return true;
    }

    bool Initial(FxParam* p)
    {
        const Token* t = Peek();
        if (!t)
            return FailEnd("expected a value for '" + p->name + "'");
        if (p->type == D3DXPT_STRING)
        {
            if (t->kind != Tok::String)
                return Fail(*t, "expected a string for '" + p->name + "', not " + Quoted(*t));
            p->text = t->text;
            ++m_next;
            return true;
        }
        if (!p->Numeric())
            return Fail(*t, "'" + p->name + "' takes no initial value");
        std::vector<uint32_t> cells;
        if (!Literals(*p, &cells, 0))
            return false;
        if (cells.size() != p->Cells())
            return Fail(*t, "'" + p->name + "' has " + std::to_string(p->Cells()) + " values, " +
                                std::to_string(cells.size()) + " given");
        p->cells = std::move(cells);
        return true;
    }

    int FindParam(const std::string& name) const
    {
        for (size_t i = 0; i < m_effect->params.size(); ++i)
            if (m_effect->params[i].name == name)
                return int(i);
        return -1;
    }

    // <NAME> or (NAME): a parameter reference.
    bool Reference(int* param, const std::string& what)
    {
        const Token* open = Peek();
        const char close = IsPunct(open, '<') ? '>' : IsPunct(open, '(') ? ')' : 0;
        if (!close)
            return open ? Fail(*open, "expected <parameter> for " + what + ", not " + Quoted(*open))
                        : FailEnd("expected <parameter> for " + what);
        ++m_next;
        std::string name;
        const Token* n = Peek();
        if (!TakeWord(&name, "a parameter name"))
            return false;
        *param = FindParam(name);
        if (*param < 0)
            return Fail(*n, "unknown parameter " + Quoted(*n));
        return Expect(close, "the parameter name");
    }

    bool VertexInput()
    {
        const Token& start = *Peek();
        ++m_next;
        Version2();
        FxInput in;
        in.line = SourceLine(start);
        if (!TakeWord(&in.type, "the type of a vertex input") ||
            !TakeWord(&in.name, "the name of a vertex input"))
            return false;
        if (!Expect(':', "vertex input '" + in.name + "'"))
            return false;
        const Token* u = Peek();
        std::string usage;
        if (!TakeWord(&usage, "a usage such as POSITION or TEXCOORD1"))
            return false;
        size_t digits = usage.size();
        while (digits > 0 && IsDigit(usage[digits - 1]))
            --digits;
        const std::string base = usage.substr(0, digits);
        bool found = false;
        for (const auto& [name, value] : kUsages)
            if (SameWord(base, name))
            {
                in.usage = value;
                found = true;
            }
        UINT index = 0;
        if (digits < usage.size())
            index = UINT(std::strtoul(usage.c_str() + digits, nullptr, 10));
        if (!found || index > 15 || usage.size() - digits > 2)
            return Fail(*u, "unknown vertex usage " + Quoted(*u));
        // TEXCOORD[1] says the same as TEXCOORD1.
        if (digits == usage.size() && IsPunct(Peek(), '['))
        {
            ++m_next;
            if (!TakeCount(&index, 15, "usage index") || !Expect(']', "the usage index"))
                return false;
        }
        in.index = BYTE(index);
        for (const FxInput& other : m_effect->inputs)
            if (other.name == in.name)
                return Fail(start, "a second vertex input named '" + in.name + "'");
        m_effect->inputs.push_back(std::move(in));
        return Expect(';', "the vertex input");
    }

    bool Sampler()
    {
        const Token& start = *Peek();
        ++m_next;
        Version2();
        FxSampler s;
        s.line = SourceLine(start);
        m_samplerTokens.push_back(size_t(&start - m_tokens.data()));
        s.type = start.text == "sampler3D"     ? D3DXPT_SAMPLER3D
                 : start.text == "samplerCUBE" ? D3DXPT_SAMPLERCUBE
                 : start.text == "sampler"     ? D3DXPT_SAMPLER
                                               : D3DXPT_SAMPLER2D;
        if (!TakeWord(&s.name, "a sampler name"))
            return false;
        for (const FxSampler& other : m_effect->samplers)
            if (other.name == s.name)
                return Fail(start, "a second sampler named '" + s.name + "'");
        if (IsPunct(Peek(), ':'))
        {
            ++m_next;
            std::string reg;
            const Token* r = Peek();
            if (!TakeWord(&reg, "register"))
                return false;
            if (reg != "register")
                return Fail(*r, "expected register(sN) after ':'");
            if (!Expect('(', "register"))
                return false;
            const Token* n = Peek();
            std::string slot;
            if (!TakeWord(&slot, "a sampler register such as s0"))
                return false;
            const bool vertex = slot.size() > 2 && slot[0] == 'v' && slot[1] == 's';
            const std::string digits = slot.substr(vertex ? 2 : 1);
            bool ok = (vertex || slot[0] == 's') && !digits.empty() && digits.size() <= 2;
            for (char c : digits)
                ok = ok && IsDigit(c);
            const UINT number = ok ? UINT(std::atoi(digits.c_str())) : 99;
            if (!ok || number > (vertex ? 3u : 15u))
                return Fail(*n, "bad sampler register " + Quoted(*n));
            s.stage = vertex ? D3DVERTEXTEXTURESAMPLER0 + number : number;
            s.bound = true;
            if (!Expect(')', "the register"))
                return false;
        }
        else
        {
            if (!Expect('=', "sampler '" + s.name + "'"))
                return false;
            std::string word;
            const Token* w = Peek();
            if (!TakeWord(&word, "sampler_state"))
                return false;
            if (word != "sampler_state")
                return Fail(*w, "expected sampler_state or : register(sN) for sampler '" + s.name + "'");
            if (!Expect('{', "sampler_state"))
                return false;
            while (!IsPunct(Peek(), '}'))
            {
                const Token* n = Peek();
                std::string name;
                if (!TakeWord(&name, "a sampler state or '}'") || !Expect('=', Quoted(*n)))
                    return false;
                if (SameWord(name, "Texture"))
                {
                    if (!Reference(&s.texture, "Texture"))
                        return false;
                    if (!m_effect->params[size_t(s.texture)].Texture())
                        return Fail(*n, "the Texture of sampler '" + s.name + "' is not a texture parameter");
                }
                else
                {
                    const FxStateName* state = FindSamplerStateName(name);
                    if (!state)
                        return Fail(*n, "unknown sampler state " + Quoted(*n));
                    DWORD value = 0;
                    int param = -1;
                    if (!Value(*state, &value, &param))
                        return false;
                    if (param >= 0)
                        return Fail(*n, "a sampler_state value must be written out, not a parameter");
                    s.states.push_back({D3DSAMPLERSTATETYPE(state->type), value});
                }
                if (!Expect(';', Quoted(*n)))
                    return false;
            }
            ++m_next;
        }
        m_effect->samplers.push_back(std::move(s));
        return Expect(';', "the sampler");
    }

    // [NAME] [<annotations>] {
    bool Header(std::string* name, std::vector<FxParam>* annotations, const char* what, const Token& start)
    {
        const Token* t = Peek();
        if (t && t->kind == Tok::Word)
        {
            *name = t->text;
            ++m_next;
        }
        if (!Annotations(annotations))
            return false;
        t = Peek();
        if (!IsPunct(t, '{'))
            return t ? Fail(*t, std::string("expected '{' after ") + what)
                     : Fail(start, std::string("expected '{' after ") + what);
        ++m_next;
        return true;
    }

    bool Technique()
    {
        const Token& start = *Peek();
        ++m_next;
        FxTechnique technique;
        technique.line = SourceLine(start);
        if (!Header(&technique.name, &technique.annotations, "technique", start))
            return false;
        while (true)
        {
            const Token* p = Peek();
            if (!p)
                return Fail(start, "unterminated technique " + Named(technique.name));
            if (IsPunct(p, '}'))
            {
                ++m_next;
                break;
            }
            if (p->kind != Tok::Word || !SameWord(p->text, "pass"))
                return Fail(*p, "unknown keyword " + Quoted(*p) + ", expected pass");
            FxPass pass;
            if (!Pass(&pass))
                return false;
            technique.passes.push_back(std::move(pass));
        }
        if (technique.passes.empty())
            return Fail(start, "technique " + Named(technique.name) + " has no pass");
        m_effect->techniques.push_back(std::move(technique));
        return true;
    }

    bool Pass(FxPass* pass)
    {
        const Token& start = *Peek();
        ++m_next;
        pass->line = SourceLine(start);
        if (!Header(&pass->name, &pass->annotations, "pass", start))
            return false;
        while (true)
        {
            const Token* t = Peek();
            if (!t)
                return Fail(start, "unterminated pass " + Named(pass->name));
            if (IsPunct(t, '}'))
            {
                ++m_next;
                break;
            }
            if (t->kind != Tok::Word)
                return Fail(*t, "unexpected " + Quoted(*t) + " in pass");
            const bool pixel = SameWord(t->text, "PixelShader");
            if (pixel || SameWord(t->text, "VertexShader"))
            {
                if (!Stage(pass, pixel))
                    return false;
                continue;
            }
            if (!Assignment(pass))
                return false;
        }
        if (!pass->pixel.present)
            return Fail(start, "pass " + Named(pass->name) + " has no pixel stage");
        return true;
    }

    bool Stage(FxPass* pass, bool pixel)
    {
        const Token& name = *Peek();
        ++m_next;
        FxStage& stage = pixel ? pass->pixel : pass->vertex;
        const std::string stageName = pixel ? "PixelShader" : "VertexShader";
        const Token* b = Peek();
        if (b && b->kind == Tok::Stage)
        {
            if (stage.present)
                return Fail(name, std::string("a second ") + (pixel ? "pixel" : "vertex") + " stage in pass");
            if (!m_stageBody)
                m_stageBody = b;
            stage.present = true;
            stage.body = b->text;
            stage.line = SourceLine(*b);
            ++m_next;
            return true;
        }
        if (!IsPunct(b, '='))
            return Fail(name, stageName + " needs a body: <<< ... >>>, or = compile PROFILE FUNCTION;");
        ++m_next;
        Version2();
        if (stage.present)
            return Fail(name, std::string("a second ") + (pixel ? "pixel" : "vertex") + " stage in pass");
        const Token* w = Peek();
        if (IsWord(w, "null") || IsWord(w, "NULL"))
        {
            ++m_next;
            return Expect(';', "null");
        }
        if (!IsWord(w, "compile"))
            return w ? Fail(*w, "expected compile or null after " + stageName + " =, not " + Quoted(*w))
                     : FailEnd("expected compile after " + stageName);
        ++m_next;
        if (!TakeWord(&stage.profile, "a profile after compile"))
            return false;
        const Token* f = Peek();
        if (!TakeWord(&stage.entry, "a function after the profile"))
            return false;
        if (IsPunct(Peek(), '('))
        {
            ++m_next;
            if (!Expect(')', "'(' of " + stage.entry))
                return false;
        }
        stage.present = true;
        stage.token = size_t(f - m_tokens.data());
        stage.line = SourceLine(*f);
        FxAssignment a;
        a.kind = pixel ? FxAssignKind::PixelShader : FxAssignKind::VertexShader;
        a.line = SourceLine(name);
        pass->assignments.push_back(a);
        return Expect(';', "the " + stageName);
    }

    // NAME [[N]] = VALUE ;
    bool Assignment(FxPass* pass)
    {
        const Token& name = *Peek();
        ++m_next;
        FxAssignment a;
        a.line = SourceLine(name);
        const bool texture = SameWord(name.text, "Texture");
        const FxStateName* state = texture ? nullptr : FindStateName(name.text);
        if (!texture && !state)
            return Fail(name, "unknown keyword or render state " + Quoted(name));
        bool indexed = false;
        if (IsPunct(Peek(), '['))
        {
            ++m_next;
            if (!TakeCount(&a.index, D3DVERTEXTEXTURESAMPLER3, "stage") || !Expect(']', "the stage"))
                return false;
            indexed = true;
            Version2();
        }
        if (texture || (state && state->cls != FxStateClass::Render))
        {
            Version2();
            const bool sampler = texture || state->cls == FxStateClass::Sampler;
            const bool valid =
                sampler ? (a.index < 16 || (a.index >= D3DDMAPSAMPLER && a.index <= D3DVERTEXTEXTURESAMPLER3))
                        : a.index < 8;
            if (!valid)
                return Fail(name,
                            "stage " + std::to_string(a.index) + " is out of range for " + Quoted(name));
        }
        else if (indexed)
            return Fail(name, "render state " + Quoted(name) + " takes no stage");
        const Token* eq = Peek();
        if (!IsPunct(eq, '='))
            return eq ? Fail(*eq, "expected '=' after " + Quoted(name))
                      : FailEnd("expected '=' after " + Quoted(name));
        ++m_next;
        if (texture)
        {
            a.kind = FxAssignKind::Texture;
            if (IsWord(Peek(), "null") || IsWord(Peek(), "NULL"))
                ++m_next;
            else
            {
                const Token* r = Peek();
                if (!Reference(&a.param, "Texture"))
                    return false;
                if (!m_effect->params[size_t(a.param)].Texture())
                    return Fail(*r, "Texture[" + std::to_string(a.index) + "] needs a texture parameter");
            }
        }
        else
        {
            a.kind = state->cls == FxStateClass::Render         ? FxAssignKind::Render
                     : state->cls == FxStateClass::TextureStage ? FxAssignKind::TextureStage
                                                                : FxAssignKind::Sampler;
            a.type = state->type;
            if (!Value(*state, &a.value, &a.param))
                return false;
        }
        const Token* semi = Peek();
        if (!IsPunct(semi, ';'))
        {
            const Token& last = m_tokens[m_next - 1];
            return semi ? Fail(*semi, "expected ';' after the value of " + Quoted(name))
                        : Fail(last, "expected ';' after the value of " + Quoted(name));
        }
        ++m_next;
        pass->assignments.push_back(a);
        return true;
    }

    bool Value(const FxStateName& state, DWORD* value, int* param)
    {
        const Token* v = Peek();
        if (IsPunct(v, '<'))
        {
            const Token* r = Peek(1);
            if (!Reference(param, state.name))
                return false;
            const FxParam& p = m_effect->params[size_t(*param)];
            if (!p.Numeric() || p.elements || p.Cells() != 1)
                return Fail(*r, "the value of " + std::string(state.name) + " must be a scalar parameter");
            Version2();
            return true;
        }
        if (!v || (v->kind != Tok::Word && v->kind != Tok::Number))
            return v ? Fail(*v, "expected a value for '" + std::string(state.name) + "', not " + Quoted(*v))
                     : FailEnd("expected a value for " + std::string(state.name));
        ++m_next;
        std::optional<DWORD> d = v->kind == Tok::Word ? StateValueByName(state.kind, v->text)
                                                      : StateValueByNumber(state.kind, v->text);
        if (!d)
            return Fail(*v, "bad value '" + v->text + "' for " + state.name);
        *value = *d;
        return true;
    }

    // --- what the stages use -------------------------------------------------

    bool Analyse()
    {
        // Samplers with sampler_state take the lowest stages no register names.
        std::vector<bool> taken(16, false);
        for (const FxSampler& s : m_effect->samplers)
            if (s.bound && s.stage < 16)
                taken[s.stage] = true;
        for (size_t i = 0; i < m_effect->samplers.size(); ++i)
        {
            FxSampler& s = m_effect->samplers[i];
            if (!s.bound)
            {
                size_t n = 0;
                while (n < 16 && taken[n])
                    ++n;
                if (n == 16)
                    return Fail(m_tokens[m_samplerTokens[i]],
                                "sampler '" + s.name + "': no sampler stage is left");
                taken[n] = true;
                s.stage = DWORD(n);
            }
        }

        const std::vector<FxCodeItem> items = SplitCode(m_code);
        D3D9EffectDesc& desc = m_effect->device;
        desc.version = m_effect->version;
        desc.macros = m_pre.macros;
        for (const FxParam& p : m_effect->params)
        {
            m_effect->firstUniform.push_back(UINT(desc.uniforms.size()));
            if (!p.Struct())
            {
                desc.uniforms.push_back({p.name, GlslType(p), p.elements, p.Numeric() ? p.Cells() * 4 : 0,
                                         p.registerSet, p.registerIndex});
                continue;
            }
            for (UINT e = 0; e < (p.elements ? p.elements : 1); ++e)
                for (const FxParam& m : p.members)
                    desc.uniforms.push_back(
                        {p.name + (p.elements ? "[" + std::to_string(e) + "]" : "") + "." + m.name,
                         GlslType(m), m.elements, m.Cells() * 4});
        }
        for (size_t ti = 0; ti < m_effect->techniques.size(); ++ti)
        {
            FxTechnique& t = m_effect->techniques[ti];
            D3D9EffectTechnique dt;
            dt.name = t.name;
            dt.line = t.line;
            for (size_t pi = 0; pi < t.passes.size(); ++pi)
            {
                FxPass& p = t.passes[pi];
                D3D9EffectPass dp;
                dp.name = p.name;
                dp.line = p.line;
                for (const FxAssignment& a : p.assignments)
                    if (a.kind == FxAssignKind::Render && a.param < 0)
                        dp.states.push_back({D3DRENDERSTATETYPE(a.type), a.value, a.line});
                for (int pixel = 0; pixel < 2; ++pixel)
                {
                    FxStage& stage = pixel ? p.pixel : p.vertex;
                    D3D9EffectStage& ds = pixel ? dp.pixelStage : dp.vertexStage;
                    if (!stage.present)
                        continue;
                    ds.present = true;
                    if (m_effect->version == 1)
                    {
                        ds.source = stage.body;
                        ds.line = stage.line;
                        continue;
                    }
                    if (!Uses(&stage, pixel == 0, items, UINT(ti), UINT(pi), &ds))
                        return false;
                }
                for (const FxStage* stage : {&p.vertex, &p.pixel})
                {
                    for (int i : stage->samplers)
                        if (std::find(p.samplers.begin(), p.samplers.end(), i) == p.samplers.end())
                            p.samplers.push_back(i);
                    for (int i : stage->params)
                        if (std::find(p.params.begin(), p.params.end(), i) == p.params.end())
                            p.params.push_back(i);
                }
                std::sort(p.params.begin(), p.params.end());
                dt.passes.push_back(std::move(dp));
            }
            desc.techniques.push_back(std::move(dt));
        }
        return true;
    }

    bool Uses(FxStage* stage, bool vertex, const std::vector<FxCodeItem>& items, UINT technique, UINT pass,
              D3D9EffectStage* ds)
    {
        const Token& entry = m_tokens[stage->token];
        const std::vector<size_t> functions = StageFunctions(items, stage->entry);
        if (functions.empty())
            return Fail(entry, "no function " + Quoted(entry) + " in the glsl blocks");
        const std::set<std::string> words = StageWords(items, functions);
        for (size_t i = 0; i < m_effect->params.size(); ++i)
            if (words.count(m_effect->params[i].name))
                stage->params.push_back(int(i));
        for (size_t i = 0; i < m_effect->samplers.size(); ++i)
            if (words.count(m_effect->samplers[i].name))
                stage->samplers.push_back(int(i));
        std::vector<D3DXSEMANTIC> semantics;
        if (vertex)
            for (size_t i = 0; i < m_effect->inputs.size(); ++i)
                if (words.count(m_effect->inputs[i].name))
                {
                    stage->inputs.push_back(int(i));
                    semantics.push_back({m_effect->inputs[i].usage, m_effect->inputs[i].index});
                }
        if (semantics.size() > MAXD3DDECLLENGTH)
            return Fail(entry, "a vertex stage of more than 64 inputs");
        stage->function = MakeShaderFunction(vertex, stage->profile, technique, pass, semantics);
        ds->entry = stage->entry;
        ds->profile = stage->profile;
        for (int i : stage->inputs)
        {
            const FxInput& in = m_effect->inputs[size_t(i)];
            ds->inputs.push_back({in.name, in.usage, in.index});
        }
        for (int i : stage->samplers)
            ds->samplers.push_back({m_effect->samplers[size_t(i)].name, m_effect->samplers[size_t(i)].stage});
        ds->source = StageSource(*m_effect, *stage, vertex, items, functions);
        ds->line = stage->line;
        return true;
    }

    const FxPreprocessed& m_pre;
    FxEffect* m_effect;
    FxError* m_error;
    std::vector<Token> m_tokens;
    size_t m_next = 0;
    std::string m_code;
    std::vector<size_t> m_samplerTokens; // the declaring token of each sampler
    std::vector<FxParam> m_structs;      // the structure types, by structName
    const Token* m_stageBody = nullptr;  // the first version 1 body, for the mixing error
};
} // namespace

bool ReadEffect(std::string_view text, const FxSource& source, const D3DXMACRO* macros, FxEffect* effect,
                std::string* errors)
{
    FxPreprocessed pre;
    FxError error;
    FxEffect read;
    if (!Preprocess(text, source.name, macros, source.include, &pre, &error) ||
        !Reader(pre, &read, &error).Run())
    {
        if (errors)
            *errors = error.Text();
        return false;
    }
    if (errors)
        errors->clear();
    *effect = std::move(read);
    return true;
}

bool ReadEffect(std::string_view text, const D3DXMACRO* macros, D3D9EffectDesc* desc, std::string* errors)
{
    FxEffect effect;
    if (!ReadEffect(text, FxSource(), macros, &effect, errors))
        return false;
    *desc = std::move(effect.device);
    return true;
}
} // namespace d3dx_impl
