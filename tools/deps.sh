#!/usr/bin/env bash
# Installs every Debian package Vardelo builds, tests or benchmarks with.
# Idempotent: when all packages are present it changes nothing and needs no network.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang lld
    qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins qt6-translations-l10n libgl-dev
    libjpeg62-turbo-dev libpng-dev zlib1g-dev libopenjp2-7-dev libwebp-dev libjxl-dev
    libheif-dev liblcms2-dev
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libcairo2-dev
    libwmf-dev libemf2svg-dev librsvg2-dev
    # the Type 1 fonts libwmf measures text with
    fonts-urw-base35
    libgtest-dev libgmock-dev libbenchmark-dev
    # independent tools the tests check our files against (libvips-tools: vipsthumbnail)
    libjpeg-turbo-progs imagemagick libvips-tools libtiff-tools netpbm pngcheck
    libimage-exiftool-perl icoutils ffmpeg libopenjp2-tools webp libjxl-tools
    libheif-examples libavif-bin
    # ICC profiles the colour tests embed
    colord-data icc-profiles-free liblcms2-utils
    # ImageMagick's WMF reader (through libwmf)
    libmagickcore-6.q16-6-extra
    # a virtual display for screenshots of the window
    xvfb xauth
    # a font with Chinese glyphs: without one the Chinese texts show as empty boxes
    fonts-wqy-microhei
    # decimal-comma locales (de_DE, fr_FR) for the tests of numbers written as text
    locales-all
    # checks of the desktop entry and the AppStream metainfo; drawing the icon's PNG sizes
    appstream desktop-file-utils librsvg2-bin
    # the README's recipe for a collection spread over several machines
    parallel jq
)

missing=()
for p in "${packages[@]}"; do
    [[ $p == \#* ]] && continue
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
