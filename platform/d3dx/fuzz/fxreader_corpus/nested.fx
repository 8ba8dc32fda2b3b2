#ifndef A
#ifdef B
#else
#endif
#endif
technique{pass{PixelShader <<<
>>>
}}
