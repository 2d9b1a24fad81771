#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package as a packager does and tries it: a Release build
# with BUILD_TESTING=OFF and GoogleTest and Google Benchmark out of reach,
# `cpack -G DEB`, the package's contents and lintian, then the package
# unpacked into a scratch root (dpkg -x) and its tools run from there.
#
# Usage: tests/packaging/package_test.sh SOURCE_DIR BUILD_DIR VERSION
# Exit status: 0 all well, 1 a check failed (each said on one line).
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: package_test.sh SOURCE_DIR BUILD_DIR VERSION" >&2
  exit 2
fi
src=$1
build=$2
version=$3
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
step() { echo "== $1"; }

# The flags Debian builds its packages with, all hardening on; CMake reads
# CXXFLAGS but not CPPFLAGS, so the preprocessor's (_FORTIFY_SOURCE) go there.
if command -v dpkg-buildflags >/dev/null 2>&1; then
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  export CXXFLAGS="${CPPFLAGS:-} ${CXXFLAGS:-}" CFLAGS="${CPPFLAGS:-} ${CFLAGS:-}"
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

step "configure with BUILD_TESTING=OFF, without GoogleTest and Google Benchmark"
if ! cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  "${launcher[@]}" >"$build.configure.log" 2>&1; then
  cat "$build.configure.log"
  fail "the BUILD_TESTING=OFF configure failed"
  exit 1
fi
for option in VORKA_BUILD_TESTS VORKA_BUILD_BENCH; do
  grep -q "^$option:BOOL=OFF" "$build/CMakeCache.txt" || fail "$option did not follow BUILD_TESTING"
done

# A few jobs only: the other tests run beside this one, some of them in real time.
step "build"
if ! cmake --build "$build" -j "${VORKA_PACKAGE_JOBS:-4}" >"$build.build.log" 2>&1; then
  tail -n 40 "$build.build.log"
  fail "the build failed"
  exit 1
fi

step "cpack -G DEB"
rm -f "$build"/vorka_*.deb
if ! (cd "$build" && cpack -G DEB >"$build.cpack.log" 2>&1); then
  cat "$build.cpack.log"
  fail "cpack failed"
  exit 1
fi
deb=$(ls "$build"/vorka_"$version"_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  fail "no vorka_${version}_*.deb was made"
  exit 1
fi
echo "$deb"

step "the package's fields and files"
for field in Package Version Maintainer Description Depends Section; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the control field $field is empty"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends does not name Qt's widgets"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || fail "the long description is missing"
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./||')
for f in usr/bin/vorka usr/bin/vorka-decode usr/bin/vorka-encode usr/bin/vorka-channel \
  usr/share/doc/vorka/copyright usr/share/doc/vorka/changelog.gz \
  usr/share/man/man1/vorka.1.gz usr/share/man/man1/vorka-decode.1.gz \
  usr/share/man/man1/vorka-encode.1.gz usr/share/man/man1/vorka-channel.1.gz \
  usr/share/bash-completion/completions/vorka-decode \
  usr/share/applications/vorka.desktop usr/share/icons/hicolor/scalable/apps/vorka.svg \
  usr/share/icons/hicolor/48x48/apps/vorka.png usr/share/icons/hicolor/256x256/apps/vorka.png \
  usr/share/vorka/alphabet.txt usr/share/vorka/help/index.html; do
  grep -qx "$f" <<<"$listing" || fail "the package lacks $f"
done
grep -qE '^usr/share/metainfo/.+\.metainfo\.xml$' <<<"$listing" || fail "the package lacks the metainfo"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root/fs"
for b in vorka vorka-decode vorka-encode vorka-channel; do
  if readelf -S "$root/fs/usr/bin/$b" | grep -qE '\.symtab|\.debug_'; then
    fail "usr/bin/$b is not stripped"
  fi
done

step "lintian"
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" || fail "lintian found errors"
else
  fail "lintian is not installed (scripts/deps.sh installs it)"
fi

step "metainfo and desktop entry as installed"
appstreamcli validate --no-net "$root"/fs/usr/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli validate failed"
grep -q "<release version=\"$version\"" "$root"/fs/usr/share/metainfo/*.metainfo.xml ||
  fail "the metainfo has no release $version"
desktop-file-validate "$root/fs/usr/share/applications/vorka.desktop" ||
  fail "desktop-file-validate failed"
grep -qx 'Icon=vorka' "$root/fs/usr/share/applications/vorka.desktop" ||
  fail "the desktop entry does not use Vorka's icon"

step "run from the scratch root"
mkdir -p "$root/home"
run() { env -i PATH=/usr/bin:/bin HOME="$root/home" "$@"; }
for b in vorka-decode vorka-encode vorka-channel vorka; do
  out=$(run "$root/fs/usr/bin/$b" --version 2>&1)
  [ "$out" = "$b $version" ] || fail "$b --version said '$out'"
done
# The alphabet is found in the unpacked share/vorka (exit status 3 if not).
out=$(run "$root/fs/usr/bin/vorka-decode" --mode qpsk --freq 1500 "$src/tests/data/qpsk-noisy.wav")
status=$?
[ "$status" -eq 0 ] || fail "the installed vorka-decode exited $status"
grep -q "CQ de Vorka QPSK test: 0123456789 quick brown fox" <<<"$out" ||
  fail "the installed vorka-decode did not decode the test recording: '$out'"
out=$(run "$root/fs/usr/bin/vorka-encode" -o - "de VORKA" |
  run "$root/fs/usr/bin/vorka-decode" --rate 11025 -)
grep -q "de VORKA" <<<"$out" || fail "encode | decode from the scratch root gave '$out'"
[ -z "$(ls -A "$root/home")" ] || fail "the tools wrote into HOME: $(ls -A "$root/home")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the package builds, passes lintian and runs from a scratch root"
