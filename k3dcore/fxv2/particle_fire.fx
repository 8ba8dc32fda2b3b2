/*xml
<effect>
	<technique Name="techParticleFire" Alpha="true" Priority="7"/>
</effect>
*/
// particle_fire.fx: the particle fire's quads. The processor moves the
// particles; the vertex program only places, sizes and colours each quad.
//
// Stream 0, the template quad (one, or one per particle when the records
// are replicated): POSITION0 (corner: x ±size across, y 0 or 2·size up),
// NORMAL0 (0, 0, -1, not read), COLOR0 (white), TEXCOORD0 (the corner's
// place in one animation cell: u 0 or 1/XCount, v 1/YCount or 0). Stream
// 1, the particle: COLOR1 (its bytes b0..b3 as a packed colour, so b0 is
// blue, b1 green, b2 red and b3 alpha) and TEXCOORD1 (position, life
// fraction: 1 at birth, 0 at death).
//
// World is the camera's inverse view with the fire's place as translation:
// the quads face the camera. A flat fire lies in that camera-facing plane;
// the 3D variant (BOOL_TWEEN) keeps the particle's position in world axes
// and only turns the quad toward the camera.
//
// b0 (128..255) is the particle's brightness, b2 mirrors its quad, b3 is
// its animation row; g_vAniCount = (XCount, YCount) cells, the frame in the
// row chosen by the part of the life burnt. A quad shrinks and turns from
// yellow to red as it burns out, fades in just after its birth and out
// toward its death, and is shaped by a soft round falloff, so that a fire
// without a texture still looks like one. Additive blending.

float4x4 World : World;
float4x4 View : View;
float4x4 Projection : Projection;
float4 g_vAniCount;

sampler2D FlameMap : register(s0);

vertex_input float3 Corner : POSITION0;
vertex_input float3 CornerNormal : NORMAL0;
vertex_input float4 CornerColor : COLOR0;
vertex_input float2 CornerUv : TEXCOORD0;
vertex_input float4 ParticleBytes : COLOR1;
vertex_input float4 PlaceLife : TEXCOORD1;

glsl {
varying vec2 uv;
varying vec2 local;
varying vec4 tint;

void vs_main()
{
    float life = clamp(PlaceLife.w, 0.0, 1.0);
    vec3 corner = Corner * (0.3 + 0.7 * sqrt(life));
#if BOOL_TWEEN
    vec4 p = World * vec4(corner, 1.0);
    p.xyz += PlaceLife.xyz;
#else
    vec4 p = World * vec4(corner + PlaceLife.xyz, 1.0);
#endif
    gl_Position = Projection * (View * p);

    float columns = max(g_vAniCount.x, 1.0);
    float rows = max(g_vAniCount.y, 1.0);
    // The corner within its cell: 0 or 1 across, 0 (top) or 1 down.
    local = vec2(CornerUv.x * columns, CornerUv.y * rows);
    float across = ParticleBytes.x * 255.0 > 0.5 ? 1.0 - local.x : local.x;
    float frame = min(floor((1.0 - life) * columns), columns - 1.0);
    float row = floor(ParticleBytes.w * 255.0 + 0.5);
    uv = vec2((across + frame) / columns, (local.y + row) / rows);

    vec3 young = vec3(1.0, 0.85, 0.35);
    vec3 old = vec3(0.9, 0.18, 0.03);
    // Many quads overlap in the core: each adds only a little light.
    float alpha = 0.3 * ParticleBytes.z * life * clamp((1.0 - life) * 12.0, 0.0, 1.0);
    tint = vec4(mix(old, young, life), alpha) * CornerColor;
}

void ps_main()
{
    // A soft tongue, narrower than the quad and heaviest low down.
    vec2 d = (local - vec2(0.5, 0.65)) * vec2(2.2, 1.5);
    float shape = clamp(1.0 - length(d), 0.0, 1.0);
    shape *= shape;
    vec4 c = texture(FlameMap, uv) * tint;
    c.a *= shape;
    color0 = c;
}
}

technique techParticleFire
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_main();
        PixelShader = compile PS_VERSION ps_main();
        CullMode = None;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
    }
}
