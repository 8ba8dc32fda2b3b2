struct Light { float4 Diffuse : Diffuse; float3 Direction : Direction; bool Enable : Enable; float W[2]; };
Light Lights[4] : DirectLights;
Light Sun : Light0;
float4x3 Bones[CURRENT_BONE_COUNT] : BoneMatrix;
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = vec4(Bones[0] * vec4(Pos, 1.0), 1.0) + Lights[1].Diffuse; }
void ps() { color0 = Sun.Enable ? Sun.Diffuse : vec4(Sun.Direction, Sun.W[1]); }
}
technique T { pass { VertexShader = compile VS_VERSION vs(); PixelShader = compile PS_VERSION ps(); } }
