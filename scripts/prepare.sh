# The set-up both commands share: install the Debian packages that are
# needed (when run as root), then configure and build in build/. Sourced by
# ./run-show (fluxor_for=show: the program, its data file and the module
# player) and ./run-tests (fluxor_for=tests: everything, warnings as errors)
# from the repository root.

fluxor_for="${fluxor_for:-tests}"
fluxor_packages=(g++ make cmake libsdl2-dev libx11-dev libxext-dev libpng-dev)
if [ "$fluxor_for" = tests ]; then
  fluxor_packages+=(libgtest-dev libgmock-dev libbenchmark-dev ffmpeg xvfb xauth openmpt123 sox libopenmpt-dev
                    libxmp-dev)
fi

fluxor_build() {
  if [ "$fluxor_for" = tests ]; then
    cmake -S . -B build -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLUXOR_TESTS=ON -DFLUXOR_BENCH=ON \
      -DFLUXOR_WERROR=ON
    cmake --build build -j"$(nproc)"
    return
  fi
  # Only what the show needs; a build/ that ./run-tests made is kept as it is.
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLUXOR_TESTS=OFF -DFLUXOR_BENCH=OFF
  fi
  cmake --build build -j"$(nproc)" --target fluxor fluxor_data fluxor-modplay
}

source scripts/packages.sh
fluxor_install_missing "${fluxor_packages[@]}"
fluxor_build
