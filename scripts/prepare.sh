# The set-up both commands share: install the Debian packages the build and
# the tests need (when run as root), then configure and build in build/.
# Sourced by ./run-show and ./run-tests from the repository root.

fluxor_packages=(g++ make cmake libsdl2-dev libx11-dev libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
                 ffmpeg xvfb xauth openmpt123 sox libopenmpt-dev libxmp-dev)

fluxor_build() {
  cmake -S . -B build -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j"$(nproc)"
}

source scripts/packages.sh
fluxor_install_missing "${fluxor_packages[@]}"
fluxor_build
