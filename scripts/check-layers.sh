#!/bin/bash
# The include rules of the layers: each folder includes only its own headers and those of
# the layers below it. Prints every include that breaks a rule and fails when there is one.
#
#   mainwindow/                    everything below (the shell at the top)
#   wizard/ preview/ sectortools/  gui/ and the core; none includes another of these
#   gui/                           the core
#   saving/                        engine/ common/ platform/
#   engine/                        common/ platform/
#   common/                        platform/
#   platform/                      nothing of ours
# The decoding helper (decode/) is a program of its own: of the program's folders it includes
# only the headers it shares with the program, common/uDecodeProtocol.h, common/uPictureKinds.h
# and common/uMidiLimits.h, and common/uDecodeHelper.h.
#
# A header is named from the top folder ("engine/e_uDrives.h"), or without a folder when it
# stands beside the including file. The build finds a header only in the layers a folder
# links, with one exception this check covers: a relative include ("../engine/x.h") is
# found by the compiler beside the including file whatever the include path holds, so every
# relative include is refused here, as is a name without a folder that names no file beside
# the including file. Every top-level folder with C++ sources, tests/ and bench/ aside, must
# be a layer below. Tests and benchmarks may include anything (they stand above every layer),
# but a relative include is refused there too: every folder names its headers through its
# include path.
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

layers="platform common engine saving gui sectortools preview wizard mainwindow decode"

bad=0
# A new folder of sources that no rule covers.
for d in */; do
    d=${d%/}
    case " $layers tests bench build " in *" $d "*) continue ;; esac
    [ -f "$d/CMakeCache.txt" ] && continue
    if [ -n "$(find "$d" \( -name '*.h' -o -name '*.cpp' \) -print -quit)" ]; then
        echo "$d/: a folder of sources in no layer (add it to scripts/check-layers.sh)"
        bad=1
    fi
done

# shellcheck disable=SC2086
grep -rnE --include='*.h' --include='*.cpp' --include='*.c' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' $layers tests bench |
awk -v layers="$layers" -v bad=$bad '
BEGIN {
    core = "platform common engine saving"
    allowed["platform"] = "platform"
    allowed["common"] = "common platform"
    allowed["engine"] = "engine common platform"
    allowed["saving"] = "saving engine common platform"
    allowed["gui"] = "gui " core
    allowed["sectortools"] = "sectortools gui " core
    allowed["preview"] = "preview gui " core
    allowed["wizard"] = "wizard gui " core
    allowed["mainwindow"] = "mainwindow wizard preview sectortools gui " core
    allowed["decode"] = "decode"
    # Single headers a layer may take from a folder it does not otherwise use.
    exception["decode:common/uDecodeProtocol.h"] = 1
    exception["decode:common/uPictureKinds.h"] = 1
    exception["decode:common/uMidiLimits.h"] = 1
    exception["decode:common/uDecodeHelper.h"] = 1
    n = split(layers, l, " ")
    for (i = 1; i <= n; i++) ours[l[i]] = 1
}
function layer(path) {
    sub(/\/.*/, "", path)
    return path
}
function relative(path) {
    return path ~ /(^|\/)\.\.?(\/|$)/
}
# PATH with its "." and ".." taken out; empty when it leaves the source folder.
function normal(path,    n, seg, out, m, i, r) {
    n = split(path, seg, "/")
    m = 0
    for (i = 1; i <= n; i++) {
        if (seg[i] == "" || seg[i] == ".") continue
        if (seg[i] == "..") {
            if (m == 0) return ""
            m--
            continue
        }
        out[++m] = seg[i]
    }
    r = out[1]
    for (i = 2; i <= m; i++) r = r "/" out[i]
    return r
}
function exists(path,    t) {
    if ((getline t < path) >= 0) {
        close(path)
        return 1
    }
    return 0
}
{
    split($0, p, ":")
    file = p[1]; line = p[2]
    text = $0; sub(/^[^:]*:[^:]*:/, "", text)
    angle = text ~ /include[[:space:]]*</
    inc = text
    if (angle) { sub(/^[^<]*</, "", inc); sub(/>.*$/, "", inc) }
    else { sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc) }
    dir = file; sub(/\/[^\/]*$/, "", dir)
    from = layer(file)
    if (relative(inc)) {
        to = normal(dir "/" inc)
        if (to == "") to = "outside the source folder"
        print file ":" line ": relative include \"" inc "\" (" to "), which the build does not check: name it from the top folder"
        bad = 1
        next
    }
    # Tests and benchmarks: every other include is theirs to choose.
    if (!(from in ours)) next
    if (inc !~ /\//) {
        # Without a folder: a header beside the including file, or a library header in <>.
        if (angle || exists(dir "/" inc)) next
        print file ":" line ": \"" inc "\" is no file beside it: name the header with its folder"
        bad = 1
        next
    }
    to = layer(inc)
    if (angle && !(to in ours)) next
    k = split(allowed[from], ok, " ")
    good = 0
    for (i = 1; i <= k; i++) if (ok[i] == to) good = 1
    if ((from ":" inc) in exception) good = 1
    if (!good) { print file ":" line ": " from "/ may not include " inc; bad = 1 }
}
END {
    if (!bad) print "The layers include only what lies below them, and no folder includes by a relative path."
    exit bad
}'
