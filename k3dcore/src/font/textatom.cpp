// The text atoms of the render pipe: a copy of the text with the renderer,
// the font and the effect it was queued with, drawn in the alpha pass.
// Their memory is their class's block pool, one pool per character type.
#include "k3ddevice.h"
#include "k3dfontrender.h"

namespace k3d
{
template <class T> _FixedSizePool K3_TextAtomT<T>::s_Pool;

template <class T> void* K3_TextAtomT<T>::operator new(size_t size) noexcept
{
    return _FixedSizePoolAlloc(&s_Pool, size);
}

template <class T> void K3_TextAtomT<T>::operator delete(void* block) noexcept
{
    _FixedSizePoolFree(&s_Pool, block);
}

template <class T>
K3_TextAtomT<T>::K3_TextAtomT(Render* render, Font* font)
    : m_nEffect(render ? render->m_nEffect : 0), m_nTechnique(render ? render->m_nTechnique : 0)
{
    m_dwKey = kKey;
    m_pFont = font;
    m_pRender = render;
    m_Matrix = K3Matrix4::IDENTITY;
}

template <class T> K3_TextAtomT<T>::~K3_TextAtomT() = default;

template <class T> int K3_TextAtomT<T>::QueryInterface(uint64_t, void** out)
{
    if (out)
        *out = nullptr;
    return 0;
}

template <class T> void K3_TextAtomT<T>::DrawEx(_Device* device, _RenderPipe*, DWORD, DWORD)
{
    DrawAtom(device);
}

template <class T> void K3_TextAtomT<T>::Draw(_Device* device, _RenderPipe*)
{
    DrawAtom(device);
}

template <class T> void K3_TextAtomT<T>::DrawAtom(_Device* device)
{
    if (!m_pRender)
        return;
    // The font and effect of the moment the text was queued; the renderer
    // keeps them afterwards.
    m_pRender->set_Font(m_pFont);
    m_pRender->m_nEffect = m_nEffect;
    m_pRender->m_nTechnique = m_nTechnique;
    if (m_bScreen)
    {
        m_pRender->RenderTextScaled(m_Matrix._41, m_Matrix._42, m_Matrix._43, m_Matrix._11, m_Matrix._22,
                                    m_dwColour, m_strText, m_strText.GetLength(), m_dwFlags);
        return;
    }
    if (!device)
        device = m_pRender->GetDevice();
    if (device)
        device->set_WorldMatrix(m_Matrix);
    m_pRender->Render3DText(m_dwColour, m_strText, m_strText.GetLength(), m_dwFlags);
}

template class K3_TextAtomT<char>;
template class K3_TextAtomT<char16_t>;
} // namespace k3d
