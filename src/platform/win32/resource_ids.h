#pragma once
// Resource ids shared by the resource script and the code.

#define BM_IDI_DESIGN 1
