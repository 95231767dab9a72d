#!/usr/bin/env bash
# Builds the Debian package from the build folder with cpack, lists its contents and dependencies,
# and fails when the program, its desktop entry, metainfo or icon is missing from it, or when the
# library dependencies were not worked out from the binary.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
debs=("$tmp"/velarnote_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "no velarnote_*.deb was made"; cat "$tmp/cpack.log"; exit 1; }
echo "== $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}'
depends=$(dpkg-deb -f "$deb" Depends)
echo "== Depends: $depends"
status=0
for f in ./usr/bin/velarnote ./usr/share/applications/velarnote.desktop \
         ./usr/share/metainfo/io.velarnote.Velarnote.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/velarnote.svg ./usr/share/man/man1/velarnote.1; do
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -qxF "$f" || { echo "missing from the package: $f"; status=1; }
done
# Worked out by dpkg-shlibdeps from the binary, not written by hand.
for lib in libqt6widgets6 libmpg123-0 libopenmpt0 libsdl2-2.0-0 libc6; do
  grep -q "\b$lib\b" <<<"$depends" || { echo "Depends lacks $lib"; status=1; }
done
for field in Maintainer Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "the package has no $field"; status=1; }
done
exit $status
