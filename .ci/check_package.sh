#!/usr/bin/env bash
# Checks the tool as a user meets it: the manual page renders without a
# warning; `cmake --install` puts the program, the page and the documents
# under a prefix, the page names where the documents went, the documents'
# links lead to what was installed, and the README's uninstall command
# takes it all away; the Debian package passes lintian, its documents'
# links lead inside it, and its program turns the worked example into
# exactly the expected results; the Windows ZIP holds what a Windows user
# needs, in plain text that speaks of nothing but Windows; and the README's
# quick start, taken from the README itself, works as written in a fresh
# clone and leaves nothing untracked there. Needs a release build
# (build/release) and the MinGW-w64 compiler. Reads no standard input.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check_package: $*" >&2
  exit 1
}

# Runs the worked example with piped answers and no terminal in folder $2,
# with the program $1; a completed run ends with status 1.
run_example() {
  local program=$1 folder=$2 status=0
  cp examples/pulse.txt "$folder/"
  (cd "$folder" && printf 'pulse.txt filtered.txt residual.txt 3 1\n' |
    setsid "$program" >console.txt) || status=$?
  [ "$status" -eq 1 ] || fail "$program ended with status $status, not 1: $(cat "$folder/console.txt")"
  cmp examples/expected_filtered.txt "$folder/filtered.txt"
  cmp examples/expected_residual.txt "$folder/residual.txt"
}

