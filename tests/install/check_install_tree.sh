#!/usr/bin/env bash
# Installs the built program into a scratch folder (DESTDIR) and checks the
# tree a package is made of: the program, its manual, a valid desktop entry
# and software-centre description, the icon at every size, a manual page that
# renders. Usage: check_install_tree.sh BUILD_DIR
set -euo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"

for f in bin/scaffaro share/scaffaro/Guida.pdf \
         share/applications/it.scaffaro.Scaffaro.desktop \
         share/metainfo/it.scaffaro.Scaffaro.metainfo.xml \
         share/icons/hicolor/scalable/apps/it.scaffaro.Scaffaro.svg \
         share/man/man1/scaffaro.1.gz share/doc/scaffaro/copyright share/doc/scaffaro/changelog.gz; do
  [ -f "$root/$f" ] || fail "missing $f"
done
[ -x "$root/bin/scaffaro" ] || fail "bin/scaffaro is not executable"
[ -x "$root/libexec/scaffaro/scaffaro-xls-reader" ] || fail "libexec/scaffaro/scaffaro-xls-reader is missing"
[ ! -e "$root/bin/scaffaro-xls-reader" ] || fail "the helper is on the users' command path"

# The installed program finds its helper: a binary workbook is read.
workbook="$(dirname "$0")/../data/catalogue/workbooks/misto.xls"
if ! out="$("$root/bin/scaffaro" --folder "$stage/catalogo" --import "$workbook" --dry-run 2>&1)"; then
  fail "the installed program cannot read a binary workbook: $out"
elif ! grep -q "Excel 97-2003" <<<"$out"; then
  fail "the installed program read the binary workbook wrongly: $out"
fi

# The desktop entry: valid, in the menu's office and education sections, and
# offered for the files the program imports.
desktop="$root/share/applications/it.scaffaro.Scaffaro.desktop"
if ! out="$(desktop-file-validate "$desktop" 2>&1)" || grep -q "error:" <<<"$out"; then
  fail "desktop entry: $out"
fi
grep -qx 'Categories=Office;Education;' "$desktop" || fail "desktop entry categories"
grep -q '^MimeType=.*text/csv' "$desktop" || fail "desktop entry lacks text/csv"
grep -qx 'Exec=scaffaro %f' "$desktop" || fail "desktop entry Exec"

out="$(appstreamcli validate --no-net --pedantic "$root/share/metainfo/it.scaffaro.Scaffaro.metainfo.xml" 2>&1)" ||
  fail "metainfo: $out"

for size in 48 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/it.scaffaro.Scaffaro.png"
  if [ ! -f "$png" ]; then
    fail "missing ${size}x${size} icon"
  elif [ "$(identify -format '%wx%h' "$png")" != "${size}x${size}" ]; then
    fail "${size}x${size} icon is $(identify -format '%wx%h' "$png")"
  fi
done

# The manual page renders without a complaint and names the options.
page="$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/scaffaro.1.gz" 2>"$stage/man.err")" || fail "man -l failed"
[ ! -s "$stage/man.err" ] || fail "man page warnings: $(cat "$stage/man.err")"
for word in --folder --import --dry-run --version Documenti; do
  grep -q -- "$word" <<<"$page" || fail "man page lacks $word"
done

# One version everywhere: the program, the package description, the manual page.
version="$("$root/bin/scaffaro" --version)"
grep -q "release version=\"${version#Scaffaro }\"" "$root/share/metainfo/it.scaffaro.Scaffaro.metainfo.xml" ||
  fail "metainfo version differs from '$version'"
grep -q "${version#Scaffaro }" <<<"$page" || fail "man page version differs from '$version'"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the install tree failed"
  exit 1
fi
echo "install tree: every check passed"
