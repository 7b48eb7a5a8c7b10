/*
 * Plays the four segments in order; each call blocks until its segment ends.
 */
#include "scenes/finale/fifth_scene.h"

#include "scenes/finale/end_credits.h"
#include "scenes/finale/gouraud_cube.h"
#include "scenes/finale/town_flight.h"
#include "scenes/finale/tunnel.h"

void FifthScene() {
  TownFlight();
  GouraudCube();
  GouraudTunnel();
  EndCredits();
}
