# Sourced by the benchmark scripts: installs a missing tool, and builds what a
# benchmark runs in the release build of the README's commands (the same
# preset, so nothing they built is built again).

install_tool() {  # COMMAND PACKAGE: installs PACKAGE when COMMAND is missing
  command -v "$1" >/dev/null && return
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "$2"
}

build_release() {  # TARGET...: builds the targets in build/release
  cmake --preset linux >/dev/null
  cmake --build build/release -j "$(nproc)" --target "$@"
}
