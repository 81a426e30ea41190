#!/usr/bin/env bash
# The release as users get it: builds the Debian packages vardelo and vardelo-codecs (a Release
# build with the codec modules, in build-deb-check/; -O1 keeps that build quick, what is checked
# here is the layout and the loading, not the code's speed), unpacks them into a scratch root as
# apt would lay them out, and runs the installed vardelo-batch from there:
#   - with vardelo alone, JPEG, PNG and TIFF convert, and an AVI, a JP2, a WebP, a JPEG XL and
#     a WMF fail with the reason that names the missing module and its package; --formats says
#     they are missing;
#   - with both, everything converts, and each module's library is loaded only by the files
#     that need it;
#   - vardelo holds the desktop entry and the file managers' entries where they are read;
#   - the packages' fields: vardelo recommends vardelo-codecs, which depends on vardelo, on the
#     libraries dpkg-shlibdeps found and on the fonts libwmf draws text with.
# Prints one line per check; exits 1 when one fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VARDELO_PACKAGE_BUILD:-build-deb-check}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELO_TESTS=OFF \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" >/dev/null
log=$(cd "$build" && pwd)/package-test.log
cmake --build "$build" -j "$(nproc)" >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >>"$log" 2>&1) || { tail -n 40 "$log" >&2; exit 1; }
main_deb=$(ls "$build"/vardelo_*.deb)
codecs_deb=$(ls "$build"/vardelo-codecs_*.deb)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() { # check NAME COMMAND...: runs the command, says whether it held
    if "${@:2}"; then
        echo "package: $1: ok"
    else
        echo "package: $1: FAILED" >&2
        failed=1
    fi
}
has() { grep -qF -- "$2" <<<"$1"; }

# Inputs made by other tools.
in=$work/in
mkdir -p "$in"
cp share/samples/meadow.jpg "$in/photo.jpg"
convert "$in/photo.jpg" -resize 64x "$in/photo.png"
convert "$in/photo.jpg" -resize 64x -compress lzw "$in/photo.tif"
cp fuzz/seeds/avi/mjpeg.avi "$in/clip.avi"
cp fuzz/seeds/j2k/opj_rgb.jp2 "$in/picture.jp2"
cp fuzz/seeds/webp/cwebp_lossy.webp "$in/picture.webp"
cp fuzz/seeds/jxl/cjxl_lossy.jxl "$in/still.jxl"
cp fuzz/seeds/heic/heif_enc_lossy.heic "$in/phone.heic"
cp fuzz/seeds/avif/heif_enc_lossy.avif "$in/web.avif"
cp fuzz/seeds/wmf/placeable.wmf "$in/drawing.wmf"

root=$work/root
batch=$root/usr/bin/vardelo-batch
run() { # run OUTDIR FILE...: the installed vardelo-batch writing PNG (every source is read,
    # also those without a writer), its stdout and stderr as one text
    rm -rf "$1" && mkdir -p "$1"
    "$batch" -o "$1" -W 32 --to png --if-exists overwrite --quiet "${@:2}" 2>&1 || true
}

# --- vardelo alone
dpkg-deb -x "$main_deb" "$root"
check "built-in formats convert without the codecs" bash -c \
    'mkdir -p "$2" && "$1" -o "$2" -W 32 --quiet "${@:3}" &&
     test -s "$2/photo.jpg" -a -s "$2/photo.png" -a -s "$2/photo.tif"' \
    _ "$batch" "$work/o1" "$in"/photo.{jpg,png,tif}
out=$(run "$work/o1" "$in"/clip.avi "$in"/picture.jp2 "$in"/picture.webp "$in"/still.jxl \
    "$in"/phone.heic "$in"/web.avif "$in"/drawing.wmf)
check "an AVI names the missing media module" has "$out" \
    "clip.avi: failed: reading AVI files needs the Vardelo media module (package vardelo-codecs)"
check "a JP2 names the missing JPEG 2000 module" has "$out" \
    "picture.jp2: failed: reading JP2 files needs the Vardelo JPEG 2000 module (package vardelo-codecs)"
check "a WebP names the missing WebP module" has "$out" \
    "picture.webp: failed: reading WEBP files needs the Vardelo WebP module (package vardelo-codecs)"
check "a JPEG XL names the missing JPEG XL module" has "$out" \
    "still.jxl: failed: reading JXL files needs the Vardelo JPEG XL module (package vardelo-codecs)"
check "a HEIC names the missing HEIF module" has "$out" \
    "phone.heic: failed: reading HEIC files needs the Vardelo HEIF and AVIF module (package vardelo-codecs)"
check "an AVIF names the missing HEIF module" has "$out" \
    "web.avif: failed: reading AVIF files needs the Vardelo HEIF and AVIF module (package vardelo-codecs)"
check "a WMF names the missing metafile module" has "$out" \
    "drawing.wmf: failed: reading WMF files needs the Vardelo metafile module (package vardelo-codecs)"
