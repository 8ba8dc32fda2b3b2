/*xml
<effect>
	<technique Name="THW_Instancing" Alpha="false" Priority="0"/>
	<technique Name="TShader_Instancing" Alpha="false" Priority="0"/>
</effect>
*/
// grass_model.fx: grass parts made from frame meshes, drawn at many
// instances with the texture of stage 0 (the mesh's first material) times
// the vertex colour. Otherwise as grassplot.fx: Technique 0
// ("THW_Instancing") reads each instance from vertex stream 1: its
// position (POSITION1) and its parameter bytes as a colour (COLOR1:
// rotation, param1, phase, scale, each / 255). Technique 1
// ("TShader_Instancing") reads them from the constant arrays of the batch,
// picked by the slot in the position's w: g_vInstance_Position (x, y, z)
// and g_vInstance_Parames (phase, param1, rotation in radians, scale).
//
// The blade is turned about y by the rotation, scaled, and its top swayed
// by the wind: g_vWindDir.xy is the sway along x and z, .z its speed and
// .w the phase spread. g_vCenter.xyz is the eye and .w the distance beyond
// which blades fade out.

float4x4 ViewProjection : ViewProjection;
float Time : Time;
float4 g_vWindDir;
float4 g_vCenter;
float4 g_vInstance_Position[120];
float4 g_vInstance_Parames[120];

texture DiffuseTexture : Texture0;
sampler2D DiffuseMap = sampler_state
{
    Texture = <DiffuseTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
};

vertex_input float4 Pos0 : POSITION0;
vertex_input float4 VertexColor : COLOR0;
vertex_input float2 Uv0 : TEXCOORD0;
vertex_input float3 InstancePos : POSITION1;
vertex_input float4 InstanceBytes : COLOR1;

glsl {
varying vec4 base;
varying vec2 uv;

void Place(vec3 at, float phase, float turn, float scale)
{
    vec3 p = Pos0.xyz * scale;
    float c = cos(turn), s = sin(turn);
    p = vec3(c * p.x - s * p.z, p.y, s * p.x + c * p.z);
    // Only the top of a blade sways.
    float sway = sin(Time * g_vWindDir.z + phase * 6.2831853 * g_vWindDir.w) * step(0.001, Pos0.y);
    p.xz += g_vWindDir.xy * sway;
    vec3 world = at + p;
    gl_Position = ViewProjection * vec4(world, 1.0);
    float fade = g_vCenter.w > 0.0 ? clamp(2.0 - distance(world, g_vCenter.xyz) / g_vCenter.w, 0.0, 1.0) : 1.0;
    base = vec4(VertexColor.rgb, VertexColor.a * fade);
    uv = Uv0;
}

void vs_hardware()
{
    // The colour's channels are (rotation, param1, phase, scale) / 255.
    Place(InstancePos, InstanceBytes.b, InstanceBytes.r * 6.2831853, InstanceBytes.a * 255.0 / 64.0);
}

void vs_shader()
{
    int slot = int(Pos0.w + 0.5);
    vec4 params = g_vInstance_Parames[slot];
    Place(g_vInstance_Position[slot].xyz, params.x, params.z, params.w);
}

void ps_main()
{
    color0 = texture(DiffuseMap, uv) * base;
}
}

technique THW_Instancing
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_hardware();
        PixelShader = compile PS_VERSION ps_main();
        CullMode = None;
    }
}

technique TShader_Instancing
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_shader();
        PixelShader = compile PS_VERSION ps_main();
        CullMode = None;
    }
}
