// The preprocessor and the version 2 reader on their own: which branch a
// macro picks, what macros expand to, what a text becomes, and the place
// each fault names.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fxpreprocess.h"
#include "fxreader.h"

namespace
{
using namespace d3dx_impl;

// Every expected error begins with "effect" because that is the source name given here. No include
// resolver is passed, so an #include fails. On failure the result is "<failed>", and error is
// written only then.
std::string Pre(const std::string& text, const D3DXMACRO* macros = nullptr, std::string* error = nullptr)
{
    FxPreprocessed out;
    FxError e;
    if (!Preprocess(text, "effect", macros, nullptr, &out, &e))
    {
        if (error)
            *error = e.Text();
        return "<failed>";
    }
    return out.text;
}

// The value (1 + 2) * 2 is 6, so it fails == 2 and passes > 2. The value 1 meets no test and falls
// to #else. Without a definition the == 2 test is false rather than a fault, and !defined, written
// without parentheses, picks its branch.
TEST(EffectPreprocessor, ConditionsPickTheirBranchByTheMacros)
{
    const std::string text = "#if LIGHT_METHOD == 2\n"
                             "two\n"
                             "#elif defined(LIGHT_METHOD) && LIGHT_METHOD > 2\n"
                             "many\n"
                             "#elif !defined LIGHT_METHOD\n"
                             "none\n"
                             "#else\n"
                             "other\n"
                             "#endif\n";
    struct Case
    {
        const char* value; // null: not defined
        const char* kept;
    } cases[] = {{"2", "two"}, {"(1 + 2) * 2", "many"}, {nullptr, "none"}, {"1", "other"}, {"0x2", "two"}};
    for (const Case& c : cases)
    {
        const D3DXMACRO macros[] = {{"LIGHT_METHOD", c.value}, {nullptr, nullptr}};
        // The list is withheld for the undefined case, because an entry with a null value would
        // still define the name, as an empty macro.
        const std::string out = Pre(text, c.value ? macros : nullptr);
        // Nine lines go in and nine must come out: a directive or a skipped line leaves an empty
        // line, so line numbers stay true. For 2 that is one empty line, two, then seven empty
        // lines.
        EXPECT_EQ(out, std::string("\n") + (c.kept == std::string("two") ? "two\n" : "\n") + "\n" +
                           (c.kept == std::string("many") ? "many\n" : "\n") + "\n" +
                           (c.kept == std::string("none") ? "none\n" : "\n") + "\n" +
                           (c.kept == std::string("other") ? "other\n" : "\n") + "\n")
            << (c.value ? c.value : "(undefined)");
    }
}

TEST(EffectPreprocessor, MacrosExpandInCodeButNotInStringsOrVersionOneBodies)
{
    // The names stand where plain text replacement would go wrong: in a string, in both kinds of
    // comment, in a <<< body and inside longer tokens. SELF names itself, so expanding it again
    // would never end.
    const std::string text = "#define N 4\n"
                             "#define SQ(x) ((x) * (x))\n"
                             "#define SELF SELF + 1\n"
                             "#define LONG a \\\n"
                             "  b\n"
                             "float v[N] = SQ(N + 1); SELF; \"N\" LONG // N in a comment\n"
                             "/*xml <Technique Name=\"N\"/>\n"
                             "   N */ N\n"
                             "PixelShader <<<\n"
                             "#ifdef N\n"
                             "N\n"
                             ">>>\n"
                             "N1 N.x 1e4N\n";
    // Four definitions leave five empty lines, as the continued one takes two. SQ(N + 1) gives ((4
    // + 1) * (4 + 1)), with N replaced inside the argument. The block comment keeps its line break
    // and leaves one space, which with the space before N makes the two before 4. The #ifdef in
    // the stage body needs no #endif, being passed through as text.
    const std::string expected = "\n\n\n\n\n"
                                 "float v[4] = ((4 + 1) * (4 + 1)); SELF + 1; \"N\" a   b \n"
                                 "\n"
                                 "  4\n"
                                 "PixelShader <<<\n"
                                 "#ifdef N\n"
                                 "N\n"
                                 ">>>\n"
                                 "N1 4.x 1e4N\n";
    EXPECT_EQ(Pre(text), expected);
}

TEST(EffectPreprocessor, EachFaultNamesItsLine)
{
    // A conditional left open is reported at the line that opened it, without a column. Columns
    // count from 1, so #error after two spaces is at column 3.
    struct Case
    {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"an unterminated #if", "\n#if 1\nx\n", "effect(2): error: unterminated #if block\n"},
        {"an unterminated #ifndef", "#ifndef A\n", "effect(1): error: unterminated #ifndef block\n"},
        {"#error", "\n\n  #error no light method\n", "effect(3,3): error: #error no light method\n"},
        {"a division by zero", "#if 1 / (2 - 2)\n#endif\n", "effect(1,1): error: #if: division by zero\n"},
        {"a stray operand", "#if 1 2\n#endif\n", "effect(1,1): error: #if: unexpected '2' in '1 2'\n"},
        {"#elif after #else", "#if 0\n#else\n#elif 1\n#endif\n", "effect(3,1): error: #elif after #else\n"},
        {"a macro call not closed", "#define F(a) a\nF(1, \n",
         "effect(2,1): error: the call of macro F is not closed on its line\n"},
        {"a wrong argument count", "#define F(a, b) a\nF(1)\n",
         "effect(2,1): error: macro F takes 2 arguments, not 1\n"},
        {"an include from memory", "#include \"a.fxh\"\n",
         "effect(1,1): error: #include \"a.fxh\": an effect from memory includes nothing\n"},
        {"a runaway expansion",
         "#define A0 x x\n#define A1 A0 A0\n#define A2 A1 A1\n#define A3 A2 A2\n#define A4 A3 A3\n"
         "#define A5 A4 A4\n#define A6 A5 A5\n#define A7 A6 A6\n#define A8 A7 A7\n#define A9 A8 A8\n"
         "#define B0 A9 A9\n#define B1 B0 B0\n#define B2 B1 B1\n#define B3 B2 B2\n#define B4 B3 B3\n"
         "#define B5 B4 B4\n#define B6 B5 B5\n#define B7 B6 B6\n#define B8 B7 B7\n#define B9 B8 B8\nB9\n",
         "effect(21): error: a line grows past 1 MiB when its macros are expanded\n"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_EQ(Pre(c.text, nullptr, &error), "<failed>") << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// An effect of every version 2 item, used by the reader tests below.
const char kEffect[] = R"(/*xml <Technique Name="A"/> */
float4x4 World : World;
float3 LightDir : LightDirection = {0, -1, 0};
float OnlyB;
texture2D Map;
sampler2D Diffuse = sampler_state { Texture = <Map>; MinFilter = Linear; AddressU = Clamp; };
sampler2D Scene : register(s0);
vertex_input float3 Pos : POSITION;
vertex_input float4 Unused : COLOR0;
glsl {
varying vec2 uv;
vec4 lit(vec3 n) { return vec4(dot(n, LightDir)); }
void vs_main() { gl_Position = World * vec4(Pos, 1.0); uv = lit(Pos).xy; }
void ps_main() { color0 = texture(Diffuse, uv); }
void ps_b() { color1 = vec4(OnlyB); }
}
technique A
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_main();
        PixelShader = compile ps_3_0 ps_main();
    }
}
technique B { pass { PixelShader = compile ps_3_0 ps_b; } }
)";

