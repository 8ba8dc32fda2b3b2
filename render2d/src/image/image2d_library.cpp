// Compiled into the renderer only: the image table names its files through
// the library's drawing object. The object is looked up at each load, so the
// order in which the library's static objects are made does not matter.
#include "flatrender_entry.h"
#include "flatrender_ok.h"
#include "image2d.h"

namespace
{
ixgraphics* libraryNames()
{
    return flatrender::graphics();
}

struct Bind
{
    Bind() { Image2d::setLibraryNames(&libraryNames); }
} bind;
} // namespace
