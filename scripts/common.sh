# Shared by run.sh and test.sh: installs the Debian packages of the lists named
# that are missing, then configures a build folder. ZRV_JOBS sets how many jobs
# build and test at once (default: all cores).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${ZRV_JOBS:-$(nproc)}"
case "$JOBS" in
    '' | *[!0-9]* | 0) echo "ZRV_JOBS must be a whole number above 0, not '$JOBS'" >&2; exit 2 ;;
esac

install_packages() {  # install_packages LIST_FILE...
    local wanted missing=() list
    wanted=""
    for list in "$@"; do
        wanted+=" $(grep -v '^\s*#' "$ROOT/scripts/$list" | grep -v '^\s*$')"
    done
    for pkg in $wanted; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

configure() {  # configure BUILD_DIR [cmake args...]
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
}
