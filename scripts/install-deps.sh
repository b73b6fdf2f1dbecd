#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Quiet and fast when everything is present; apt-get update runs at most once.
# It needs only what every Debian 12 system has (bash, dpkg, apt), and runs as root or, for
# another user, through sudo.
#   --fuzz  installs what `make fuzz` needs instead: the build's packages, clang and its
#           libFuzzer runtime;
#   --list  prints the packages it installs for the build and the tests, one a line, and
#           installs nothing (scripts/check-deps, run by `make test`, reads it).
set -euo pipefail

BUILD_PACKAGES=(
  make g++ cmake ninja-build pkgconf ccache lld
  zlib1g-dev libdeflate-dev liblzo2-dev libprotobuf-dev protobuf-compiler
  libgsoap-dev gsoap libboost-dev libssl-dev libsqlite3-dev
  libacl1-dev
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libtirpc-dev
  attr acl python3 python3-aiosmtpd
  netbase
  bindfs ntfs-3g strace
  fusefat dosfstools
)
FUZZ_PACKAGES=(
  clang libclang-rt-dev
)

wanted=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
case "${1:-}" in
  --fuzz) wanted=("${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}") ;;
  --list)
    printf '%s\n' "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    exit 0
    ;;
  "") ;;
  *)
    echo "usage: $0 [--fuzz | --list]" >&2
    exit 2
    ;;
esac

# One dpkg-query for every name: it prints the packages it knows (an unknown name only earns
# a line on standard error and a non-zero status, so neither is taken as an answer).
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these packages are missing: ${missing[*]}" >&2
    echo "install-deps: run this once as root (sudo is not installed)" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
# env passes the setting through sudo, which resets the environment. The lock timeout waits
# for another apt or dpkg run to finish instead of failing.
apt=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
