#!/usr/bin/env bash
# Builds the Debian package into a scratch folder and checks what it holds and depends on.
# Usage: check-package.sh BUILD_FOLDER
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null) ||
    fail "cpack failed"
package=$(ls "$scratch"/tessaly_*.deb 2>/dev/null | head -n 1)
[[ -n $package ]] || fail "no package was made"

contents=$(dpkg-deb -c "$package")
for file in ./usr/bin/tessaly ./usr/libexec/tessaly/TessalyWallpaper \
    ./usr/libexec/tessaly/tessaly-picture-decoder \
    ./usr/share/applications/app.tessaly.Tessaly.desktop \
    ./usr/share/metainfo/app.tessaly.Tessaly.metainfo.xml \
    ./usr/share/icons/hicolor/128x128/apps/app.tessaly.Tessaly.png \
    ./usr/share/tessaly/AppIcon.png ./usr/share/doc/tessaly/copyright; do
    grep -qF " $file" <<<"$contents" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$package" Depends)
for library in libcairo2 libcurl libepoxy0 libicu fonts-inter libwpebackend-fdo libavcodec libswresample librsvg2 libheif; do
    grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
recommends=$(dpkg-deb -f "$package" Recommends)
for font in fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji; do
    grep -q "$font" <<<"$recommends" || fail "the package does not recommend $font: $recommends"
done
echo "check-package: $(basename "$package") holds tessaly and its dependencies"
