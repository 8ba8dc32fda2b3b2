#pragma once
// The process-wide table of decoded images by image id. It holds the first
// reference of every image it loads and never drops one.
#include <vector>

#include "imagesect.h"

class ixgraphics;

class Image2d
{
public:
    // Tests make tables of their own; the renderer uses GetInstance.
    Image2d() = default;
    static Image2d* GetInstance();

    // The image of the id, loaded from the file the drawing object names for
    // it on the first request. Null when it cannot be loaded; nothing is
    // cached then, so the next request tries again. width and height receive
    // the size when both are given.
    ImageSect* Load(int id, int* width, int* height);

    // The drawing object whose getImageName names the files. A table without
    // one asks the library's own drawing object (setLibraryNames); without
    // either nothing loads.
    void setNameSource(ixgraphics* names) { m_names = names; }
    // The drawing object that names the files now (its own, else the
    // library's); null without either.
    ixgraphics* nameSource() const;
    // How the library reaches its drawing object; called while it loads.
    static void setLibraryNames(ixgraphics* (*names)());

    // What the table holds now (for tests and statistics).
    const std::vector<ImageSect*>& slots() const { return m_slots; }

private:
    std::vector<ImageSect*> m_slots;
    ixgraphics* m_names = nullptr;
};