// The numbers in params, inputs and samplers are positions in declaration order, counted per kind:
// World 0, LightDir 1, OnlyB 2, Map 3; Diffuse 0, Scene 1; Pos 0, Unused 1. An item inserted in
// kEffect shifts them.
TEST(EffectReaderVersion2, StagesKnowWhatTheirCodeUsesAndTheDeviceGetsTheirGlsl)
{
    const D3DXMACRO macros[] = {{"VS_VERSION", "vs_3_0"}, {nullptr, nullptr}};
    FxEffect fx;
    std::string errors;
    ASSERT_TRUE(ReadEffect(kEffect, FxSource(), macros, &fx, &errors)) << errors;
    EXPECT_EQ(fx.version, 2);
    ASSERT_EQ(fx.techniques.size(), 2u);
    const FxPass& p = fx.techniques[0].passes[0];
    EXPECT_EQ(p.vertex.profile, "vs_3_0") << "the macro reaches compile";
    EXPECT_EQ(p.vertex.entry, "vs_main");
    EXPECT_EQ(p.vertex.params, (std::vector<int>{0, 1})) << "World, and LightDir through lit()";
    EXPECT_EQ(p.vertex.inputs, (std::vector<int>{0})) << "Unused is declared, not used";
    EXPECT_EQ(p.pixel.samplers, (std::vector<int>{0}));
    // Diffuse is declared first but names no register, so fixed stages must be taken before free
    // ones are handed out: Scene holds 0 and Diffuse gets 1.
    EXPECT_EQ(fx.samplers[0].stage, 1u) << "register(s0) holds stage 0";
    EXPECT_EQ(fx.samplers[1].stage, 0u);
    EXPECT_EQ(fx.techniques[1].passes[0].pixel.params, (std::vector<int>{2}));

    // Both sources come from the one glsl block, cut down to what the entry function reaches. The
    // searches check both sides: what a stage uses is declared, and what it does not use (Unused
    // and ps_main here, World in the pixel stage) is absent.
    const D3D9EffectStage& vs = fx.device.techniques[0].passes[0].vertexStage;
    const D3D9EffectStage& ps = fx.device.techniques[0].passes[0].pixelStage;
    EXPECT_EQ(fx.device.version, 2);
    EXPECT_NE(vs.source.find("uniform mat4 World;\n"), std::string::npos) << vs.source;
    EXPECT_NE(vs.source.find("uniform vec3 LightDir;\n"), std::string::npos) << vs.source;
    EXPECT_NE(vs.source.find("in vec3 Pos;\n"), std::string::npos) << vs.source;
    EXPECT_EQ(vs.source.find("Unused"), std::string::npos) << vs.source;
    EXPECT_NE(vs.source.find("void main() { vs_main(); }"), std::string::npos) << vs.source;
    EXPECT_EQ(vs.source.find("ps_main"), std::string::npos) << vs.source;
    EXPECT_NE(ps.source.find("uniform sampler2D Diffuse;\n"), std::string::npos) << ps.source;
    EXPECT_NE(ps.source.find("layout(location = 0) out vec4 color0;\n"), std::string::npos) << ps.source;
    EXPECT_EQ(ps.source.find("World"), std::string::npos) << ps.source;
    EXPECT_EQ(vs.line, 21);
    ASSERT_EQ(fx.device.uniforms.size(), 4u);
    EXPECT_EQ(fx.device.uniforms[0].glslType, "mat4");
    EXPECT_EQ(fx.device.uniforms[3].glslType, "") << "a texture is no uniform";
}

