#!/usr/bin/env bash
# Draws the two splash bitmaps (share/splash-en.bmp, share/splash-gb.bmp): a rounded card
# with a stack of photo frames on it, surrounded by grey 128, which the splash window
# turns see-through. The card's outline is drawn without antialiasing so that no pixel
# between the card and the grey is a blend of the two; the result is an 8-bit palette BMP.
set -euo pipefail
cd "$(dirname "$0")/.."

latin=DejaVu-Sans-Bold
latin_regular=DejaVu-Sans
cjk=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf

card() { # $1 output, $2 text font, $3 subtitle, $4 footer
    convert -size 420x300 xc:none \
        \( -size 400x280 gradient:'#1d4f7a-#0b2238' \) -geometry +10+10 -composite \
        \( -size 420x300 xc:black +antialias -fill white \
           -draw 'roundrectangle 10,10 409,289 28,28' \) \
        -alpha off -compose CopyOpacity -composite -compose Over \
        -stroke '#f2e6c9' -strokewidth 4 -fill '#3d7fb0' \
        -draw 'translate 84,124 rotate -12 rectangle -52,-38 52,38' \
        -fill '#e8a33d' -draw 'rectangle 44,70 150,148' \
        -stroke none -fill '#fff3d6' -draw 'polygon 52,140 84,104 104,126 118,112 142,140' \
        -fill '#ffe27a' -draw 'circle 126,88 126,96' \
        -fill white -font "$latin" -pointsize 46 -annotate +176+122 'Vardelo' \
        -fill '#f2c46b' -font "$2" -pointsize 18 -annotate +178+156 "$3" \
        -fill '#9fc3e0' -font "$2" -pointsize 13 -annotate +40+258 "$4" \
        -background 'rgb(128,128,128)' -alpha remove -alpha off \
        -dither None -colors 48 \
        -fill 'rgb(128,128,128)' -opaque 'rgb(128,128,128)' \
        -type Palette BMP3:"$1"
}

card share/splash-en.bmp "$latin_regular" 'Batch photo resizer' 'Resize and re-encode whole folders of pictures'
card share/splash-gb.bmp "$cjk" '批量图片缩放工具' '整个文件夹的图片一次缩放并重新编码'
