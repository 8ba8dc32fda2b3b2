// Layer: depth, scale and rotation of an item.
#include "layer.h"

Layer::~Layer() = default;
