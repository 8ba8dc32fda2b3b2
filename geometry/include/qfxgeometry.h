#pragma once
// Everything qfxgeometry2 offers.
#include "k3box.h"
#include "k3camera.h"
#include "k3distance.h"
#include "k3frustum.h"
#include "k3intersect.h"
#include "k3intersect2d.h"
#include "k3matrix.h"
#include "k3measure.h"
#include "k3poly.h"
#include "k3quaternion.h"
#include "k3shape.h"
#include "k3vector.h"
