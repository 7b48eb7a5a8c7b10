#include "show/chain.h"

#include "scenes/dots/fourth_scene.h"
#include "scenes/finale/fifth_scene.h"
#include "scenes/intro/intro.h"
#include "scenes/meshes/third_scene.h"
#include "scenes/tile/tile_scene.h"

namespace {
// Scenes are added here, in the order the show runs them.
constexpr SceneEntry kShowScenes[] = {
    &IntroScene,
    &TileScene,
    &ThirdScene,
    &FourthScene,
    &FifthScene,
};
}  // namespace

std::span<const SceneEntry> ShowScenes() { return kShowScenes; }
