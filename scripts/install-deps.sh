#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Quiet and fast when everything is present; apt-get update runs at most once.
# With --fuzz it installs only what `make fuzz` needs besides: clang and its libFuzzer runtime.
set -euo pipefail

BUILD_PACKAGES=(
  g++ cmake ninja-build ccache
  zlib1g-dev liblzo2-dev libprotobuf-dev protobuf-compiler
  libgsoap-dev gsoap libboost-dev libssl-dev libsqlite3-dev
  libattr1-dev libacl1-dev
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  attr acl python3-aiosmtpd
)
FUZZ_PACKAGES=(
  clang libclang-rt-dev
)

wanted=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
if [ "${1:-}" = "--fuzz" ]; then wanted=("${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"); fi

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
