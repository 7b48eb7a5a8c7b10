// The show's scenes in running order.
#pragma once

#include <span>

#include "show/startup.h"

// Every scene of the show, from the intro to the end credits.
std::span<const SceneEntry> ShowScenes();
