#!/usr/bin/env bash
# Every long option that a program's --help lists is in its man page, so that
# a new option does not go unwritten there.
# Usage: man_options.sh PROGRAM MAN-PAGE
set -u

program=$1
page=$2
if ! help=$(QT_QPA_PLATFORM=offscreen "$program" --help); then
    echo "FAIL: $program --help failed" >&2
    exit 1
fi

status=0
count=0
# Qt's option list: "  -v, --verbose  text" or "  --link <PATH>  text".
while read -r option; do
    count=$((count + 1))
    # A man page writes a minus as \-.
    if ! grep -qF -- "${option//-/\\-}" "$page"; then
        echo "FAIL: $(basename "$page") lacks $option" >&2
        status=1
    fi
done < <(grep -oE '^ +(-[[:alnum:]], )?--[[:alnum:]-]+' <<<"$help" | grep -oE -- '--[[:alnum:]-]+')

if ((count == 0)); then
    echo "FAIL: no option found in $program --help" >&2
    exit 1
fi
echo "$count options of $(basename "$program") in $(basename "$page")"
exit $status
