#!/usr/bin/env bash
# Installs every Debian package Orvane needs to build, test and run. Safe to run again.
set -euo pipefail

packages=(
  # build (git lists the sources to check; file is what CPack computes the package's
  # dependencies with)
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev git file
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # window, audio, CD, MIDI
  qt6-base-dev libgl-dev libsdl2-dev libcdio-dev libcdio-paranoia-dev libsndfile1-dev
  libfluidsynth-dev libjack-jackd2-dev timgm6mb-soundfont fluid-soundfont-gm
  fluidr3mono-gm-soundfont fonts-ipafont-gothic
  # fixtures, references and the virtual display
  sox flac lame twolame mpg123 xvfb xauth python3-mido
  # the desktop: the toolkit's Japanese texts, icons, the session bus with a media player client,
  # accessibility, the validators of desktop files, and a clean system to install the package on
  qt6-svg-dev qt6-translations-l10n dbus playerctl at-spi2-core python3-pyatspi
  desktop-file-utils appstream debootstrap
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
