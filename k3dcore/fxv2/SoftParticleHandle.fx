/*xml
<effect>
	<technique Name="techBlack" Alpha="false" Priority="0"/>
</effect>
*/
// SoftParticleHandle.fx: the soft-particle depth pass (technique 0,
// "techBlack"). The scene draws its visible objects with it into the
// device's R32F depth map before the particles.
//
// What the map holds, per pixel, in its red channel:
//     -1 / z
// where z is the view depth of the nearest surface drawn there (its
// distance in front of the eye along the view direction, in world units;
// the camera-space z of the World x View transform). The map is cleared to
// 0, which reads as "infinitely far": nothing drawn. So every drawn
// surface leaves a value below 0, nearer surfaces smaller ones, and the
// depth test of the map's own depth buffer keeps the nearest.
//
// The particle effect samples the map on stage 14 at its pixel and gets
// the scene's view depth back as -1 / value (no geometry when the value is
// 0 or above); it fades the particle by the gap between that depth and its
// own view depth.
//
// Variants: the engine's VERTEX_TYPE 1 (skinned by the "BoneMatrix"
// palette) and BOOL_TWEEN (two position keys blended by "Slerp") place the
// vertex as the ordinary material effect does, so skinned and morphing
// models leave their true depth.

float4x4 WorldView : WorldView;
float4x4 WorldViewProjection : WorldViewProjection;
float TweenFactor : Slerp;

#if VERTEX_TYPE == 1
float4x3 Bones[CURRENT_BONE_COUNT] : BoneMatrix;
#endif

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
        // An index the palette does not have takes its first matrix.
        int b = int(BlendIndices[i]);
        if (b < 0 || b >= CURRENT_BONE_COUNT)
            b = 0;
        sp += BlendWeights[i] * (Bones[b] * vec4(p, 1.0));
    }
    p = sp;
#endif
    return p;
}

void vs_main()
{
    vec3 p = Place();
    gl_Position = WorldViewProjection * vec4(p, 1.0);
    viewDepth = (WorldView * vec4(p, 1.0)).z;
}

void ps_main()
{
    // Drawn surfaces lie in front of the eye (z > 0): the value is below 0.
    color0 = vec4(-1.0 / max(viewDepth, 1e-6), 0.0, 0.0, 1.0);
}
}

technique techBlack
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_main();
        PixelShader = compile PS_VERSION ps_main();
        ZEnable = true;
        ZWriteEnable = true;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
    }
}
