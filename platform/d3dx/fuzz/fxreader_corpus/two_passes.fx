#ifdef PS_VERSION
#define BLEND InvSrcAlpha
#else
#define BLEND One
#endif
technique Main
{
    pass First
    {
        AlphaBlendEnable = TRUE;
        SrcBlend = SrcAlpha;
        DestBlend = BLEND;
        FogStart = 0.25;
        AlphaRef = 0x80;
        PixelShader <<<
void main() { fx_out = fx_color; }
        >>>
    }
    pass Second
    {
        VertexShader <<<
void main() {}
        >>>
        PixelShader <<<
void main() {}
        >>>
    }
}
