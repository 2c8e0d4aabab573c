#!/usr/bin/env bash
# Runs a command inside a private desktop session: a fresh HOME, its own D-Bus
# session bus with an unlocked gnome-keyring Secret Service, and an Xvfb display.
# Nothing it starts outlives the command.
set -euo pipefail

if [[ "${KELM_IN_TEST_SESSION:-}" != 1 ]]; then
  export KELM_IN_TEST_SESSION=1
  export KELM_TEST_HOME_ROOT
  KELM_TEST_HOME_ROOT=$(mktemp -d /tmp/kelm-session-XXXXXX)
  trap 'rm -rf "$KELM_TEST_HOME_ROOT"' EXIT
  export HOME="$KELM_TEST_HOME_ROOT/home"
  export XDG_RUNTIME_DIR="$KELM_TEST_HOME_ROOT/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

printf 'kelm-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
timeout 10 gdbus wait --session org.freedesktop.secrets >/dev/null 2>&1 || true
"$@"
