// The UI effect of the 2D renderer's built-in driver.
//
// Every UI quad is drawn with it. A vertex carries its colour (fx_color), its
// position in the image as (u, v) in fx_texcoord0, and the image's cell in
// its texture page as fractions of the page: top-left in fx_texcoord1, bottom
// right in fx_texcoord2.
//
// The contract the quads rely on:
// - The page is point-sampled at cell_lt + frac(uv) * (cell_rb - cell_lt), so
//   u and v running 0 .. area/tile repeat the tile across the area, and a
//   fill (a quad on the white cell's inner 8 x 8 texels) samples white only.
// - The result is texel * vertex colour. Blending is what the driver's
//   RenderData sets (source alpha over inverse source alpha); this effect
//   sets no render state of its own.
technique UIRender
{
    pass P0
    {
        PixelShader <<<
void main()
{
    vec2 cell = mix(fx_texcoord1.xy, fx_texcoord2.xy, fract(fx_texcoord0.xy));
    ivec2 size = textureSize(fx_sampler0, 0);
    ivec2 texel = clamp(ivec2(floor(cell * vec2(size))), ivec2(0), size - ivec2(1));
    fx_out = texelFetch(fx_sampler0, texel, 0) * fx_color;
}
        >>>
    }
}
