#!/usr/bin/env bash
# Installs what building and testing need: the native toolchain, the MinGW-w64
# cross compiler with Wine for the Windows build, clang-16 for the fuzzers, and clang-format
# for the format check.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  cmake g++ make googletest libgtest-dev python3 clang-format
  libstb-dev zlib1g-dev libz-mingw-w64-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine wine64
  clang-16 libclang-rt-16-dev
)

# One dpkg query for all: the common case, everything installed, then costs a few milliseconds
# and starts nothing else (no apt, no network).
installed=" $(dpkg-query -W -f='${Package}=${db:Status-Status} ' "${packages[@]}" 2>/dev/null) " || true
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *" $p=installed "* ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "setup: everything is installed"
else
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
