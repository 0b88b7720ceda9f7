#!/bin/sh
# Writes the manual page roadvane.6 from the game's own --help text, so the two never disagree.
#   man_from_help.sh BINARY VERSION DATE OUT
set -eu
binary=$1 version=$2 date=$3 out=$4
"$binary" --help | awk -v version="$version" -v date="$date" '
function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
function flush() {
    if (opt == "") return
    print ".TP"; print "\\fB" esc(opt) "\\fR"; print esc(desc)
    opt = ""; desc = ""
}
NR == 1 { summary = $0; next }
/^Usage:/ || /^$/ { next }
/^Options:/ {
    print ".TH ROADVANE 6 \"" date "\" \"roadvane " version "\" \"Games\""
    print ".SH NAME"
    print "roadvane \\- a 3D truck\\-delivery game"
    print ".SH SYNOPSIS"
    print "\\fBroadvane\\fR [\\fIOPTIONS\\fR]"
    print ".SH DESCRIPTION"
    print esc(summary)
    print "With no options the game opens in a window. The level grid, the vehicle choice, the options"
    print "screen and every level are reached from the main menu."
    print ".SH OPTIONS"
    next
}
# An option whose description did not fit beside it gets it on the next lines, indented to column 30.
/^                              / { sub(/^ +/, ""); desc = desc == "" ? $0 : desc " " $0; next }
/^  -/ {
    flush()
    line = $0
    if (length(line) > 30 && substr(line, 30, 1) == " " && substr(line, 31, 1) != " ") {
        opt = substr(line, 3, 27); desc = substr(line, 31)
    } else {
        opt = substr(line, 3); desc = ""
    }
    sub(/ +$/, "", opt)
    next
}
END {
    flush()
    print ".SH FILES"
    print ".TP"
    print "\\fI$XDG_DATA_HOME/roadvane/\\fR (else \\fI~/.local/share/roadvane/\\fR)"
    print "Saved progress (\\fIprefs.json\\fR), options (\\fIoptions.json\\fR), controls (\\fIinput.json\\fR),"
    print "the best runs (\\fIghosts/\\fR) and screenshots (\\fIscreenshots/\\fR, F12)."
    print ".SH EXIT STATUS"
    print "0 when the game or run ended normally; 1 when a script'"'"'s expectation failed; 2 when the"
    print "command line, a script or the display could not be used."
}' > "$out.tmp"
mv "$out.tmp" "$out"
