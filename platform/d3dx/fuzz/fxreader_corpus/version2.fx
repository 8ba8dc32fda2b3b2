/*xml <Technique Name="A" Priority="3"/> */
#define LIT(n) dot(n, LightDir)
#if LIGHT_METHOD == 2 && defined(VS_VERSION)
float3 LightDir : LightDirection < float Scale = 0.5; > = {0, -1, 0};
#else
#error no light
#endif
float4x3 Bones[4] : BoneMatrix;
texture2D Map : Texture < string src = "a.dds"; int MipLevels = 1; >;
sampler2D Diffuse = sampler_state { Texture = <Map>; MinFilter = Linear; AddressU = Clamp; };
sampler2D Scene : register(s0);
vertex_input float3 Pos : POSITION;
vertex_input float2 Uv : TEXCOORD1;
glsl {
varying vec2 uv;
void vs() { gl_Position = vec4(Pos * LIT(Pos), 1.0); uv = Uv; }
void ps() { color0 = texture(Diffuse, uv) + texture(Scene, uv); }
}
technique A < int RTarget = 6; >
{
    pass P0 { VertexShader = compile VS_VERSION vs(); PixelShader = compile PS_VERSION ps();
              ZEnable = false; CullMode = None; AddressU[0] = Clamp; ColorOp[0] = Modulate; Texture[0] = <Map>; }
}
