#pragma once
// The runtime's 3- and 4-float vectors, as the item slots setPos3d and
// getPos3d take them.

struct lumo_Vector3
{
    float x = 0;
    float y = 0;
    float z = 0;
};

struct lumo_Vector4
{
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
};
