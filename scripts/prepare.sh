# The set-up both commands share: install the Debian packages the build and
# the tests need (when run as root), then configure and build in build/.
# Sourced by ./run-show and ./run-tests from the repository root.

fluxor_packages=(g++ make cmake libsdl2-dev libx11-dev libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
                 ffmpeg xvfb xauth openmpt123 sox libopenmpt-dev libxmp-dev)

fluxor_install_missing() {
  local missing=() package
  for package in "${fluxor_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them as root with:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update </dev/null
  apt-get install -y "${missing[@]}" </dev/null
}

fluxor_build() {
  cmake -S . -B build -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j"$(nproc)"
}

fluxor_install_missing
fluxor_build
