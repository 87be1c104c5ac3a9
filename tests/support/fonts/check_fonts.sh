#!/usr/bin/env bash
# Each fontconfig file of the layout tests gives its family as sans-serif: with a family
# missing the two runs would not differ.
set -u
here=$(cd "$(dirname "$0")" && pwd)
rc=0
for pair in "dejavu:DejaVu Sans" "noto:Noto Sans"; do
  file=${pair%%:*} family=${pair#*:}
  got=$(FONTCONFIG_FILE="$here/$file.conf" fc-match -f '%{family[0]}' sans-serif)
  if [ "$got" != "$family" ]; then
    echo "FAIL: sans-serif is \"$got\" under $file.conf, not \"$family\": the font is missing (scripts/install-deps.sh installs it)"
    rc=1
  fi
done
[ $rc -ne 0 ] || echo "sans-serif is DejaVu Sans and Noto Sans under their files"
exit $rc
