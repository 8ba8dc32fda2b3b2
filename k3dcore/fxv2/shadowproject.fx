/*xml
<effect>
	<technique Name="techBlack" Alpha="false" Priority="0"/>
	<technique Name="techDepth" Alpha="false" Priority="0"/>
	<technique Name="techDepth_ATI" Alpha="false" Priority="0"/>
	<technique Name="techShadow_High" Alpha="true" Priority="0"/>
	<technique Name="techShadow_Low" Alpha="true" Priority="0"/>
</effect>
*/
// shadowproject.fx: projected shadows on a colour shadow target (A8 or
// A8R8G8B8), one cascade at a time.
//
// The sample passes draw the casters from the light camera into the
// cascade's target, which is cleared to 0x00FFFFFF: a caster leaves alpha
// 1 ("techBlack" black, "techDepth" and "techDepth_ATI" its light-space
// depth z / w in the colour channels), an empty texel alpha 0.
//
// The shadow passes draw the receivers over the frame already drawn and
// multiply it: 1 where the light reaches, the colour of ShadowParam1 where
// a caster covers the receiver's texel. They read
//   "LightMatrix"   world -> shadow texture: light view x light projection
//                   x (scale 0.5, -0.5, 1, move 0.5, 0.5), so xy / w is the
//                   texel and z / w the light-space depth
//   "ShadowParam0"  x and z: the world heights between which receivers take
//                   the shadow (none below x or above z); y: depth bias of
//                   the R32F form (not read here)
//   "ShadowParam1"  rgb: what a fully shadowed receiver is multiplied by
//   sampler 15      the cascade's shadow target
// "techShadow_High" averages a 3 x 3 block of texels (the device's shadow
// smoothing on), "techShadow_Low" takes one.

float4x4 World : World;
float4x4 WorldViewProjection : WorldViewProjection;
float4x4 LightMatrix : LightMatrix;
float4 ShadowA : ShadowParam0;
float4 ShadowB : ShadowParam1;
float4 MapSize : TextureSize15;
float TweenFactor : Slerp;

#if VERTEX_TYPE == 1
float4x3 Bones[CURRENT_BONE_COUNT] : BoneMatrix;
#endif

sampler2D ShadowMap : register(s15);

vertex_input float3 Pos0 : POSITION0;
#if BOOL_TWEEN
vertex_input float3 Pos1 : POSITION1;
#endif
#if VERTEX_TYPE == 1
vertex_input float4 BlendIndices : BLENDINDICES;
vertex_input float4 BlendWeights : BLENDWEIGHT;
#endif

glsl {
varying vec4 shadowPos;
varying float worldHeight;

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

void vs_caster()
{
    gl_Position = WorldViewProjection * vec4(Place(), 1.0);
    shadowPos = gl_Position;
}

void ps_black()
{
    color0 = vec4(0.0, 0.0, 0.0, 1.0);
}

void ps_depth()
{
    float z = shadowPos.z / shadowPos.w;
    color0 = vec4(z, z, z, 1.0);
}

void vs_receiver()
{
    vec3 p = Place();
    vec4 w = World * vec4(p, 1.0);
    gl_Position = WorldViewProjection * vec4(p, 1.0);
    shadowPos = LightMatrix * w;
    worldHeight = w.y;
}

// How much of the texel at uv a caster covers: its alpha; outside the
// target nothing.
float Covered(vec2 uv)
{
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)
        return 0.0;
    return texture(ShadowMap, uv).a;
}

vec4 Shade(float covered)
{
    if (shadowPos.w <= 0.0 || worldHeight < ShadowA.x || worldHeight > ShadowA.z)
        covered = 0.0;
    return vec4(mix(vec3(1.0), ShadowB.rgb, covered), 1.0);
}

void ps_shadow_low()
{
    color0 = Shade(Covered(shadowPos.xy / shadowPos.w));
}

void ps_shadow_high()
{
    vec2 uv = shadowPos.xy / shadowPos.w;
    vec2 texel = vec2(1.0) / max(MapSize.xy, vec2(1.0));
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += Covered(uv + vec2(float(x), float(y)) * texel);
    color0 = Shade(sum / 9.0);
}
}

technique techBlack
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_caster();
        PixelShader = compile PS_VERSION ps_black();
        ZEnable = true;
        ZWriteEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
    }
}

technique techDepth
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_caster();
        PixelShader = compile PS_VERSION ps_depth();
        ZEnable = true;
        ZWriteEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
    }
}

technique techDepth_ATI
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_caster();
        PixelShader = compile PS_VERSION ps_depth();
        ZEnable = true;
        ZWriteEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
    }
}

technique techShadow_High
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_receiver();
        PixelShader = compile PS_VERSION ps_shadow_high();
        ZEnable = true;
        ZFunc = LessEqual;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = Zero;
        DestBlend = SrcColor;
    }
}

technique techShadow_Low
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_receiver();
        PixelShader = compile PS_VERSION ps_shadow_low();
        ZEnable = true;
        ZFunc = LessEqual;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = Zero;
        DestBlend = SrcColor;
    }
}