TEST(EffectReaderVersion2, EachFaultNamesItsPlaceAndToken)
{
    const std::string head = "float4 C;\nglsl { void ps() { color0 = C; } }\n";
    std::string allStages = "texture T;\n";
    for (int n = 0; n < 16; ++n)
        allStages += "sampler2D S" + std::to_string(n) + " : register(s" + std::to_string(n) + ");\n";
    allStages += "sampler2D Late = sampler_state { Texture = <T>; };\n";
    // Most columns point at the token at fault: "technique { pass { " has 19 characters, so
    // ColorOp is at column 20. The unterminated glsl block is reported at its opening brace, and
    // the version 1 body by line only, the first one after <<<.
    struct Case
    {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"an unknown state",
         head + "technique { pass {\n PixelShader = compile ps_3_0 ps;\n  Zenabel = 1;\n} }\n",
         "effect(5,3): error: unknown keyword or render state 'Zenabel'\n"},
        {"a pass without a pixel stage", head + "technique {\n  pass Q { VertexShader = null; }\n}\n",
         "effect(4,3): error: pass 'Q' has no pixel stage\n"},
        {"a missing entry function", head + "technique { pass { PixelShader = compile ps_3_0 nope; } }\n",
         "effect(3,49): error: no function 'nope' in the glsl blocks\n"},
        {"an unknown vertex usage", "vertex_input float3 P : POSITIONS;\n",
         "effect(1,25): error: unknown vertex usage 'POSITIONS'\n"},
        {"a usage index too high", "vertex_input float2 T : TEXCOORD16;\n",
         "effect(1,25): error: unknown vertex usage 'TEXCOORD16'\n"},
        {"an unknown parameter reference", head + "technique { pass { Texture[0] = <Nope>; } }\n",
         "effect(3,34): error: unknown parameter 'Nope'\n"},
        {"a texture stage out of range", head + "technique { pass { ColorOp[8] = Modulate; } }\n",
         "effect(3,20): error: stage 8 is out of range for 'ColorOp'\n"},
        {"a wrong number of initial values", "float3 V = {1, 2};\n",
         "effect(1,12): error: 'V' has 3 values, 2 given\n"},
        {"an unknown type in an annotation", "float V < double X = 1; >;\n",
         "effect(1,11): error: unknown type 'double'\n"},
        {"a parameter twice", "float V;\nint V;\n", "effect(2,1): error: a second parameter named 'V'\n"},
        {"a sampler without a free stage",
         head + allStages + "technique { pass { PixelShader = compile ps_3_0 ps; } }\n",
         "effect(20,1): error: sampler 'Late': no sampler stage is left\n"},
        {"an unterminated glsl block", "glsl { void f() {\n", "effect(1,6): error: unterminated glsl block"},
        {"a version 1 body among version 2 items",
         "float V;\ntechnique { pass { PixelShader <<<\nvoid main() {}\n>>>\n } }\n",
         "effect(3): error: a version 1 stage body (<<<) in an effect with version 2 items"},
    };
    for (const Case& c : cases)
    {
        FxEffect fx;
        std::string errors;
        EXPECT_FALSE(ReadEffect(c.text, FxSource(), nullptr, &fx, &errors)) << c.what;
        EXPECT_EQ(errors.rfind(c.error, 0), 0u) << c.what << ": " << errors;
        EXPECT_TRUE(fx.techniques.empty() && fx.params.empty()) << c.what << ": nothing is handed out";
    }
}

