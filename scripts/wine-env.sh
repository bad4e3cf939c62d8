# Sourced by the scripts that run Brindlemark under Wine: the private prefix, a display, path
# conversion and clean-up. Sets no shell options of its own; the caller decides those.

BM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BM_BUILD="$BM_ROOT/build/windows"
export WINEPREFIX="$BM_ROOT/build/wine-prefix"
# Quiet, but for Wine's errors in setting a process up: a start that failed there says so (see
# bm_wine_logged). Debian's wrapper stays quiet too for a setting that starts with -all.
export WINEDEBUG=-all,err+virtual
# No Mono or Gecko: the prefix must not stop to offer their download.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

bm_say() { printf '==> %s\n' "$*"; }

# Windows path of a Linux path, through the prefix's Z: drive (the whole file system). Needs no
# Wine process, so it is cheap enough to call in loops.
bm_winpath() {
    local p
    p="$(realpath -m -- "$1")"
    printf 'Z:%s\n' "${p//\//\\}"
}

# Starts a private Xvfb when there is no display, or always when BM_XVFB=1 or CI is set, and
# exports DISPLAY. Xvfb picks a free display number itself (-displayfd), so parallel runs do not
# collide. A display that one of these scripts started is inherited by the scripts it calls
# (BM_OWN_DISPLAY). bm_stop_xvfb ends it again.
BM_XVFB_PID=""
bm_start_xvfb() {
    if [[ -n "${DISPLAY:-}" && "${DISPLAY}" == "${BM_OWN_DISPLAY:-}" ]]; then
        return 0
    fi
    if [[ -n "${DISPLAY:-}" && "${BM_XVFB:-}" != 1 && -z "${CI:-}" ]]; then
        return 0
    fi
    local numfile
    numfile="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
    BM_XVFB_PID=$!
    local i
    for ((i = 0; i < 100; i++)); do
        if [[ -s "$numfile" ]]; then
            export DISPLAY=":$(tr -dc '0-9' <"$numfile")"
            export BM_OWN_DISPLAY="$DISPLAY"
            rm -f "$numfile"
            return 0
        fi
        if ! kill -0 "$BM_XVFB_PID" 2>/dev/null; then break; fi
        sleep 0.1
    done
    rm -f "$numfile"
    echo "error: Xvfb did not start" >&2
    bm_stop_xvfb
    return 1
}

bm_stop_xvfb() {
    if [[ -n "$BM_XVFB_PID" ]]; then
        kill "$BM_XVFB_PID" 2>/dev/null || true
        local i
        for ((i = 0; i < 50; i++)); do
            kill -0 "$BM_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$BM_XVFB_PID" 2>/dev/null || true
        wait "$BM_XVFB_PID" 2>/dev/null || true
        BM_XVFB_PID=""
    fi
}

# Stops this prefix's wineserver, and with it every Windows process still running in the prefix.
stop_wine() {
    if [[ -d "$WINEPREFIX" ]]; then
        wineserver -k 2>/dev/null || true
        timeout 20 wineserver -w 2>/dev/null || true
    fi
}

# One persistent wineserver for a run, so that each program starts in a fraction of a second.
# The first program of a session also starts the session's services and desktop, which keep the
# standard handles they were given: a throwaway program with none starts them here, so that they
# hold no caller's pipe open.
bm_start_wineserver() {
    wineserver -p </dev/null >/dev/null 2>&1
    timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# What Wine writes when it could not set a new process up, before any code of the program ran:
# without the preloader, which Debian's wine64 lacks, the kernel may put the loader's heap where
# the shared user data goes (about one start in five thousand). tests/e2e/winebed.py knows it too.
BM_START_FAILED='failed to map the shared user data'

# Whether the output file of a Windows program that ended with exit code 1 holds Wine's report
# of a start it could not set up, and nothing else.
bm_start_failed() {
    [[ -s "$1" ]] && ! grep -qv "$BM_START_FAILED" "$1"
}

# Runs a Windows program with a time limit, its output to a file, and runs it again when Wine
# could not set the process up: nothing of it ran then.
#   bm_wine_logged SECONDS LOG PROGRAM [ARG...]
bm_wine_logged() {
    local seconds=$1 log=$2 attempt rc
    shift 2
    for ((attempt = 1; attempt <= 5; attempt++)); do
        rc=0
        timeout "$seconds" wine "$@" >"$log" 2>&1 </dev/null || rc=$?
        ((rc == 1)) && bm_start_failed "$log" || return "$rc"
        echo "  Wine could not set up $(basename "$1"): started again" >&2
    done
    return "$rc"
}

# What a script's EXIT trap runs: its Wine processes first, then the display they used.
bm_cleanup() {
    stop_wine
    bm_stop_xvfb
}

# Runs the clean-up on every way out, an interrupt or a time-out's TERM included.
bm_trap_cleanup() {
    trap bm_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
