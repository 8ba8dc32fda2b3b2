// The effect reader: what an effect text becomes, and the error each fault
// gives with its line.
#include <gtest/gtest.h>

#include <string>

#include "fxreader.h"

namespace
{
using d3dx_impl::ReadEffect;

const char kTwoPasses[] = R"(// a comment
technique Main
{
    pass First
    {
        AlphaBlendEnable = TRUE;   // blend
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        CullMode = None;
        FogStart = 0.5;
        StencilFail = Zero;
        AlphaRef = 0x80;
        PixelShader <<<
#ifdef NOT_FOR_OUR_PREPROCESSOR
   // kept as written
#endif
void main() { fx_out = fx_color; }
        >>>
    }
    pass { PixelShader <<<
void main() {}
>>>
        VertexShader <<<
void main() {}
>>>
    }
}
technique Other { pass { PixelShader <<<
>>>
} }
)";

TEST(EffectReader, ATextBecomesTechniquesOfPassesWithStatesAndStages)
{
    D3D9EffectDesc desc;
    // Starts non-empty so that the check below shows a successful read clearing it.
    std::string errors = "stale";
    ASSERT_TRUE(ReadEffect(kTwoPasses, nullptr, &desc, &errors)) << errors;
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(desc.techniques.size(), 2u);
    const D3D9EffectTechnique& t = desc.techniques[0];
    EXPECT_EQ(t.name, "Main");
    EXPECT_EQ(t.line, 2);
    ASSERT_EQ(t.passes.size(), 2u);
    const D3D9EffectPass& p = t.passes[0];
    EXPECT_EQ(p.name, "First");
    EXPECT_EQ(p.line, 4);
    // States are expected in the order written. A value name is looked up per state: Zero is 1 as
    // a blend factor but 2 as a stencil operation. FogStart is a float state, so 0.5 is kept as
    // its bits, 0x3F000000, not rounded to an integer.
    struct
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } expected[] = {
        {D3DRS_ALPHABLENDENABLE, 1},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_FOGSTART, D3DFloatBits(0.5f)},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_ZERO}, // not the blend factor's Zero
        {D3DRS_ALPHAREF, 0x80},
    };
    // Fatal on a mismatch, because the loop runs by the size of states and would read past the end
    // of expected.
    ASSERT_EQ(p.states.size(), std::size(expected));
    for (size_t i = 0; i < p.states.size(); ++i)
    {
        EXPECT_EQ(p.states[i].state, expected[i].state) << i;
        EXPECT_EQ(p.states[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(p.states[0].line, 6);
    ASSERT_TRUE(p.pixelStage.present);
    EXPECT_FALSE(p.vertexStage.present);
    EXPECT_EQ(p.pixelStage.line, 14);
    // The body starts on the line after <<< and ends before the line with >>>, whose indentation
    // is not part of it. The #ifdef and the comment stay although the macro is not defined.
    EXPECT_EQ(p.pixelStage.source, "#ifdef NOT_FOR_OUR_PREPROCESSOR\n   // kept as written\n#endif\nvoid "
                                   "main() { fx_out = fx_color; }\n");
    EXPECT_TRUE(t.passes[1].name.empty());
    EXPECT_TRUE(t.passes[1].vertexStage.present);
    EXPECT_TRUE(desc.techniques[1].passes[0].pixelStage.source.empty());
}

TEST(EffectReader, MacrosAreDefinedFirstAndReachConditionsAndValues)
{
    // With PS_VERSION given, BLEND becomes InvSrcAlpha. MISSING is undefined, so the outer block
    // is read and the inner one skipped, where even #bogus is no fault. The #undef then removes a
    // macro the caller passed, so the unknown state is skipped too.
    const char text[] = "#ifdef PS_VERSION\n"
                        "#define BLEND InvSrcAlpha\n"
                        "#else\n"
                        "#define BLEND One\n"
                        "#endif\n"
                        "#ifndef MISSING\n"
                        "#ifdef MISSING\n"
                        "#bogus inside a skipped block\n"
                        "#endif\n"
                        "#undef BOOL_TWEEN\n"
                        "#endif\n"
                        "technique { pass {\n"
                        "DestBlend = BLEND;\n"
                        "#ifdef BOOL_TWEEN\n"
                        "unknown_in_skipped_block = 1;\n"
                        "#endif\n"
                        "PixelShader <<<\n>>>\n"
                        "} }\n";
    // The list ends at a null name, not at a null value: EMPTY has no value and is defined as
    // nothing.
    const D3DXMACRO macros[] = {
        {"PS_VERSION", "ps_3_0"}, {"BOOL_TWEEN", "true"}, {"EMPTY", nullptr}, {nullptr, nullptr}};
    D3D9EffectDesc desc;
    std::string errors;
    ASSERT_TRUE(ReadEffect(text, macros, &desc, &errors)) << errors;
    ASSERT_EQ(desc.techniques[0].passes[0].states.size(), 1u);
    EXPECT_EQ(desc.techniques[0].passes[0].states[0].value, DWORD(D3DBLEND_INVSRCALPHA));
    // The stages see the macros still defined at the end, in definition order.
    std::vector<std::pair<std::string, std::string>> macrosSeen = {
        {"PS_VERSION", "ps_3_0"}, {"EMPTY", ""}, {"BLEND", "InvSrcAlpha"}};
    EXPECT_EQ(desc.macros, macrosSeen);

    // Without the macro the other branch is taken.
    ASSERT_TRUE(ReadEffect(text, nullptr, &desc, &errors)) << errors;
    // The same desc is read into twice, so the first result must be replaced, not added to.
    // BOOL_TWEEN is not defined this time, and its #undef is still no fault.
    EXPECT_EQ(desc.techniques[0].passes[0].states[0].value, DWORD(D3DBLEND_ONE));
}

TEST(EffectReader, EachFaultGivesAnErrorWithItsLine)
{
    const std::string ps = "PixelShader <<<\n>>>\n";
    struct Case
    {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"an empty text", "", "effect(1): error: no technique"},
        {"an unknown keyword", "\n\nshader X {}\n", "effect(3,1): error: unknown keyword 'shader'"},
        {"an unknown keyword in a pass", "technique {\npass {\n  Blending = 1;\n" + ps + "}}",
         "effect(3,3): error: unknown keyword or render state 'Blending'"},
        {"a pass without a pixel stage", "technique {\n\n  pass P {\n  VertexShader <<<\n>>>\n  }\n}\n",
         "effect(3,3): error: pass 'P' has no pixel stage"},
        {"an unterminated technique", "technique T {\npass {\n" + ps + "}\n",
         "effect(1,1): error: unterminated technique 'T'"},
        {"an unterminated pass", "technique {\n pass Q {\n" + ps,
         "effect(2,2): error: unterminated pass 'Q'"},
        {"an unterminated stage", "technique { pass {\nPixelShader <<<\nvoid main() {}\n",
         "effect(2): error: unterminated stage"},
        {"an unterminated #ifdef", "\n#ifdef A\ntechnique {}\n",
         "effect(2): error: unterminated #ifdef block"},
        {"an #endif alone", "#endif\n", "effect(1,1): error: #endif without #ifdef"},
        {"a second #else", "#ifdef A\n#else\n#else\n#endif\n", "effect(3,1): error: #else without #ifdef"},
        {"an unknown directive", "\n#bogus\n", "effect(2,1): error: unknown directive #bogus"},
        {"an #include from memory", "\n#include \"other.fx\"\n",
         "effect(2,1): error: #include \"other.fx\": an effect from memory includes nothing"},
        {"a technique without passes", "technique Empty\n{\n}\n",
         "effect(1,1): error: technique 'Empty' has no pass"},
        {"a bad value", "technique { pass {\nCullMode = SrcAlpha;\n" + ps + "}}",
         "effect(2,12): error: bad value 'SrcAlpha' for CullMode"},
        {"a value too large", "technique { pass {\nAlphaRef = 4294967296;\n" + ps + "}}",
         "effect(2,12): error: bad value '4294967296' for AlphaRef"},
        {"a missing semicolon", "technique { pass {\nZEnable = TRUE\n" + ps + "}}",
         "effect(3,1): error: expected ';'"},
        {"a stray character", "technique { pass {\nZEnable = @;\n" + ps + "}}",
         "effect(2,11): error: unexpected character '@'"},
        {"a stage twice", "technique { pass {\n" + ps + ps + "}}",
         "effect(4,1): error: a second pixel stage"},
        {"a stage without a body", "technique { pass {\nPixelShader\n}}",
         "effect(2,1): error: PixelShader needs a body"},
    };
    for (const Case& c : cases)
    {
        D3D9EffectDesc desc;
        std::string errors;
        EXPECT_FALSE(ReadEffect(c.text, nullptr, &desc, &errors)) << c.what;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the line end is checked on its own next.
        EXPECT_EQ(errors.rfind(c.error, 0), 0u) << c.what << ": " << errors;
        EXPECT_EQ(errors.back(), '\n') << c.what;
        EXPECT_TRUE(desc.techniques.empty()) << c.what << ": nothing is handed out on failure";
    }
}

TEST(EffectReader, WindowsLineEndsAndGbkCommentsAreRead)
{
    // The comment's bytes are not valid UTF-8, so the reader has to take the text as bytes. The \r
    // of each line end must not reach the stage source.
    const std::string text = "// \xD7\xA2\xCA\xCD\r\ntechnique {\r\n pass {\r\n  ZEnable = FALSE;\r\n"
                             "  PixelShader <<<\r\nvoid main() {}\r\n>>>\r\n }\r\n}\r\n";
    D3D9EffectDesc desc;
    std::string errors;
    ASSERT_TRUE(ReadEffect(text, nullptr, &desc, &errors)) << errors;
    EXPECT_EQ(desc.techniques[0].passes[0].pixelStage.source, "void main() {}\n");
    EXPECT_EQ(desc.techniques[0].passes[0].states[0].value, 0u);
}
} // namespace
