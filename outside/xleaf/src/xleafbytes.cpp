// The bytes of one loaded file.
#include "xleafbytes.h"

#include "ixmalloc.h"

void xleafBytes::reset()
{
    if (m_shared)
        ixmalloc::getInstance()->free(m_data, __FILE__, __LINE__, "xleafBytes::reset");
    else
        delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    m_shared = false;
}
