/*xml
<effect>
	<technique Name="THW_Instancing" Alpha="false" Priority="0"/>
	<technique Name="TShader_Instancing" Alpha="false" Priority="0"/>
</effect>
*/
// terrain_water.fx: water tiles drawn at many instances. Each tile is a
// flat quad from its corner at the instance position; its colour is the
// vertex colour. Technique 0 ("THW_Instancing") reads the instance
// position from vertex stream 1 (POSITION1); technique 1
// ("TShader_Instancing") from g_vInstance_Position, picked by the slot in
// the position's w. The instance parameters do not turn or scale water.

float4x4 ViewProjection : ViewProjection;
float4 g_vWindDir;
float4 g_vCenter;
float4 g_vInstance_Position[120];
float4 g_vInstance_Parames[120];

vertex_input float4 Pos0 : POSITION0;
vertex_input float4 VertexColor : COLOR0;
vertex_input float3 InstancePos : POSITION1;

glsl {
varying vec4 base;

void Place(vec3 at)
{
    gl_Position = ViewProjection * vec4(at + Pos0.xyz, 1.0);
    base = VertexColor;
}

void vs_hardware()
{
    Place(InstancePos);
}

void vs_shader()
{
    Place(g_vInstance_Position[int(Pos0.w + 0.5)].xyz);
}

void ps_main()
{
    color0 = base;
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
