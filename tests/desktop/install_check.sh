#!/usr/bin/env bash
# Installs the build into a fresh prefix, as a user installs it into
# ~/.local, and checks what lands where: the executables in the program
# directory, working links in bin/, a valid desktop entry that starts the
# installed program, and the icons in their sizes.
#   install_check.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A blank in the prefix, as in a home directory named "my home".
prefix="$work/my home/.local"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

lib="$prefix/lib/quintabell"
for name in quintabell quintabell-convert; do
    [ -x "$lib/$name" ] && [ ! -L "$lib/$name" ] || fail "$lib/$name is not an executable"
    [ -L "$prefix/bin/$name" ] || fail "$prefix/bin/$name is not a link"
    [ "$(readlink -f "$prefix/bin/$name")" = "$(readlink -f "$lib/$name")" ] \
        || fail "$prefix/bin/$name does not lead to $lib/$name"
done

# The printing module the program loads from its own directory.
[ -f "$lib/quintabell-printer.so" ] || fail "no printing module in $lib"
nm -D --defined-only "$lib/quintabell-printer.so" | grep -qw quintabellNewSystemPrinter \
    || fail "the printing module has no printer to give"

entry="$prefix/share/applications/quintabell.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
grep -qx 'Icon=quintabell' "$entry" || fail "the entry names no icon"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "\"$lib/quintabell\"" ] || fail "Exec is $exec_line"

for size in 16 22 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/quintabell.png"
    [ -f "$icon" ] || fail "no $icon"
    [ "$(identify -format '%w x %h' "$icon")" = "$size x $size" ] || fail "$icon is not $size x $size"
done

# Started through its link, the converter keeps its book in the program
# directory, beside the graphical program.
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n' |
    "$prefix/bin/quintabell-convert" import - >"$work/out.txt" || fail "import through the link"
[ -s "$lib/quintabl.dat" ] || fail "the book is not in $lib"
"$prefix/bin/quintabell-convert" export "$work/back.csv" >/dev/null || fail "export through the link"
grep -q '^Lee,Ann,' "$work/back.csv" || fail "the export does not hold the entry"

# A second install replaces the programs and keeps the book.
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "second install"
[ -s "$lib/quintabl.dat" ] || fail "a second install lost the book"

# The manifest lists everything installed (the book is the user's, not the
# install's), and the removal the README gives takes it all away again,
# leaving the book.
manifest="$build/install_manifest.txt"
installed=$(cd / && find "$prefix" \( -type f -o -type l \) ! -name 'quintabl.*' | sort)
listed=$(sort "$manifest")
[ "$installed" = "$listed" ] ||
    fail "the manifest does not list what was installed: $(diff <(echo "$listed") <(echo "$installed") | grep '^[<>]' | tr '\n' ' ')"
xargs -d '\n' rm -f -- <"$manifest"
left=$(find "$prefix" \( -type f -o -type l \) | sort)
[ "$left" = "$lib/quintabl.dat" ] || fail "after the removal there is left: $left"

echo "install check: 1 passed, 0 failed"
