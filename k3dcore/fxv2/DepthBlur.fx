/*xml
<effect>
	<technique Name="techDepth" Alpha="false" Priority="0"/>
	<technique Name="techBlur" Alpha="false" Priority="0"/>
</effect>
*/
// DepthBlur.fx: depth of field from a depth pass and the scene drawn
// apart.
//
// Technique 0 ("techDepth") draws the scene's depth into the R32F depth
// target: red = the view depth (camera-space z, world units) of the
// nearest surface; the target is cleared to white, which reads as 1.0.
// Technique 1 ("techBlur") is a full-viewport quad of transformed vertices
// (no vertex stage): the scene target on stage 0, the depth target on
// stage 1. Between "ClearNear" and "ClearFar" the scene stays sharp; the
// blur grows to "MaxBlur" pixels at "BlurNear" and "BlurFar" (the
// "DepthBlur" values the scene sets on the device).

float4x4 WorldView : WorldView;
float4x4 WorldViewProjection : WorldViewProjection;
float2 RecViewport : RecViewPortSize;
float TweenFactor : Slerp;

struct DepthBlurValues
{
    float MaxBlur : MaxBlur;
    float BlurNear : BlurNear;
    float BlurFar : BlurFar;
    float ClearNear : ClearNear;
    float ClearFar : ClearFar;
};
DepthBlurValues Blur : DepthBlur;

#if VERTEX_TYPE == 1
float4x3 Bones[CURRENT_BONE_COUNT] : BoneMatrix;
#endif

sampler2D Scene : register(s0);
sampler2D Depth : register(s1);

vertex_input float3 Pos0 : POSITION0;
#if BOOL_TWEEN
vertex_input float3 Pos1 : POSITION1;
#endif
#if VERTEX_TYPE == 1
vertex_input float4 BlendIndices : BLENDINDICES;
vertex_input float4 BlendWeights : BLENDWEIGHT;
#endif

glsl {
varying float viewDepth;
varying vec4 fx_texcoord0;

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
    vec3 p = Place();
    gl_Position = WorldViewProjection * vec4(p, 1.0);
    viewDepth = (WorldView * vec4(p, 1.0)).z;
}

void ps_depth()
{
    color0 = vec4(viewDepth, 0.0, 0.0, 1.0);
}

// 0 in the sharp range, rising to 1 at the blur distances.
float Amount(float d)
{
    if (d > Blur.ClearFar)
        return clamp((d - Blur.ClearFar) / max(Blur.BlurFar - Blur.ClearFar, 1e-4), 0.0, 1.0);
    if (d < Blur.ClearNear)
        return clamp((Blur.ClearNear - d) / max(Blur.ClearNear - Blur.BlurNear, 1e-4), 0.0, 1.0);
    return 0.0;
}

void ps_blur()
{
    vec2 uv = fx_texcoord0.xy;
    float radius = Amount(texture(Depth, uv).r) * Blur.MaxBlur;
    vec2 step = RecViewport * radius;
    vec4 sum = texture(Scene, uv) * 2.0;
    sum += texture(Scene, uv + vec2(step.x, 0.0));
    sum += texture(Scene, uv - vec2(step.x, 0.0));
    sum += texture(Scene, uv + vec2(0.0, step.y));
    sum += texture(Scene, uv - vec2(0.0, step.y));
    sum += texture(Scene, uv + step * 0.7071);
    sum += texture(Scene, uv - step * 0.7071);
    color0 = vec4(sum.rgb / 8.0, 1.0);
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
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
    }
}

technique techBlur
{
    pass P0
    {
        PixelShader = compile PS_VERSION ps_blur();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        AddressU[1] = Clamp;
        AddressV[1] = Clamp;
        MinFilter[1] = Point;
        MagFilter[1] = Point;
    }
}
