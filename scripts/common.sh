# Shared by scripts/play and scripts/test: installs what a fresh Debian 12
# machine lacks, then builds.
set -euo pipefail

KORVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# libinih reads the configuration file and the window's state; libepoxy and
# SDL_ttf draw the window's picture and text (OpenGL, FreeType); DejaVu Sans
# is the text's font.
BUILD_PACKAGES=(cmake g++ ninja-build pkg-config libsdl2-dev libx11-dev libpng-dev zlib1g-dev libdeflate-dev
    libinih-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
    libepoxy-dev libsdl2-ttf-dev fonts-dejavu-core)
# Making the Debian package: dpkg-shlibdeps (dpkg-dev) and file find its
# dependencies.
PACKAGE_PACKAGES=(dpkg-dev file)
# Fuzzing: clang and its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# ffmpeg: the program, for the video benchmark's manual route and the tests
# that check videos as a user does (ffmpeg -v warning, ffprobe); lintian:
# Debian's checker, run on the package; cmark-gfm: the README's tables as
# GitHub renders them; openbox and x11-utils (xprop): a window manager for
# the window's tests.
TEST_PACKAGES=(googletest libgtest-dev libbenchmark-dev xvfb xdotool imagemagick libunicorn-dev
    desktop-file-utils appstream man-db groff-base cmark-gfm ffmpeg valgrind lintian openbox x11-utils
    "${PACKAGE_PACKAGES[@]}"
    "${FUZZ_PACKAGES[@]}")
# The web page: emscripten builds it (it brings Node.js); Chromium tests it.
WEB_PACKAGES=(cmake ninja-build emscripten)
BROWSER_TEST_PACKAGES=(chromium)
KORVA_WEB_BUILD=$KORVA_ROOT/build-web

# ensure_packages PKG...: installs the missing ones (as root) or says how.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "These packages are missing. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# build DIR [CMAKE ARGS...]
build() {
    local dir=$1
    shift
    cmake -S "$KORVA_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# ensure_npm: npm for the browser tests' packages, from Debian unless a
# Node.js with npm is already installed.
ensure_npm() {
    command -v npm >/dev/null 2>&1 || ensure_packages nodejs npm
}

# build_web: the page folder and the single file, with Debian's emscripten.
# Its optimizer finds its JavaScript modules in /usr/share/nodejs; the
# system libraries it links come prebuilt in the package and are only read.
build_web() {
    export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
    emcmake cmake -S "$KORVA_ROOT" -B "$KORVA_WEB_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
    cmake --build "$KORVA_WEB_BUILD" -j "$(nproc)"
}
