// The floors of the drawing routines in this program: filling and copying a
// frame's 64,000 bytes.
#include "bench/floors.h"

BENCHMARK(floors::MemsetBytes)->Name("floor_memset")->Arg(floors::kFrameBytes);
BENCHMARK(floors::MemcpyBytes)->Name("floor_memcpy")->Arg(floors::kFrameBytes);
