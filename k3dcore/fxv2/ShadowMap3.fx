/*xml
<effect>
	<technique Name="techDepth" Alpha="false" Priority="0"/>
	<technique Name="techShadow" Alpha="false" Priority="0"/>
	<technique Name="techOverlay" Alpha="true" Priority="0"/>
</effect>
*/
// ShadowMap3.fx: shadow mapping drawn into a colour target of its own and
// laid over the screen.
//
// Technique 0 ("techDepth"): the casters' light-space depth z / w in red
// of the R32F depth target (cleared to 1.0).
// Technique 1 ("techShadow"): the receivers into the R5G6B5 colour target
// (cleared to black), grey = how much of them the light does not reach; it
// reads "LightViewProjMatrix", the depth target on stage 1 and
// "ShadowMapSize".
// Technique 2 ("techOverlay"): a full-viewport quad of transformed
// vertices (no vertex stage) that multiplies the screen by 1 - half the
// colour target's grey, read on stage 0.

float4x4 World : World;
float4x4 WorldView : WorldView;
float4x4 WorldViewProjection : WorldViewProjection;
float4x4 LightMatrix : LightMatrix;
float4x4 LightViewProj : LightViewProjMatrix;
float4 MapSize : ShadowMapSize;
float TweenFactor : Slerp;

#if VERTEX_TYPE == 1
float4x3 Bones[CURRENT_BONE_COUNT] : BoneMatrix;
#endif

sampler2D DepthMap : register(s1);

vertex_input float3 Pos0 : POSITION0;
#if BOOL_TWEEN
vertex_input float3 Pos1 : POSITION1;
#endif
#if VERTEX_TYPE == 1
vertex_input float4 BlendIndices : BLENDINDICES;
vertex_input float4 BlendWeights : BLENDWEIGHT;
#endif

glsl {
varying vec4 lightPos;

vec3 Place()
{
    vec3 p = Pos0;
#if BOOL_TWEEN
    p = mix(Pos0, Pos1, TweenFactor);
#endif
#if VERTEX_TYPE == 1
    vec3 sp = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int b = int(BlendIndices[i]);
        if (b < 0 || b >= CURRENT_BONE_COUNT)
            b = 0;
        sp += BlendWeights[i] * (Bones[b] * vec4(p, 1.0));
    }
    p = sp;
#endif
    return p;
}

void vs_depth()
{
    gl_Position = WorldViewProjection * vec4(Place(), 1.0);
    lightPos = gl_Position;
}

// The light-space depth in red; the target is cleared to 1.0, the far
// plane.
void ps_depth()
{
    color0 = vec4(lightPos.z / lightPos.w, 0.0, 0.0, 1.0);
}

// How much of the receiver the light does not reach, 0 to 1: a 2 x 2
// block of depth texels compared with its own depth.
float Covered()
{
    if (lightPos.w <= 0.0)
        return 0.0;
    vec2 uv = lightPos.xy / lightPos.w * vec2(0.5, -0.5) + vec2(0.5);
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)
        return 0.0;
    float z = lightPos.z / lightPos.w - 0.002;
    vec2 texel = vec2(1.0) / max(MapSize.xy, vec2(1.0));
    float sum = 0.0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            sum += z > texture(DepthMap, uv + vec2(float(x), float(y)) * texel).r ? 1.0 : 0.0;
    return sum * 0.25;
}

void vs_shadow()
{
    vec3 p = Place();
    gl_Position = WorldViewProjection * vec4(p, 1.0);
    lightPos = LightViewProj * (World * vec4(p, 1.0));
}

// The shadow amount as grey into the colour target (cleared to black).
void ps_shadow()
{
    color0 = vec4(vec3(Covered()), 1.0);
}
}

sampler2D Overlay : register(s0);

glsl {
varying vec4 fx_texcoord0;

// The screen multiplied by 1 - half the shadow amount.
void ps_overlay()
{
    float amount = texture(Overlay, fx_texcoord0.xy).r;
    color0 = vec4(vec3(1.0 - 0.5 * amount), 1.0);
}
}

technique techDepth
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_depth();
        PixelShader = compile PS_VERSION ps_depth();
        ZEnable = true;
        ZWriteEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
    }
}

technique techShadow
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_shadow();
        PixelShader = compile PS_VERSION ps_shadow();
        ZEnable = true;
        ZWriteEnable = true;
        AlphaBlendEnable = false;
        AddressU[1] = Clamp;
        AddressV[1] = Clamp;
        MinFilter[1] = Point;
        MagFilter[1] = Point;
    }
}

technique techOverlay
{
    pass P0
    {
        PixelShader = compile PS_VERSION ps_overlay();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = Zero;
        DestBlend = SrcColor;
    }
}
