#!/usr/bin/env bash
# The docs against the code, for the kinds of drift a script can see:
#   - the package's dependencies as the docs quote them, against what
#     dpkg-shlibdeps reads from the binary, and the libraries the binary
#     needs, named in the Linux guide;
#   - the manual page's date against its version's in CHANGELOG.md, and its
#     footer, as the build writes it, naming the version;
#   - scripts/setup.sh's packages against the dependency table of
#     docs/development.md;
#   - every line the tool prints named in each players' guide, and no line
#     quoted anywhere that the tool does not print;
#   - the source paths, scripts, presets, CTest labels and end-to-end tests
#     the docs name, and every CTest label in the table of labels;
#   - the docs' links to files and headings;
#   - download names of another version than the project's;
#   - no count of tests quoted (counts go stale with every test added).
#
# Environment (set by the CTest registration, tests/release.cmake):
#   QW_VERSION        the CMake project's version
#   QW_NATIVE_BINARY  the release build's quillward
#   QW_BUILD_DIR      the build folder whose CTest labels count
set -uo pipefail
: "${QW_VERSION:?}" "${QW_NATIVE_BINARY:?}" "${QW_BUILD_DIR:?}"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$source_dir" || exit 1
source tests/e2e/messages.sh

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The docs that describe the tool as it is now (the changelog tells its
# history, and is held only to the rules that cannot go stale).
docs=(README.md docs/*.md)
guides=(docs/windows.md docs/linux.md)

# where FOUND: the FILE:LINE of a line that spans or grep -n printed.
where() {
    local text=${1#*:*:}
    text=${1%"$text"}
    printf '%s' "${text%:}"
}

# spans FILE...: each code span (`...`) on a line, as FILE:LINE:TEXT.
spans() {
    awk '
        /^```/ { fenced = !fenced; next }
        fenced { next }
        {
            line = $0
            while (match(line, /`[^`]+`/)) {
                print FILENAME ":" FNR ":" substr(line, RSTART + 1, RLENGTH - 2)
                line = substr(line, RSTART + RLENGTH)
            }
        }' "$@"
}

# ---- the package's dependencies and the binary's libraries -----------------
if command -v dpkg-shlibdeps >/dev/null; then
    mkdir -p "$work/root/debian" "$work/root/usr/bin"
    cp "$QW_NATIVE_BINARY" "$work/root/usr/bin/quillward"
    printf 'Source: quillward\n\nPackage: quillward\nArchitecture: amd64\n' >"$work/root/debian/control"
    depends=$(cd "$work/root" && dpkg-shlibdeps -O -e usr/bin/quillward 2>"$work/shlibdeps.log" |
        sed -n 's/^shlibs:Depends=//p')
    if [ -z "$depends" ]; then
        fail "dpkg-shlibdeps read nothing from $QW_NATIVE_BINARY: $(cat "$work/shlibdeps.log")"
    else
        quoted=0
        while IFS= read -r found; do
            quoted=$((quoted + 1))
            [ "${found#*:*:}" = "$depends" ] ||
                fail "$(where "$found"): quotes the package's Depends as '${found#*:*:}'; the binary gives '$depends'"
        done < <(spans "${docs[@]}" | grep -E ':[0-9]+:libc6 \(')
        [ "$quoted" -gt 0 ] || fail "no doc quotes the package's Depends ('$depends'): docs/development.md should"
    fi
else
    fail "dpkg-shlibdeps is missing: install dpkg-dev (scripts/setup.sh)"
fi
for library in $(readelf -d "$QW_NATIVE_BINARY" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case "$library" in
    libc.so.* | libm.so.* | ld-linux*) ;;
    *) grep -qF "$library" docs/linux.md || fail "docs/linux.md does not name $library, which the binary needs" ;;
    esac
done

# ---- the manual page's date and version -----------------------------------
release_date=$(sed -n "s/^## \[$QW_VERSION\] - \([0-9-]*\)$/\1/p" CHANGELOG.md)
page_date=$(awk '$1 == ".TH" { print $4; exit }' docs/quillward.1)
if [ -z "$release_date" ]; then
    fail "CHANGELOG.md has no dated section for $QW_VERSION"
elif [ "$page_date" != "$release_date" ]; then
    fail "docs/quillward.1: .TH date is '$page_date', but CHANGELOG.md dates $QW_VERSION $release_date"
fi
if grep -nE '[0-9]+\.[0-9]+\.[0-9]+' docs/quillward.1 >"$work/page-versions"; then
    fail "docs/quillward.1 names a version of its own (the build writes the project's): $(tr '\n' ' ' <"$work/page-versions")"
fi
bash scripts/release_texts.sh "$work/texts" "$QW_VERSION" linux >/dev/null 2>"$work/texts.log" ||
    fail "scripts/release_texts.sh fails: $(cat "$work/texts.log")"
zcat "$work/texts/quillward.1.gz" 2>/dev/null | head -n 1 |
    grep -qF ".TH QUILLWARD 1 $release_date \"Quillward $QW_VERSION\"" ||
    fail "the built manual page's heading is '$(zcat "$work/texts/quillward.1.gz" 2>/dev/null | head -n 1)'"

# ---- scripts/setup.sh against the dependency table ------------------------
awk '/^packages=\(/ { inside = 1; next } inside && /^\)/ { exit }
     inside { sub(/#.*/, ""); for (i = 1; i <= NF; i++) print $i }' scripts/setup.sh >"$work/installed"
