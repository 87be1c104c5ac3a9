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
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' \
    platform common engine saving decode gui mainwindow wizard preview sectortools |
awk '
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
    bad = 0
}
function layer(path) {
    sub(/\/.*/, "", path)
    return path
}
{
    split($0, p, ":")
    file = p[1]; line = p[2]
    inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
    from = layer(file); to = layer(inc)
    n = split(allowed[from], ok, " ")
    good = 0
    for (i = 1; i <= n; i++) if (ok[i] == to) good = 1
    if ((from ":" inc) in exception) good = 1
    if (!good) { print file ":" line ": " from "/ may not include " inc; bad = 1 }
}
END {
    if (!bad) print "The layers include only what lies below them."
    exit bad
}'
