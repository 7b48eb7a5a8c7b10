#include "scenes/chain.h"

#include "scenes/intro/intro.h"

namespace {
// Scenes are added here, in the order the show runs them.
constexpr SceneEntry kShowScenes[] = {
    &IntroScene,
};
}  // namespace

std::span<const SceneEntry> ShowScenes() { return kShowScenes; }
