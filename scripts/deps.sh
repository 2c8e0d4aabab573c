#!/usr/bin/env bash
# Installs the Debian packages and npm modules that kelm needs to build, test and
# run. Does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache pkg-config make git
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libre2-dev libcurl4-openssl-dev
  libspdlog-dev libfmt-dev libsecret-1-dev libnotify-dev libsodium-dev
  libx11-dev libxi-dev libexpected-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev libbenchmark-dev libjemalloc-dev
  xvfb xauth dbus-daemon dbus-x11 at-spi2-core webkit2gtk-driver
  gnome-keyring libsecret-tools dunst libnotify-bin
  imagemagick x11-apps xdotool minisign chromium
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=()
  [[ $(id -u) -eq 0 ]] || SUDO=(sudo)
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm modules from a folder's lock file, only when the lock changed: the web
# UI's, and the real agent program the end-to-end tests run (never global).
here=$(cd "$(dirname "$0")/.." && pwd)
npm_ci_when_changed() {
  local dir=$1
  [[ -f "$dir/package-lock.json" ]] || return 0
  local stamp="$dir/node_modules/.kelm-lock-stamp"
  if [[ ! -f "$stamp" ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
npm_ci_when_changed "$here/web"
npm_ci_when_changed "$here/tests/real-agent"