# Packages a script asks scripts/setup.sh for on top of the list.
grep -ho 'scripts/setup.sh [a-z0-9 .+-]*' scripts/*.sh | cut -d' ' -f2- | tr ' ' '\n' | sed '/^$/d' >>"$work/installed"
LC_ALL=C sort -u -o "$work/installed" "$work/installed"
awk '/^## Dependencies/ { inside = 1; next } inside && /^## / { exit }
     inside && /^\| *[a-z]/ && !/^\| *Package/ {
         split($0, cells, "|"); n = split(cells[2], names, ",")
         for (i = 1; i <= n; i++) { name = names[i]; gsub(/[ `]/, "", name); print name }
     }' docs/development.md | LC_ALL=C sort -u >"$work/tabled"
[ -s "$work/installed" ] || fail "no package list read from scripts/setup.sh"
[ -s "$work/tabled" ] || fail "no dependency table read from docs/development.md"
for package in $(LC_ALL=C comm -23 "$work/installed" "$work/tabled"); do
    fail "scripts/setup.sh installs $package, which the dependency table of docs/development.md does not list"
done
for package in $(LC_ALL=C comm -13 "$work/installed" "$work/tabled"); do
    fail "the dependency table of docs/development.md lists $package, which scripts/setup.sh does not install"
done

# ---- the lines the tool prints ---------------------------------------------
messages=("${TITLE_LINE%%$'\n'*}" "$MISSING_TEXT" "$NATIVE_MISSING_TEXT")
for name in ${!MSG_@}; do
    [ "$name" = MSG_MISSING ] || messages+=("${!name%$'\r\n'}")
done
printf '%s\n' "${messages[@]}" >"$work/messages"
for guide in "${guides[@]}"; do
    text=$(tr '\n' ' ' <"$guide" | tr -s ' ')
    # Each guide names its own tool's missing-files line.
    unnamed=$NATIVE_MISSING_TEXT
    [ "$guide" = docs/linux.md ] && unnamed=$MISSING_TEXT
    for message in "${messages[@]}"; do
        [ "$message" = "$unnamed" ] && continue
        message=${message%%, preferably*}
        case "$text" in
        *"$message"*) ;;
        *) fail "$guide does not name the line '$message'" ;;
        esac
    done
done
# A quoted line that looks like one of the tool's must be one: whole, cut
# short with "…", or with a <placeholder> for a part.
starts='^(Backup not made|Backup made|Change detected|Game found|Game closed|Saves found|A save got|Save folder was|Output was held|Press a key|BALDUR\.gam or BALDUR\.SAV not found)'
while IFS= read -r found; do
    quote=${found#*:*:}
    grep -qxF -- "$quote" "$work/messages" && continue
    case "$quote" in
    *…) prefix=${quote%…}; prefix=${prefix% }
        awk -v p="$prefix" 'index($0, p) == 1 { found = 1 } END { exit !found }' "$work/messages" && continue ;;
    *"<"*">"*)
        pattern=$(printf '%s' "$quote" | sed 's/[][\.*^$()+?{}|]/\\&/g; s/<[^>]*>/.+/g')
        grep -qxE -- "$pattern" "$work/messages" && continue ;;
    esac
    fail "$(where "$found"): quotes '$quote', which is no line the tool prints (tests/e2e/messages.sh)"
done < <(spans "${docs[@]}" | awk -F: -v s="$starts" '{ q = $0; sub(/^[^:]*:[^:]*:/, "", q) } q ~ s')

# ---- paths, presets and labels the docs name ------------------------------
grep -noE '(^|[ `(])(src|tests|scripts|tools|bench|docs|cmake)/[A-Za-z0-9_./*-]+' "${docs[@]}" |
    sed -E 's/:[ `(]/:/; s/[.,;:)]+$//' | while IFS= read -r found; do
    path=${found#*:*:}
    compgen -G "$path" >/dev/null || echo "$(where "$found"): names $path, which is not in the source tree"
done >"$work/paths"
while IFS= read -r line; do fail "$line"; done <"$work/paths"
presets=$(grep -o '"name": *"[^"]*"' CMakePresets.json | sed 's/.*"\([^"]*\)"$/\1/' | sort -u | tr '\n' ' ')
while IFS= read -r found; do
    preset=${found##* }
    case " $presets" in
    *" $preset "*) ;;
    *) fail "${found%%:--preset*}: names the preset '$preset'; CMakePresets.json has $presets" ;;
    esac
done < <(grep -noE -- '--preset[ =][a-z0-9-]+' "${docs[@]}" | sed 's/=/ /')
# The registered tests and their labels, read from the build's CTest files
# (running ctest inside a ctest run would write over its log).
find "$QW_BUILD_DIR" -name '*.cmake' -path '*tests*' -o -name CTestTestfile.cmake 2>/dev/null |
    xargs grep -ho 'LABELS "[^"]*"' 2>/dev/null | sed 's/^LABELS "//; s/"$//' | tr ';' '\n' | sed '/^$/d' |
    sort -u >"$work/labels"
labels=$(cat "$work/labels")
if [ -z "$labels" ]; then
    fail "no CTest labels in $QW_BUILD_DIR"
else
    while IFS= read -r found; do
        for label in $(echo "${found##*-L }" | tr '|' ' '); do
            grep -qx -- "$label" <<<"$labels" || fail "${found%%:-L*}: names the CTest label '$label', which no test carries"
        done
    done < <(grep -nE 'ctest' "${docs[@]}" | grep -oE -- "^[^:]+:[0-9]+:|-LE? '?[a-z0-9|]+" |
        awk '/:$/ { where = $0; next } { print where $0 }' | sed "s/-LE /-L /; s/'//")
    awk '/^## Testing/ { inside = 1; next } inside && /^## / { exit }
         inside && /^\| `[a-z0-9]+` \|/ { split($0, cells, "`"); print cells[2] }' docs/development.md | sort -u >"$work/table-labels"
    for label in $labels; do
        grep -qx "$label" "$work/table-labels" || fail "the CTest label '$label' is not in docs/development.md's table of labels"
    done
fi

# The end-to-end and release tests the docs name by their CTest names.
find "$QW_BUILD_DIR" -name CTestTestfile.cmake -print0 2>/dev/null | xargs -0 grep -ho 'add_test(\[=\[[^]]*\]=\]' |
    sed 's/^add_test(\[=\[//; s/\]=\]$//' >"$work/tests"
if [ -s "$work/tests" ]; then
    while IFS= read -r found; do
        name=${found#*:*:}
        grep -qxF -- "$name" "$work/tests" ||
            fail "$(where "$found"): names the test $name, which is not registered"
    done < <(spans "${docs[@]}" | grep -E ':[0-9]+:(wine_e2e|wine_e2e_ends|e2e_native|e2e_native_ends|native_patterns|wine_patterns|wine_soak|release)[._][a-z0-9_]+$')
else
    fail "no tests registered in $QW_BUILD_DIR"
fi

# ---- links -----------------------------------------------------------------
# slugs FILE: the anchors of its headings, as the rendering of the project's
# host makes them.
slugs() {
    awk '/^```/ { fenced = !fenced; next } !fenced && /^#+ / {
        s = tolower($0); sub(/^#+ /, "", s); gsub(/[^a-z0-9 _-]/, "", s); gsub(/ /, "-", s); print s }' "$1"
}
for doc in "${docs[@]}" CHANGELOG.md; do
    grep -noE '\]\([^)]+\)' "$doc" | while IFS= read -r found; do
        target=${found#*](}
        target=${target%)}
        case "$target" in http://* | https://* | mailto:*) continue ;; esac
        file=${target%%#*}
        anchor=
        [ "$file" != "$target" ] && anchor=${target#*#}
        if [ -n "$file" ]; then
            file="$(dirname "$doc")/$file"
            [ -e "$file" ] || {
                echo "$doc:${found%%:*}: links to $target, which does not exist"
                continue
            }
        else
            file=$doc
        fi
        if [ -n "$anchor" ] && ! slugs "$file" | grep -qx -- "$anchor"; then
            echo "$doc:${found%%:*}: links to $target, a heading $file does not have"
        fi
    done
done >"$work/links"
while IFS= read -r line; do fail "$line"; done <"$work/links"

# ---- versions and counts ---------------------------------------------------
while IFS= read -r found; do
    version=$(grep -oE '[0-9]+\.[0-9]+\.[0-9]+' <<<"${found#*:*:}")
    [ "$version" = "$QW_VERSION" ] || fail "$(where "$found"): names the download of $version; write <version> (the project is $QW_VERSION)"
done < <(grep -noE 'quillward[-_][0-9]+\.[0-9]+\.[0-9]+' "${docs[@]}")
while IFS= read -r found; do
    fail "$(where "$found"): quotes a count of tests ('${found#*:*:}'), which goes stale with the next test: say what they show instead"
done < <(grep -noE '\b[0-9]+(,[0-9]{3})*( [A-Za-z-]+){0,2} tests?\b' "${docs[@]}" CHANGELOG.md)

[ "$failures" = 0 ] || exit 1
echo "the docs agree with the code: dependencies, manual page, packages, lines, paths, presets, labels, links, versions"
