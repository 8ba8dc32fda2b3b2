#pragma once
// Graphics: a window's drawing context: the 2D engine it draws with, its
// current font and its size.
#include "lumo2_api.h"

class Font;
class ixgraphics;

class LUMO2_API Graphics
{
public:
    Graphics() = default;

    ixgraphics* getEng() const { return m_eng; }
    void setFlatrender(ixgraphics* eng) { m_eng = eng; }
    Font* getFontObj() const { return m_font; }
    void setFontObj(Font* font) { m_font = font; }
    void setSize(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }

private:
    Font* m_font = nullptr;
    ixgraphics* m_eng = nullptr;
    int m_width = 0;
    int m_height = 0;
};
