#include "scenes/chain.h"

#include <array>

namespace {
// Scenes are added here, in the order the show runs them.
constexpr std::array<SceneEntry, 0> kShowScenes = {};
}  // namespace

std::span<const SceneEntry> ShowScenes() { return kShowScenes; }