TEST(EffectReaderVersion2, IncludesAreResolvedRelativeToTheIncludingSourceAndNestAtMost16Deep)
{
    std::map<std::string, std::string> files = {
        {"fx/main.fx",
         "#include \"lib/common.fxh\"\nfloat4 Tint = ONE;\n"
         "glsl { void ps() { color0 = Tint; } }\ntechnique { pass { PixelShader = compile ps_3_0 ps; } }\n"},
        {"fx/lib/common.fxh", "#include \"values.fxh\"\n"},
        {"fx/lib/values.fxh", "#define ONE {1, 1, 1, 1}\n"},
        {"fx/loop.fx", "#include \"loop.fx\"\n"},
        {"fx/missing.fx", "\n\n#include \"gone.fxh\"\n"},
    };
    // The path is the folder of the including source plus the name: values.fxh asked for by
    // fx/lib/common.fxh becomes fx/lib/values.fxh. This works only if the reader hands the
    // resolved path back as from for nested includes.
    FxIncludeResolver include =
        [&](const std::string& from, const std::string& name, std::string* path, std::string* text)
    {
        *path = from.substr(0, from.find_last_of('/') + 1) + name;
        // Indexing with files[*path] would insert an empty entry and turn a missing file into an
        // empty one.
        auto it = files.find(*path);
        if (it == files.end())
            return false;
        *text = it->second;
        return true;
    };
    FxSource source;
    // Only an address is stored, and the lambda refers to files, so both must outlive the reads
    // below.
    source.include = &include;
    FxEffect fx;
    std::string errors;
    source.name = "fx/main.fx";
    ASSERT_TRUE(ReadEffect(files[source.name], source, nullptr, &fx, &errors)) << errors;
    EXPECT_EQ(fx.params[0].cells.size(), 4u);

    // The file includes itself and only the depth limit ends it. Each level has the same name and
    // line, so the message is the same whichever level it names.
    source.name = "fx/loop.fx";
    EXPECT_FALSE(ReadEffect(files[source.name], source, nullptr, &fx, &errors));
    EXPECT_EQ(errors, "fx/loop.fx(1,1): error: #include \"loop.fx\": includes nest deeper than 16\n");
    // The loop message is still in errors here, so the exact comparison also shows that a new read
    // replaces it.
    source.name = "fx/missing.fx";
    EXPECT_FALSE(ReadEffect(files[source.name], source, nullptr, &fx, &errors));
    EXPECT_EQ(errors, "fx/missing.fx(3,1): error: #include \"gone.fxh\": not found\n");
}
} // namespace
