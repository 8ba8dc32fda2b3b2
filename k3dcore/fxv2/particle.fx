/*xml
<effect>
	<technique Name="techParticle" Alpha="true" Priority="7"/>
</effect>
*/
// particle.fx: the particle system's effect. Every particle is one quad
// whose corners the vertex program places and animates from the
// particle's record and its age; the CPU never moves a particle.
//
// Stream 0, one quad (or one per particle when the records are
// replicated): POSITION0 (corner x, corner y, corner angle) and TEXCOORD0
// (the corner's place in one frame cell). Stream 1, the record: POSITION1
// (life, birth, animation row), TEXCOORD1 (start position, start
// rotation), TEXCOORD2 (velocity, angular speed), TEXCOORD3 (acceleration,
// angular acceleration), TEXCOORD4 (start size, size change) and COLOR0.
//
// World is the placement the system chose by its matrix type: identity
// for world coordinates, the model's matrix, or inverse projection x
// inverse view for normalised screen coordinates. The quad faces the
// camera and turns by the particle's rotation: each corner sits at its
// corner angle plus the rotation, at the half diagonal of the size.
//
// Frames: g_vAniCount.x frames in a row (g_vAniCount.y = 1 / frames), the
// frame chosen by the age over the life; the row by the record. Sampler 0
// is the frame texture, sampler 1 the colour over the life (u = age /
// life), sampler 14 the soft-particle depth map (SoftParticleHandle.fx:
// -1 / view depth, 0 where nothing was drawn) when SOFT_PARTICLE is on. A
// particle past its life (or not born yet) is moved outside the clip
// volume, so a short life behind a long one never shows.

float4x4 World : World;
float4x4 View : View;
float4x4 Projection : Projection;
float Time : Time;
float2 RecViewport : RecViewPortSize;
float4 g_vAniCount;

sampler2D FrameMap : register(s0);
sampler2D ColorMap : register(s1);
sampler2D SoftDepth : register(s14);

vertex_input float3 Corner : POSITION0;
vertex_input float2 CornerUv : TEXCOORD0;
vertex_input float3 LifeBirthRow : POSITION1;
vertex_input float4 PosRot : TEXCOORD1;
vertex_input float4 SpeedSpin : TEXCOORD2;
vertex_input float4 AccSpinAcc : TEXCOORD3;
vertex_input float4 SizeChange : TEXCOORD4;
vertex_input float4 ParticleColor : COLOR0;

glsl {
varying vec4 tint;
varying vec2 uv;
varying float lifeAt;
varying float viewDepth;

void vs_main()
{
    float life = LifeBirthRow.x;
    float age = Time - LifeBirthRow.y;
    if (age < 0.0 || age >= life || life <= 0.0)
    {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        tint = vec4(0.0);
        uv = vec2(0.0);
        lifeAt = 0.0;
        viewDepth = 0.0;
        return;
    }
    float t = age / life;
    vec3 p = PosRot.xyz + SpeedSpin.xyz * age + AccSpinAcc.xyz * (0.5 * age * age);
    float turn = PosRot.w + SpeedSpin.w * age + AccSpinAcc.w * (0.5 * age * age);
    vec2 size = SizeChange.xy + SizeChange.zw * t;
    float a = Corner.z + turn;
    vec2 offset = vec2(cos(a), sin(a)) * 0.70710678 * size;
    vec4 eye = View * (World * vec4(p, 1.0));
    eye.xy += offset;
    gl_Position = Projection * eye;
    viewDepth = eye.z;

    float frames = max(g_vAniCount.x, 1.0);
    float frame = min(floor(t * frames), frames - 1.0);
    uv = vec2(CornerUv.x + frame * g_vAniCount.y, CornerUv.y + LifeBirthRow.z);
    tint = ParticleColor;
    lifeAt = t;
}

void ps_main()
{
    vec4 c = texture(FrameMap, uv) * texture(ColorMap, vec2(lifeAt, 0.5)) * tint;
#if SOFT_PARTICLE
    float stored = texture(SoftDepth, gl_FragCoord.xy * RecViewport).r;
    if (stored < 0.0)
    {
        float scene = -1.0 / stored;
        c.a *= clamp((scene - viewDepth) * 2.0, 0.0, 1.0);
    }
#endif
    color0 = c;
}
}

technique techParticle
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_main();
        PixelShader = compile PS_VERSION ps_main();
        CullMode = None;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
    }
}
