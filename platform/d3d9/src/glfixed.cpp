// The fixed stages as GLSL. Lighting follows Direct3D 9's vertex lighting
// in view space (directional, point and spot lights, ambient, emissive,
// specular by the half vector); the texture stages combine their arguments
// stage by stage and stop at the first disabled colour operation; fog is a
// factor of the view depth, per pixel for table fog.
#include "glfixed.h"

namespace d3d9_impl
{
namespace
{
// Turns a FixedKey, a compact description of fixed-function state, into GLSL source for a vertex
// and a pixel shader. FixedProgram appends text piece by piece: the key's flags choose which lines
// are emitted, while matrices, colours and light values stay uniforms, so changing those needs no
// new source. For each stage, Arg turns an argument into an expression, Op joins two of them, and
// Lookup writes the texture read. FixedKey::Text flattens the same key into a string. Both shaders
// define fx_main rather than main and call helpers such as fx_alphaPasses, which must be put in
// front before compiling.
std::string N(int n)
{
    return std::to_string(n);
}

// Kind 2 is a cube map and 3 a volume; everything else is 2D. Kind 0 means no texture, and
// FixedProgram declares no sampler for it.
const char* SamplerType(int kind)
{
    return kind == 2 ? "samplerCube" : kind == 3 ? "sampler3D" : "sampler2D";
}

// The coordinates a stage's texture lookup takes, from its vec4.
std::string Lookup(const FixedStageKey& s, int i)
{
    // The varying arrives undivided and the division is written here, so it happens per pixel
    // after interpolation. With transform 3, a coordinate of (2, 4, 4, 1) gives (2, 4) / 4 = (0.5,
    // 1.0).
    const std::string tc = "fx_tc" + N(i);
    std::string coords;
    if (s.texKind == 2 || s.texKind == 3)
        coords = s.projected ? tc + ".xyz / " + tc + ".w" : tc + ".xyz";
    else if (s.projected)
    {
        // The last coordinate the matrix gives divides the others.
        const char* last = s.transform == 3 ? ".z" : s.transform == 4 ? ".w" : ".y";
        coords = tc + ".xy / " + tc + last;
    }
    else
        coords = tc + ".xy";
    return "texture(fx_sampler" + N(i) + ", " + coords + ")";
}

// Builds a GLSL expression for one argument: the low bits pick the register, then the modifier
// flags wrap it. The result is either a plain swizzle or parenthesised, so Op can put operators
// around it without changing precedence.
std::string Arg(DWORD arg, int stage, bool alpha, std::vector<std::string>* unsupported)
{
    std::string base;
    switch (arg & D3DTA_SELECTMASK)
    {
    case D3DTA_DIFFUSE:
        base = "fx_vcolor";
        break;
    case D3DTA_CURRENT:
        base = "cur";
        break;
    case D3DTA_TEXTURE:
        base = "tex" + N(stage);
        break;
    case D3DTA_TFACTOR:
        base = "fx_tfactor";
        break;
    case D3DTA_SPECULAR:
        base = "fx_vspecular";
        break;
    case D3DTA_TEMP:
        base = "temp";
        break;
    case D3DTA_CONSTANT:
        base = "fx_constant[" + N(stage) + "]";
        break;
    default:
        // An unknown source is reported and still yields valid GLSL. The list is only appended to,
        // so the same note can appear more than once.
        unsupported->push_back("texture argument " + N(int(arg & D3DTA_SELECTMASK)) + " (read as CURRENT)");
        base = "cur";
        break;
    }
    // Replication has to come before the complement, and both keep a vec4 so that the final
    // swizzle works. Texture with both flags at stage 0 gives (vec4(1.0) - vec4(tex0.a)).rgb.
    if (arg & D3DTA_ALPHAREPLICATE)
        base = "vec4(" + base + ".a)";
    if (arg & D3DTA_COMPLEMENT)
        base = "(vec4(1.0) - " + base + ")";
    return base + (alpha ? ".a" : ".rgb");
}

// The expression of one operation on the stage's arguments.
std::string Op(DWORD op, const std::string& a1, const std::string& a2, int stage, bool alpha,
               std::vector<std::string>* unsupported)
{
    const std::string sw = alpha ? ".a" : ".rgb";
    // Results are neither clamped nor parenthesised as a whole: FixedProgram places them as
    // arguments of a vec4 constructor and clamps there. MODULATE2X of 0.8 and 0.9 is 1.44 here and
    // becomes 1.0 afterwards.
    switch (op)
    {
    case D3DTOP_SELECTARG1:
        return a1;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
        return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X:
        return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD:
        return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
        return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
        return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
        return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // In the mix forms the second argument comes first, so a factor of 1 gives the first argument
    // and 0 the second.
    case D3DTOP_BLENDDIFFUSEALPHA:
        return "mix(" + a2 + ", " + a1 + ", fx_vcolor.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
        return "mix(" + a2 + ", " + a1 + ", tex" + N(stage) + ".a)";
    case D3DTOP_BLENDFACTORALPHA:
        return "mix(" + a2 + ", " + a1 + ", fx_tfactor.a)";
    // The first argument is added unscaled because premultiplied colour already contains its
    // alpha.
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return a1 + " + " + a2 + " * (1.0 - tex" + N(stage) + ".a)";
    case D3DTOP_BLENDCURRENTALPHA:
        return "mix(" + a2 + ", " + a1 + ", cur.a)";
    default:
        unsupported->push_back("texture operation " + N(int(op)) + " (drawn as MODULATE)");
        return a1 + " * " + a2;
    }
    (void)sw;
}

// Tells whether a stage's expression will mention its texN variable. The two texture-alpha blends
// read texN.a even when neither argument names the texture; without them here the shader would use
// an undeclared variable.
bool UsesTexture(DWORD op, DWORD a1, DWORD a2)
{
    return op != D3DTOP_DISABLE && ((a1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
                                    (a2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE || op == D3DTOP_BLENDTEXTUREALPHA ||
                                    op == D3DTOP_BLENDTEXTUREALPHAPM);
}

// Attenuation holds the constant, linear and quadratic terms in x, y, z and the range in w. Spot
// holds the inner and outer cone cosines in x and y and the falloff exponent in z. The arrays have
// 8 elements, so kFixedLights must not exceed that.
const char kLightingUniforms[] = "uniform mat3 fx_normalMatrix;\n"
                                 "uniform vec4 fx_matDiffuse;\n"
                                 "uniform vec4 fx_matAmbient;\n"
                                 "uniform vec4 fx_matSpecular;\n"
                                 "uniform vec4 fx_matEmissive;\n"
                                 "uniform float fx_matPower;\n"
                                 "uniform vec4 fx_ambient;\n"
                                 "uniform vec4 fx_lightDiffuse[8];\n"
                                 "uniform vec4 fx_lightSpecular[8];\n"
                                 "uniform vec4 fx_lightAmbient[8];\n"
                                 "uniform vec3 fx_lightPosition[8];\n"
                                 "uniform vec3 fx_lightDirection[8];\n"
                                 "uniform vec4 fx_lightAttenuation[8];\n"
                                 "uniform vec3 fx_lightSpot[8];\n";
} // namespace

// Writes one character per field in a fixed order, so no separators are needed. A new key field
// that changes the generated source must be added here too, or keys needing different shaders
// would give equal text.
std::string FixedKey::Text() const
{
    std::string t;
    t.reserve(96);
    // Six bits are kept, giving characters from '0' to 'o'. That is enough for a texture argument
    // with both modifiers: 0x0f | 0x10 | 0x20 is 63.
    auto put = [&t](int v) { t += char('0' + (v & 63)); };
    put(pretransformed);
    put(normal);
    put(color0);
    put(color1);
    for (uint8_t s : texSizes)
        put(s);
    put(lighting);
    for (uint8_t l : lights)
        put(l);
    put(specular);
    put(localViewer);
    put(normalize);
    put(diffuseSource);
    put(ambientSource);
    put(specularSource);
    put(emissiveSource);
    put(fogMode);
    put(alphaTest);
    for (const FixedStageKey& s : stages)
    {
        put(s.colorOp);
        put(s.colorArg1);
        put(s.colorArg2);
        put(s.alphaOp);
        put(s.alphaArg1);
        put(s.alphaArg2);
        put(s.texSet);
        put(s.texKind);
        put(s.transform);
        put(s.projected);
    }
    return t;
}

// Overwrites vertex and pixel, and appends to unsupported whatever was replaced by a fallback.
// None of the three pointers is checked for null.
void FixedProgram(const FixedKey& key, std::string* vertex, std::string* pixel,
                  std::vector<std::string>* unsupported)
{
    // The stages drawn: up to the first disabled colour operation.
    int stages = 0;
    // The same count drives the vertex outputs, the pixel inputs and the combiner loop, which
    // keeps the two interfaces matched. If stage 0 is disabled the count is 0 and the pixel shader
    // starts from the vertex colour alone.
    while (stages < kFixedStages && key.stages[stages].colorOp != D3DTOP_DISABLE)
        ++stages;

    std::string v;
    v += "uniform mat4 fx_wvp;\n"
         "uniform mat4 fx_wv;\n"
         "uniform mat4 fx_texMatrix[8];\n"
         "uniform vec4 fx_fogParams;\n"; // start, end, density
    // These locations are a contract with the vertex attribute setup. The texture coordinate sets
    // start at kFixedTexcoord and must stay clear of 0, 1, 2 and 11.
    v += "layout(location = 0) in vec4 fx_position;\n"
         "layout(location = 1) in vec4 fx_color0;\n"
         "layout(location = 2) in vec4 fx_color1;\n"
         "layout(location = 11) in vec3 fx_normal;\n";
    for (int i = 0; i < kFixedTexcoordSets; ++i)
        v += "layout(location = " + N(int(kFixedTexcoord) + i) + ") in vec4 fx_texcoord" + N(i) + ";\n";
    v += "out vec4 fx_vcolor;\nout vec4 fx_vspecular;\nout float fx_fogDepth;\n";
    for (int i = 0; i < stages; ++i)
        v += "out vec4 fx_tc" + N(i) + ";\n";
    if (key.lighting && !key.pretransformed)
        v += kLightingUniforms;
    v += "void fx_main()\n{\n";
    if (key.pretransformed)
        v += "    gl_Position = fx_pretransformed(fx_position);\n"
             "    float depth = fx_position.z;\n";
    else
    {
        v += "    vec4 p = vec4(fx_position.xyz, 1.0);\n"
             "    gl_Position = fx_wvp * p;\n";
        // Lighting needs pv, and fog needs the view-space z. Otherwise depth only has to exist for
        // the fx_fogDepth assignment, since the pixel shader does not read it without fog, and the
        // second matrix product is saved.
        if (key.lighting || key.fogMode)
            v += "    vec3 pv = (fx_wv * p).xyz;\n"
                 "    float depth = pv.z;\n";
        else
            v += "    float depth = gl_Position.w;\n";
    }
    // A vertex without colours counts as opaque white diffuse and zero specular.
    const std::string c0 = key.color0 ? "fx_color0" : "vec4(1.0)";
    const std::string c1 = key.color1 ? "fx_color1" : "vec4(0.0)";
    if (key.lighting && !key.pretransformed)
    {
        // Source 1 is the first vertex colour, 2 the second, and anything else the material. A
        // source naming a colour the vertex lacks also falls back to the material: diffuseSource 1
        // with color0 unset reads fx_matDiffuse.
        auto source = [&](uint8_t s, const char* material)
        { return s == 1 && key.color0 ? c0 : s == 2 && key.color1 ? c1 : std::string(material); };
        v += "    vec4 md = " + source(key.diffuseSource, "fx_matDiffuse") + ";\n";
        v += "    vec4 ma = " + source(key.ambientSource, "fx_matAmbient") + ";\n";
        v += "    vec4 ms = " + source(key.specularSource, "fx_matSpecular") + ";\n";
        v += "    vec4 me = " + source(key.emissiveSource, "fx_matEmissive") + ";\n";
        // A zero normal makes every dot product 0, leaving just the emissive and ambient terms.
        // The length test below keeps normalize from dividing by zero in that case.
        v += key.normal ? "    vec3 n = fx_normalMatrix * fx_normal;\n" : "    vec3 n = vec3(0.0);\n";
        // Normals are used as transformed unless NORMALIZENORMALS asks.
        if (key.normalize)
            v += "    if (dot(n, n) > 0.0) n = normalize(n);\n";
        v += "    vec3 diffuse = vec3(0.0), ambient = vec3(0.0), specular = vec3(0.0);\n";
        // View space has the eye at the origin looking along +z, so the non-local viewer is a
        // constant direction towards -z.
        v += key.localViewer ? "    vec3 toEye = -normalize(pv);\n" : "    vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
        // The first zero entry ends the loop, so active lights must be packed from index 0: in {3,
        // 0, 1} the last is ignored. Each light gets its own GLSL block, which lets names like L
        // and att repeat.
        for (int l = 0; l < kFixedLights && key.lights[l]; ++l)
        {
            const std::string i = N(l);
            v += "    {\n";
            if (key.lights[l] == D3DLIGHT_DIRECTIONAL)
                v += "        vec3 L = -fx_lightDirection[" + i + "];\n        float att = 1.0;\n";
            else
            {
                // L points from the vertex to the light, with a fixed direction when the distance
                // is 0. Terms (1, 0, 0.25) at distance 2 give 1 / (1 + 1) = 0.5, and beyond the
                // range the light gives nothing.
                v += "        vec3 d = fx_lightPosition[" + i + "] - pv;\n"
                     "        float dist = length(d);\n"
                     "        vec3 L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n"
                     "        vec4 a = fx_lightAttenuation[" + i + "];\n"
                     "        float att = dist > a.w ? 0.0 : 1.0 / max(a.x + a.y * dist + a.z * dist * dist, 1e-6);\n";
                // rho is the cosine between the spot's axis and the direction to the vertex, so
                // larger means nearer the axis. With cosines 0.9 and 0.7 and falloff 1, a rho of
                // 0.8 gives half the light.
                if (key.lights[l] == D3DLIGHT_SPOT)
                    v += "        vec3 s = fx_lightSpot[" + i + "];\n"
                         "        float rho = dot(-L, fx_lightDirection[" + i + "]);\n"
                         "        att *= rho > s.x ? 1.0 : rho <= s.y ? 0.0 : pow(clamp((rho - s.y) / max(s.x - s.y, 1e-6), 0.0, 1.0), s.z);\n";
            }
            // Ambient is attenuated but does not depend on the normal, so it also reaches surfaces
            // facing away.
            v += "        float nl = max(dot(n, L), 0.0);\n"
                 "        ambient += att * fx_lightAmbient[" + i + "].rgb;\n"
                 "        diffuse += att * nl * fx_lightDiffuse[" + i + "].rgb;\n";
            // The nl test stops highlights on surfaces turned away from the light, where the half
            // vector alone could still give a positive nh.
            if (key.specular)
                v += "        vec3 h = normalize(toEye + L);\n"
                     "        float nh = max(dot(n, h), 0.0);\n"
                     "        if (nl > 0.0 && nh > 0.0)\n"
                     "            specular += att * pow(nh, fx_matPower) * fx_lightSpecular[" + i + "].rgb;\n";
            v += "    }\n";
        }
        // Light changes colour only; alpha is taken straight from the chosen diffuse source.
        v += "    fx_vcolor = vec4(clamp(me.rgb + ma.rgb * (fx_ambient.rgb + ambient) + md.rgb * diffuse, 0.0, 1.0), "
             "md.a);\n";
        v += "    fx_vspecular = vec4(clamp(ms.rgb * specular, 0.0, 1.0), ms.a);\n";
    }
    else
        v += "    fx_vcolor = " + c0 + ";\n    fx_vspecular = " + c1 + ";\n";
    // Fog: the table modes per pixel from the depth, as the factor below.
    v += "    fx_fogDepth = depth;\n";
    for (int i = 0; i < stages; ++i)
    {
        const FixedStageKey& s = key.stages[i];
        // Stages may share a coordinate set, and the mask keeps the index within 0 to 7.
        const int set = s.texSet & 7;
        const int size = key.texSizes[set];
        // Missing coordinates: the first becomes 1 and the rest 0, so a 2D
        // set's matrix translates with its third row.
        std::string in = "fx_texcoord" + N(set);
        // An absent set is the exception to the rule above: it becomes the origin with w = 1. Four
        // coordinates pass through unchanged.
        if (size == 0)
            in = "vec4(0.0, 0.0, 0.0, 1.0)";
        else if (size == 1)
            in = "vec4(" + in + ".x, 1.0, 0.0, 0.0)";
        else if (size == 2)
            in = "vec4(" + in + ".xy, 1.0, 0.0)";
        else if (size == 3)
            in = "vec4(" + in + ".xyz, 1.0)";
        // All four components are written whatever the transform count is; the count matters again
        // in Lookup, which uses it to choose the divisor.
        if (s.transform)
            v += "    fx_tc" + N(i) + " = fx_texMatrix[" + N(i) + "] * " + in + ";\n";
        else
            v += "    fx_tc" + N(i) + " = " + in + ";\n";
    }
    v += "}\n";

    std::string p;
    // fx_fogParams is declared in both shaders with the same type, as linking requires for a
    // shared uniform.
    p += "uniform vec4 fx_tfactor;\n"
         "uniform vec4 fx_constant[8];\n"
         "uniform vec4 fx_fogColor;\n"
         "uniform vec4 fx_fogParams;\n"
         "in vec4 fx_vcolor;\nin vec4 fx_vspecular;\nin float fx_fogDepth;\n";
    for (int i = 0; i < stages; ++i)
        p += "in vec4 fx_tc" + N(i) + ";\n";
    for (int i = 0; i < stages; ++i)
        if (key.stages[i].texKind)
            p += std::string("uniform ") + SamplerType(key.stages[i].texKind) + " fx_sampler" + N(i) + ";\n";
    p += "layout(location = 0) out vec4 fx_out;\n";
    // cur starts as the vertex colour, so CURRENT in stage 0 means diffuse.
    p += "void fx_main()\n{\n    vec4 cur = fx_vcolor;\n    vec4 temp = vec4(0.0);\n";
    for (int i = 0; i < stages; ++i)
    {
        const FixedStageKey& s = key.stages[i];
        const bool alphaOn = s.alphaOp != D3DTOP_DISABLE;
        // The texture is sampled at most once per stage, into a variable that the colour and alpha
        // expressions share. A disabled alpha operation's arguments do not count.
        if (UsesTexture(s.colorOp, s.colorArg1, s.colorArg2) ||
            (alphaOn && UsesTexture(s.alphaOp, s.alphaArg1, s.alphaArg2)))
            // A stage without a texture reads opaque white.
            p += "    vec4 tex" + N(i) + " = " + (s.texKind ? Lookup(s, i) : std::string("vec4(1.0)")) + ";\n";
        const std::string colour =
            Op(s.colorOp, Arg(s.colorArg1, i, false, unsupported), Arg(s.colorArg2, i, false, unsupported), i,
               false, unsupported);
        // A disabled alpha operation keeps the alpha that came in.
        const std::string alpha =
            alphaOn ? Op(s.alphaOp, Arg(s.alphaArg1, i, true, unsupported), Arg(s.alphaArg2, i, true, unsupported),
                         i, true, unsupported)
                    : std::string("cur.a");
        // Colour and alpha go into one assignment so that both read the previous stage's cur.
        // Split in two, an alpha expression could see the colour just computed.
        p += "    cur = clamp(vec4(" + colour + ", " + alpha + "), 0.0, 1.0);\n";
    }
    // Specular is added after the last stage and before fog, so textures do not modulate it but
    // fog does cover it. Alpha is left alone.
    if (key.specular)
        p += "    cur.rgb = clamp(cur.rgb + fx_vspecular.rgb, 0.0, 1.0);\n";
    // f is the share of the unfogged colour: 1 is clear, 0 all fog. Linear fog from 10 to 50 at
    // depth 20 gives 30 / 40 = 0.75. With density 0.05 at depth 40, EXP gives exp(-2), about 0.14,
    // and EXP2 exp(-4), about 0.02.
    switch (key.fogMode)
    {
    case D3DFOG_LINEAR:
        p += "    float f = clamp((fx_fogParams.y - fx_fogDepth) / max(fx_fogParams.y - fx_fogParams.x, 1e-6), 0.0, "
             "1.0);\n";
        break;
    case D3DFOG_EXP:
        p += "    float f = clamp(exp(-fx_fogDepth * fx_fogParams.z), 0.0, 1.0);\n";
        break;
    case D3DFOG_EXP2:
        p += "    float f = clamp(exp(-pow(fx_fogDepth * fx_fogParams.z, 2.0)), 0.0, 1.0);\n";
        break;
    default:
        break;
    }
    // f is declared only by the three cases above, so fogMode must be 0 or one of them.
    if (key.fogMode)
        p += "    cur.rgb = mix(fx_fogColor.rgb, cur.rgb, f);\n";
    // Fog leaves alpha untouched, so the test sees the alpha of the last stage.
    if (key.alphaTest)
        p += "    if (!fx_alphaPasses(cur.a)) discard;\n";
    p += "    fx_out = cur;\n}\n";
    *vertex = v;
    *pixel = p;
}
} // namespace d3d9_impl