check "nothing is written for them" test -z "$(ls "$work/o1")"
for entry in applications/com.example.vardelo.desktop kio/servicemenus/vardelo-resize.desktop \
    kservices5/ServiceMenus/vardelo-resize.desktop nemo/actions/vardelo.nemo_action \
    vardelo/file-manager/nautilus-resize-with-vardelo; do
    check "vardelo holds share/$entry" test -f "$root/usr/share/$entry"
done
check "the file manager entries in the package hold" \
    bash -c 'tests/app/gui/file_manager_entries_test.sh "$1/usr" . >/dev/null' _ "$root"
formats=$("$batch" --formats)
check "--formats says the modules are missing" has "$formats" "media module: missing (vardelo-codecs)"

# --- with the codecs
dpkg-deb -x "$codecs_deb" "$root"
out=$(run "$work/o2" "$in"/clip.avi "$in"/picture.jp2 "$in"/still.jxl "$in"/phone.heic "$in"/web.avif \
    "$in"/drawing.wmf)
check "every format converts with the codecs" \
    test -s "$work/o2/clip.png" -a -s "$work/o2/picture.png" -a -s "$work/o2/still.png" -a \
        -s "$work/o2/phone.png" -a -s "$work/o2/web.png" -a -s "$work/o2/drawing.png"
check "a WebP converts with the codecs" bash -c \
    'mkdir -p "$2" && "$1" -o "$2" -W 8 --quiet "$3" && identify -format %m%w "$2/picture.webp" | grep -qx WEBP8' \
    _ "$batch" "$work/o5" "$in/picture.webp"
check "HEIC and AVIF are written with the codecs" bash -c \
    'mkdir -p "$2" && "$1" -o "$2" -W 8 --quiet "$3" "$4" &&
     identify -format "%w " "$2/phone.heic" "$2/web.avif" | grep -qx "8 8 " &&
     avifdec --info "$2/web.avif" | grep -q "Resolution *: 8x5"' \
    _ "$batch" "$work/o6" "$in/phone.heic" "$in/web.avif"
check "a JP2 is written with the codecs" bash -c \
    'mkdir -p "$2" && "$1" -o "$2" -W 32 --quiet "$3" && opj_dump -i "$2/picture.jp2" 2>/dev/null | grep -q "x1=32"' \
    _ "$batch" "$work/o4" "$in/picture.jp2"
formats=$("$batch" --formats)
check "--formats finds every module" \
    bash -c '! grep -q "missing" <<<"$1" && grep -q "media module" <<<"$1"' _ "$formats"

# The libraries a run loads, as the dynamic loader reports them.
loaded() {
    LD_DEBUG=files "$batch" -o "$work/o3" -W 32 --to png --if-exists overwrite "$@" 2>&1 >/dev/null |
        grep -o 'file=[^ ]*' | sort -u || true
}
mkdir -p "$work/o3"
jpeg_libs=$(loaded "$in/photo.jpg")
# Little CMS is the program's own colour management (every format's profiles), not a codec's.
check "a JPEG loads neither FFmpeg, OpenJPEG, libwebp, libjxl nor libheif" \
    bash -c '! grep -qE "libavcodec|libopenjp2|libwebp|libjxl|libheif|vardelo-(media|jpeg2000|webp|jxl|heif)" <<<"$1"' \
    _ "$jpeg_libs"
check "an AVI loads the media module and FFmpeg" \
    bash -c 'grep -q vardelo-media.so <<<"$1" && grep -q libavcodec <<<"$1"' _ "$(loaded "$in/clip.avi")"
check "a JP2 loads the JPEG 2000 module and OpenJPEG" \
    bash -c 'grep -q vardelo-jpeg2000.so <<<"$1" && grep -q libopenjp2 <<<"$1"' _ "$(loaded "$in/picture.jp2")"
check "a WebP loads the WebP module and libwebp" \
    bash -c 'grep -q vardelo-webp.so <<<"$1" && grep -q libwebp <<<"$1"' _ "$(loaded "$in/picture.webp")"
check "a JPEG XL loads the JPEG XL module and libjxl" \
    bash -c 'grep -q vardelo-jxl.so <<<"$1" && grep -q libjxl <<<"$1"' _ "$(loaded "$in/still.jxl")"
check "a HEIC loads the HEIF module and libheif" \
    bash -c 'grep -q vardelo-heif.so <<<"$1" && grep -q libheif <<<"$1"' _ "$(loaded "$in/phone.heic")"

# --- the packages' fields
main_fields=$(dpkg-deb -f "$main_deb" Depends Recommends)
codecs_depends=$(dpkg-deb -f "$codecs_deb" Depends)
check "vardelo recommends vardelo-codecs" has "$main_fields" "vardelo-codecs"
check "vardelo does not depend on FFmpeg, OpenJPEG, libwebp, libjxl or libheif" \
    bash -c '! grep -qE "libav|libopenjp2|libwebp|libjxl|libheif|librsvg|libwmf" <<<"$1"' _ "$main_fields"
for dependency in "vardelo (=" libavcodec libopenjp2 libwebp libjxl libheif librsvg libwmf \
    fonts-urw-base35; do
    check "vardelo-codecs depends on $dependency" has "$codecs_depends" "$dependency"
done

exit $failed
