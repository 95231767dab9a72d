#!/usr/bin/env bash
# Installs the Debian packages that are missing. Usage: install-deps.sh build|test|bench
# (bench adds the reference programs that bench/run measures against; ./test never needs them)
set -euo pipefail
build_pkgs="g++ cmake ninja-build pkgconf dpkg-dev qt6-base-dev qt6-translations-l10n libsdl2-dev libmpg123-dev
 libogg-dev libvorbis-dev libsndfile1-dev libopenmpt-dev libsoxr-dev libpulse-dev libasound2-dev libx11-dev libxcb1-dev libxcb-keysyms1-dev
 fonts-dejavu-core fonts-liberation"
test_pkgs="libgtest-dev pulseaudio pulseaudio-utils xvfb xauth x11-xkb-utils xdotool x11-utils imagemagick xclip espeak-ng sox lame
 twolame ffmpeg vorbis-tools mpg123 python3
 desktop-file-utils appstream lintian groff-base clang libclang-rt-14-dev util-linux dbus-daemon python3-dbus python3-gi"
bench_pkgs="parlatype gstreamer1.0-plugins-ugly dbus-daemon"
want="$build_pkgs"
[ "${1:-build}" = test ] && want="$build_pkgs $test_pkgs"
[ "${1:-build}" = bench ] && want="$build_pkgs $test_pkgs $bench_pkgs"
missing=()
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
