#include "pedigree/family.h"

const uint32_t POW2[32] = {
    1u,         2u,         4u,         8u,          16u,        32u,        64u,       128u,
    256u,       512u,       1024u,      2048u,       4096u,      8192u,      16384u,    32768u,
    65536u,     131072u,    262144u,    524288u,     1048576u,   2097152u,   4194304u,  8388608u,
    16777216u,  33554432u,  67108864u,  134217728u,  268435456u, 536870912u, 1073741824u, 0u};

const double FIVEP10[10] = {5e-1, 5e-2, 5e-3, 5e-4, 5e-5, 5e-6, 5e-7, 5e-8, 5e-9, 5e-10};

int splitindex = 0;

Kinship* (*Family::newkinship)(Family*) = nullptr;
void (*Family::deletekinship)(Kinship*) = nullptr;
