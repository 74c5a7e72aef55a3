#!/usr/bin/env bash
# The Debian package as a user gets it, made by CPack from a built build folder
# into a temporary folder: lintian reports no error or warning, the changelog
# is of the package's version, and what the README installed beside it shows
# is there too, and the service unit with the program it starts.
# Usage: check_package.sh BUILD-FOLDER
set -u

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
    echo "FAIL: cpack could not make the package" >&2
    cat "$work/cpack.log" >&2
    exit 1
fi
debs=("$work"/kt60tool_*.deb)
deb=${debs[0]}
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Installed-Size) KiB installed"

status=0
# The informational tags are shown too; only errors and warnings fail. The
# build folder's programs, unlike scripts/package's, are not built with
# Debian's hardening flags, so the hardening tags show here.
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
    status=1

root=$work/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/kt60tool

version=$(dpkg-deb -f "$deb" Version)
zcat "$doc/changelog.gz" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
if [[ $logged != "$version" ]]; then
    echo "FAIL: the changelog's last entry is $logged, the package is $version" >&2
    status=1
fi

# The watch's service unit, and the program it starts, as the package has it.
unit=$root/lib/systemd/system/kt60ctl-watch@.service
if [[ ! -f $unit ]]; then
    echo "FAIL: the package lacks lib/systemd/system/kt60ctl-watch@.service" >&2
    status=1
else
    program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
    if [[ -z $program || ! -x $root$program ]]; then
        echo "FAIL: the unit starts '$program', which the package lacks" >&2
        status=1
    fi
fi

# Markdown links and pictures with a path of their own, such as
# ![The main window](docs/main-window.png); addresses with a scheme and
# anchors within the page name no file.
while read -r target; do
    if [[ ! -e $doc/$target ]]; then
        echo "FAIL: the README refers to $target, which the package lacks" >&2
        status=1
    fi
done < <(grep -oE '\]\([^)# ]+' "$doc/README.md" | cut -c3- | grep -vE '^[a-z]+:')

exit $status
