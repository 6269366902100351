#!/usr/bin/env bash
# Installs with apt-get only the build and test packages that are missing.
# Quiet when everything is already there.
set -euo pipefail

packages=(g++ cmake ninja-build qt6-base-dev fonts-dejavu-core libgtest-dev libbenchmark-dev sox desktop-file-utils
  clang libclang-rt-14-dev lld libpugixml-dev libxml2-utils nlohmann-json3-dev chromium poppler-utils dosfstools mtools clang-format)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
