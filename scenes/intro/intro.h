// The show's first scene: the first picture wiped in and out, then the title
// picture magnified four times with the waving dot flag, the colour fade-in
// and the falling letters, the bounce, the hold until the music's eighth order
// position, and the shrink into nothing.
#pragma once

// Runs the intro from the first picture to the black screen it hands over
// on, with the tick timer stopped.
void IntroScene();

class LoadedCells;
// Adds this file's own cells (the intro's working state) to a layer's list.
void KeepIntroCells(LoadedCells& cells);