# Every relative link (and picture) of the Markdown documents under folder $1
# leads to a file inside $1: an installed README must not point into the
# sources, which the package does not hold.
check_links() {
  local root document target
  root=$(realpath "$1")
  while IFS= read -r -d '' document; do
    while IFS= read -r target; do
      case $target in *://* | mailto:* | '#'*) continue ;; esac
      target=$(realpath -m "$(dirname "$document")/${target%%#*}")
      [[ $target == "$root"/* && -f $target ]] ||
        fail "${document#"$root"/} links to ${target#"$root"/}, which ${2:-the install} does not hold"
    done < <(grep -o '\]([^)]*)' "$document" | sed 's/^](//; s/)$//')
  done < <(find "$root" -name '*.md' -print0)
}

# The page renders cleanly with both formatters.
mandoc -Tlint -W warning doc/tarnvale.1
groff_warnings=$(groff -man -t -ww -z doc/tarnvale.1 2>&1 </dev/null)
[ -z "$groff_warnings" ] || fail "groff warns about doc/tarnvale.1: $groff_warnings"

# An install under a prefix of the user's, the README's ~/.local: the page
# names that prefix's documents.
home=$scratch/home
prefix=$home/.local
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/tarnvale"
for document in README.md copyright doc/filter_response.md doc/frequency_response.png \
  examples/pulse.txt; do
  test -f "$prefix/share/doc/tarnvale/$document" || fail "the install lacks $document"
done
check_links "$prefix/share/doc/tarnvale"
page_warnings=$(MANWIDTH=80 man -l "$prefix/share/man/man1/tarnvale.1.gz" 2>&1 >"$scratch/page.txt" </dev/null)
[ -z "$page_warnings" ] || fail "man warns about the installed page: $page_warnings"
grep -q "EXIT STATUS" "$scratch/page.txt"
zcat "$prefix/share/man/man1/tarnvale.1.gz" | grep -qF "$prefix/share/doc/tarnvale" ||
  fail "the installed page does not name $prefix/share/doc/tarnvale"
# The README's uninstall command, as written and run by the shell it is
# marked for (sh: dash on Debian, which has no braces to expand), leaves no
# file and no folder of the tool's (bin and share/man/man1 are everyone's).
HOME=$home sh -c "$(bash .ci/readme_command.sh uninstall)"
left=$(cd "$prefix" && find . -type f -o -path ./share/doc/tarnvale)
[ -z "$left" ] || fail "the README's uninstall command leaves:
$left"

# The Debian package: lintian finds no error, and no warning but the one a
# package made outside Debian's archive cannot mend (its first changelog
# entry closes no bug of Debian's).
(cd "$build" && rm -f tarnvale_*.deb && cpack -G DEB >/dev/null)
package=$(ls "$build"/tarnvale_*.deb)
dpkg-deb --field "$package" Package Version Depends
lintian_report=$(lintian --tag-display-limit 0 "$package" 2>&1 | grep -E '^[EW]: ' || true)
unexpected=$(printf '%s\n' "$lintian_report" | grep -v 'W: tarnvale: initial-upload-closes-no-bugs' |
  grep -v '^$' || true)
[ -z "$unexpected" ] || fail "lintian reports:
$unexpected"
# One version story: the package, --version, the manual page and the newest
# release in NEWS.md tell the same version, and the page, NEWS.md and the
# Debian changelog the same date.
package_version=$(dpkg-deb --field "$package" Version)
told_version=$(setsid "$build/tarnvale" --version </dev/null |
  sed -n 's/^tarnvale \([^ ]*\) (commit .*/\1/p')
read -r page_date page_version < <(sed -n 's/^\.TH TARNVALE 1 \([^ ]*\) "tarnvale \([^"]*\)".*/\1 \2/p' doc/tarnvale.1) || true
read -r news_version news_date < <(sed -n 's/^## \([0-9][^ ]*\) (\([0-9-]*\))$/\1 \2/p' NEWS.md | head -1) || true
debian_date=$(date -u -d "$(sed -n 's/^ -- .*>  //p' packaging/debian/changelog | head -1)" +%F)
versions="package $package_version, --version ${told_version:-none}, manual page ${page_version:-none}, NEWS.md ${news_version:-none}"
[ "${package_version%-*}" = "$told_version" ] && [ "$told_version" = "$page_version" ] &&
  [ "$page_version" = "$news_version" ] || fail "the versions differ: $versions"
dates="manual page ${page_date:-none}, NEWS.md ${news_date:-none}, Debian changelog $debian_date"
[ "$page_date" = "$news_date" ] && [ "$news_date" = "$debian_date" ] || fail "the dates differ: $dates"

dpkg -x "$package" "$scratch/root"
check_links "$scratch/root/usr/share/doc/tarnvale" "the Debian package"
grep -q /usr/share/doc/tarnvale <(zcat "$scratch/root/usr/share/man/man1/tarnvale.1.gz")
mkdir "$scratch/package_run"
run_example "$scratch/root/usr/bin/tarnvale" "$scratch/package_run"

# The Windows ZIP: the program alone (no GoogleTest, no Wine), with what a
# Windows user reads beside it, text files with CR LF line ends.
cmake --preset windows >/dev/null
cmake --build --preset windows >/dev/null
(cd build/windows && rm -f tarnvale-*.zip && cpack -G ZIP >/dev/null)
zip_file=$(ls build/windows/tarnvale-*.zip)
expected_entries="example/expected_filtered.txt
example/expected_residual.txt
example/pulse.txt
LICENSE.txt
pictures/filter_response.txt
pictures/frequency_response.png
pictures/impulse_response.png
pictures/step_and_spike.png
README.txt
tarnvale.exe"
entries=$(unzip -Z1 "$zip_file" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort)
[ "$entries" = "$(printf '%s\n' "$expected_entries" | LC_ALL=C sort)" ] ||
  fail "the ZIP holds:
$entries"
mkdir "$scratch/zip"
(cd "$scratch/zip" && unzip -q "$OLDPWD/$zip_file")
for text in README.txt LICENSE.txt pictures/filter_response.txt; do
  file=$(ls "$scratch"/zip/*/"$text")
  if grep -q $'[^\r]$' "$file" || [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" != '\r\n' ]; then
    fail "$text in the ZIP does not end every line with CR LF"
  fi
done
grep -q "Unpack the folder somewhere you can write to" "$scratch"/zip/*/README.txt
grep -q "Answers" "$scratch"/zip/*/README.txt || fail "README.txt lacks the README's answers"
# Plain text for Notepad: no Markdown table rows or headings; and nothing of
# Linux or of the sources, which a Windows user does not have.
for text in README.txt pictures/filter_response.txt; do
  file=$(ls "$scratch"/zip/*/"$text")
  markdown=$(grep -nE '^ *[|]|^#+ ' "$file" || true)
  [ -z "$markdown" ] || fail "$text in the ZIP holds Markdown:
$markdown"
  foreign=$(grep -nE "apt-get|cmake|man tarnvale|make_pictures|kill -9|/tmp|signal's number" "$file" || true)
  [ -z "$foreign" ] || fail "$text speaks of what a Windows user does not have:
$foreign"
done

# The README's quick start, as written, in a fresh clone with the answers
# piped in: it builds the tool and runs the worked example.
run_command=$(bash .ci/readme_command.sh run)
git clone --quiet . "$scratch/clone"
status=0
(cd "$scratch/clone" && printf 'pulse.txt filtered.txt residual.txt 3 1\n' |
  setsid bash -c "$run_command" >"$scratch/quick_start.txt" 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "the quick start ended with status $status: $(tail -20 "$scratch/quick_start.txt")"
cmp examples/expected_filtered.txt "$scratch/clone/examples/filtered.txt"
cmp examples/expected_residual.txt "$scratch/clone/examples/residual.txt"
untracked=$(git -C "$scratch/clone" status --porcelain)
[ -z "$untracked" ] || fail "the quick start leaves in the clone:
$untracked"

echo "check_package: manual page, install, Debian package ($(basename "$package")), ZIP and quick start checked"
