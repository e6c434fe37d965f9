#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a user's machine would see
# it: lintian finds no error in it and the program is hardened, its control data names the
# libraries the program links (each once), and the program unpacked from it starts and reports
# its version. Also checks the desktop entry and the AppStream metainfo.
# Usage: check-package.sh <build folder> <source folder>
set -euo pipefail
build=$(readlink -f "$1")
source=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

desktop-file-validate "$source/resources/net.scrivlet.Scrivlet.desktop" ||
  fail "the desktop entry does not validate"
appstreamcli validate --no-net "$source/resources/net.scrivlet.Scrivlet.metainfo.xml" ||
  fail "the AppStream metainfo does not validate"

# Packages go to a folder of their own, so two runs never share a file.
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/scrivlet_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no scrivlet_*.deb was made"

info=$(dpkg-deb -I "$deb")
echo "$info"
depends=$(echo "$info" | sed -n 's/^ Depends: //p')
[ -n "$depends" ] || fail "the package has no Depends"
# From dpkg-shlibdeps: the libraries the program is linked with.
for library in libqt6core6 libqt6widgets6 libqt6webenginecore6 libssh-4 libsqlite3-0 \
               libcmark-gfm0 libqt6keychain1 libc6; do
  case "$depends" in
    *"$library"*) ;;
    *) fail "Depends lacks $library: $depends" ;;
  esac
done
# What the program loads without linking.
for package in qt6-qpa-plugins libqt6svg6 libqt6webenginecore6-bin openssh-client; do
  case "$depends" in
    *"$package"*) ;;
    *) fail "Depends lacks $package: $depends" ;;
  esac
done

# Each package once, whatever dpkg-shlibdeps adds to the ones named by hand.
duplicates=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | sort | uniq -d)
[ -z "$duplicates" ] || fail "Depends names $duplicates more than once: $depends"

# What a Debian packager runs first. Informational tags are shown too, for the hardening ones.
if ! lintian --display-info --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
fi
cat "$work/lintian.log"
if grep -q 'hardening-no-' "$work/lintian.log"; then
  fail "the program lacks hardening: $(grep 'hardening-no-' "$work/lintian.log" | tr '\n' ' ')"
fi

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/scrivlet \
            usr/share/applications/net.scrivlet.Scrivlet.desktop \
            usr/share/icons/hicolor/scalable/apps/net.scrivlet.Scrivlet.svg \
            usr/share/metainfo/net.scrivlet.Scrivlet.metainfo.xml \
            usr/share/doc/scrivlet/copyright usr/share/doc/scrivlet/changelog.gz \
            usr/share/man/man1/scrivlet.1.gz; do
  [ -f "$work/root/$file" ] || fail "the package lacks /$file"
done

version=$(QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/scrivlet" --version)
expected=$(sed -n 's/^project(Scrivlet VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ "$version" = "scrivlet $expected" ] || fail "--version printed \"$version\", not \"scrivlet $expected\""
QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/scrivlet" --help | grep -q -- '--version' ||
  fail "--help does not list --version"
echo "check-package: $(basename "$deb") is complete"
