#!/usr/bin/env bash
# The desktop entry and the file managers' "Resize with Vardelo" entries as installed under
# PREFIX: the entry offers the window for the type of every extension its file list accepts; the
# Dolphin service menu passes desktop-file-validate but for the keys the validator allows only
# applications, and has what Dolphin reads; the Nemo action has what Nemo reads; the Nautilus
# script hands the window each selected path whole. One line per check; exits 1 when one fails.
# Usage: file_manager_entries_test.sh PREFIX SOURCE_DIR
set -euo pipefail
prefix=$1
source_dir=$2
share=$prefix/share

failed=0
check() { # check NAME COMMAND...
    if "${@:2}"; then
        echo "entries: $1: ok"
    else
        echo "entries: $1: FAILED" >&2
        failed=1
    fi
}
value() { # value FILE GROUP KEY: the key's value in [GROUP]
    awk -v group="[$2]" -v key="$3" '
        /^\[/ { in_group = ($0 == group); next }
        in_group && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$1"
}
lists() { # lists LIST ITEM: the ;-separated LIST holds ITEM
    [[ ";$1;" == *";$2;"* ]]
}
images_and_folders() { # images_and_folders LIST: the MIME type LIST takes every image and folders
    lists "$1" 'image/*' && lists "$1" inode/directory
}

entry=$share/applications/com.example.vardelo.desktop
check "the desktop entry passes the file list's paths" test "$(value "$entry" "Desktop Entry" Exec)" = "vardelo %F"
mime_types=$(value "$entry" "Desktop Entry" MimeType)
accepted=$(sed -n 's/.*"\(\*\.[a-z0-9;*.]*\)".*/\1/p' "$source_dir/app/file_names.h" | tr -d '\n')
check "the file list's extensions were found" test -n "$accepted"
if [[ -r /usr/share/mime/globs2 ]]; then
    for pattern in ${accepted//;/ }; do
        # The type the shared MIME database gives the extension; none for a few (.dcx).
        type=$(awk -F: -v glob="$pattern" '$3 == glob { print $2; exit }' /usr/share/mime/globs2)
        [[ -z $type ]] && continue
        check "the desktop entry offers the window for $pattern ($type)" lists "$mime_types" "$type"
    done
fi

kf6=$share/kio/servicemenus/vardelo-resize.desktop
kf5=$share/kservices5/ServiceMenus/vardelo-resize.desktop
check "the Dolphin service menu is where KF6 reads it" test -f "$kf6"
check "the Dolphin service menu is where KF5 reads it" cmp -s "$kf6" "$kf5"
not_for_services() { # desktop-file-validate's errors, but those about keys of applications only
    desktop-file-validate "$1" | grep -v 'but the type is "Service" while this key is only valid'
}
check "desktop-file-validate finds nothing else in the service menu" \
    test -z "$(not_for_services "$kf6" || true)"
check "the service menu is a service" test "$(value "$kf6" "Desktop Entry" Type)" = Service
check "the service menu is a popup menu plugin" \
    lists "$(value "$kf6" "Desktop Entry" X-KDE-ServiceTypes)" KonqPopupMenu/Plugin
check "the service menu is offered for images and folders" \
    images_and_folders "$(value "$kf6" "Desktop Entry" MimeType)"
actions=$(value "$kf6" "Desktop Entry" Actions)
check "the service menu has an action" test -n "$actions"
for action in ${actions//;/ }; do
    group="Desktop Action $action"
    check "$action is named in English" test "$(value "$kf6" "$group" Name)" = "Resize with Vardelo"
    check "$action is named in Chinese" \
        test "$(value "$kf6" "$group" "Name[zh_CN]")" = "用 Vardelo 调整大小"
    check "$action passes the selection" test "$(value "$kf6" "$group" Exec)" = "vardelo %F"
done

nemo=$share/nemo/actions/vardelo.nemo_action
check "the Nemo action is named in English" \
    test "$(value "$nemo" "Nemo Action" Name)" = "Resize with Vardelo"
check "the Nemo action is named in Chinese" \
    test "$(value "$nemo" "Nemo Action" "Name[zh_CN]")" = "用 Vardelo 调整大小"
check "the Nemo action passes the selection" test "$(value "$nemo" "Nemo Action" Exec)" = "vardelo %F"
check "the Nemo action needs a selection" test "$(value "$nemo" "Nemo Action" Selection)" = notnone
check "the Nemo action is offered for images and folders" \
    images_and_folders "$(value "$nemo" "Nemo Action" Mimetypes)"

# The Nautilus script with a stand-in `vardelo` that writes its arguments, one a line.
script=$share/vardelo/file-manager/nautilus-resize-with-vardelo
check "the Nautilus script is installed executable" test -x "$script"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/p"
touch "$work/p/x.png" "$work/p/y.png"
printf '#!/bin/sh\nprintf "%%s\\n" "$@"\n' >"$work/bin/vardelo"
chmod +x "$work/bin/vardelo"
selection="$work/p/a b.jpg
$work/p/*.png
$work/p/  two  blanks .jpg
"
got=$(cd "$work" && PATH="$work/bin:$PATH" NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=$selection "$script" ignored)
check "the Nautilus script passes each selected path whole" test "$got" = "${selection%$'\n'}"
got=$(cd "$work" && PATH="$work/bin:$PATH" NAUTILUS_SCRIPT_SELECTED_FILE_PATHS='' "$script" "c d.jpg")
check "without paths the Nautilus script passes its arguments" test "$got" = "c d.jpg"

exit $failed
