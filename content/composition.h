// The show's music: an S3M module composed for this show, built in code.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

// The whole module, byte for byte as it is stored in the data file. The same
// bytes on every call and every machine.
std::vector<uint8_t> BuildShowModule();

}  // namespace content
