#!/usr/bin/env bash
# Runs a command with a print scheduler of its own: CUPS in a private
# configuration and spool directory, listening on a private socket, with a
# PDF queue (cups-pdf) as the default. The command sees CUPS_SERVER set to
# the socket and QB_PDF_OUT set to the directory the PDF files land in.
# Exits with 77 (skipped) when the scheduler cannot be started here.
#   with_cups.sh COMMAND [ARGUMENTS...]
set -euo pipefail

skip() {
    echo "SKIP: $*: the test through a real print queue needs it"
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "not root (the scheduler and cups-pdf's backend run as root)"
for tool in cupsd lpadmin lpstat pdfinfo pdftotext pdffonts; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -f "$ppd" ] || skip "the cups-pdf PPD is missing"
[ -x /usr/lib/cups/backend/cups-pdf ] || skip "the cups-pdf backend is missing"

work=$(mktemp -d /tmp/quintabell-cups.XXXXXX)
# cups-pdf reads its configuration from /etc/cups only, by the name in the
# queue's device address; this one is the test's own and goes with it.
name=quintabell-test-$(basename "$work" | cut -d. -f2)
pdfconf=/etc/cups/cups-pdf-$name.conf
cupsd=""
cleanup() {
    if [ -n "$cupsd" ]; then
        kill "$cupsd" 2>/dev/null || true
        wait "$cupsd" 2>/dev/null || true
    fi
    rm -f "$pdfconf"
    rm -rf "$work"
}
trap cleanup EXIT

# The filters run as lp: they must reach the configuration and temp files.
chmod 755 "$work"
mkdir -p "$work"/{spool,cache,state,log,out,pdfspool,tmp}
chown root:lp "$work/tmp"
chmod 1770 "$work/tmp"

cat >"$work/cupsd.conf" <<EOF
LogLevel info
Listen $work/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
EOF
cat >"$work/cups-files.conf" <<EOF
ServerRoot $work
RequestRoot $work/spool
TempDir $work/tmp
CacheDir $work/cache
StateDir $work/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
Printcap $work/printcap
Group lp
SystemGroup root
FileDevice No
EOF
cat >"$pdfconf" <<EOF
Out $work/out
AnonDirName $work/out
Spool $work/pdfspool
Log $work/log
Grp lp
EOF

cupsd -f -c "$work/cupsd.conf" -s "$work/cups-files.conf" >"$work/log/cupsd.out" 2>&1 &
cupsd=$!
for _ in $(seq 100); do [ -S "$work/cups.sock" ] && break; sleep 0.1; done
[ -S "$work/cups.sock" ] || { cat "$work/log/"* >&2; echo "cupsd did not start" >&2; exit 1; }

export CUPS_SERVER=$work/cups.sock
# The client's own defaults must not choose another queue.
unset PRINTER LPDEST
export HOME=$work
lpadmin -p QuintabellPDF -E -v "cups-pdf:/$name" -P "$ppd" 2>&1 | grep -v deprecated || true
# The job goes to PostScript on its way to cups-pdf; poppler's cairo
# renderer keeps the text of the embedded fonts (Ghostscript's, the default,
# turns it into pictures of letters, which pdftotext cannot read back).
lpadmin -p QuintabellPDF -o pdftops-renderer-default=pdftocairo
lpadmin -d QuintabellPDF
lpstat -d | grep -q QuintabellPDF || { echo "the PDF queue is not the default" >&2; exit 1; }

export QB_PDF_OUT=$work/out
status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
    echo "--- scheduler log" >&2
    tail -n 40 "$work/log/error_log" >&2 || true
fi
exit "$status"
