#!/usr/bin/env bash
# Builds the Debian package from the build folder with cpack, lists its contents and dependencies,
# and fails when the program, its desktop entry, metainfo, icon, compressed man page, copyright or
# changelog is missing from it, when the library dependencies were not worked out from the binary,
# when lintian finds errors in it, or when cpack makes a package without dpkg-shlibdeps.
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
doc=usr/share/doc/velarnote
for f in ./usr/bin/velarnote ./usr/share/applications/velarnote.desktop \
         ./usr/share/metainfo/io.velarnote.Velarnote.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/velarnote.svg ./usr/share/man/man1/velarnote.1.gz \
         ./$doc/copyright ./$doc/changelog.Debian.gz; do
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -qxF "$f" || { echo "missing from the package: $f"; status=1; }
done
# Worked out by dpkg-shlibdeps from the binary, not written by hand.
for lib in libqt6widgets6 libmpg123-0 libopenmpt0 libsdl2-2.0-0 libc6; do
  grep -q "\b$lib\b" <<<"$depends" || { echo "Depends lacks $lib"; status=1; }
done
for field in Maintainer Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "the package has no $field"; status=1; }
done
# A Debian revision: not taken for a native package.
version=$(dpkg-deb -f "$deb" Version)
[[ $version =~ ^[0-9.]+-[0-9]+$ ]] || { echo "the version $version has no Debian revision"; status=1; }

dpkg-deb -x "$deb" "$tmp/root"
gzip -t "$tmp/root/usr/share/man/man1/velarnote.1.gz" 2>/dev/null && zcat "$tmp/root/usr/share/man/man1/velarnote.1.gz" | grep -q '^\.TH VELARNOTE' ||
  { echo "the man page is not a gzipped page"; status=1; }
zcat "$tmp/root/$doc/changelog.Debian.gz" 2>/dev/null | head -1 | grep -qF "velarnote ($version)" ||
  { echo "changelog.Debian.gz does not begin with version $version"; status=1; }
# Machine-readable: the format line, and a licence for every file.
copyright="$tmp/root/$doc/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  { echo "the copyright file is not machine-readable"; status=1; }
grep -q '^Files: \*$' "$copyright" && grep -q '^License: GPL-3+$' "$copyright" ||
  { echo "the copyright file does not state the program's licence"; status=1; }

echo "== lintian"
lintian --allow-root --fail-on error --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 || true
cat "$tmp/lintian.log"
if grep -q '^E: ' "$tmp/lintian.log"; then echo "lintian reports errors"; status=1; fi

# Without dpkg-shlibdeps on the PATH cpack must stop, not make a package that names no libraries.
mkdir "$tmp/bin" "$tmp/out"
for f in /usr/bin/* /usr/sbin/*; do
  [ "$(basename "$f")" = dpkg-shlibdeps ] || ln -sf "$f" "$tmp/bin/$(basename "$f")"
done
if PATH="$tmp/bin" cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/nodeps.log" 2>&1 ||
   compgen -G "$tmp/out/velarnote_*.deb" >/dev/null; then
  echo "cpack made a package without dpkg-shlibdeps:"; cat "$tmp/nodeps.log"; status=1
elif ! grep -q "dpkg-dev" "$tmp/nodeps.log"; then
  echo "cpack stopped without naming dpkg-dev:"; cat "$tmp/nodeps.log"; status=1
fi
exit $status
