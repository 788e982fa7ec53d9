#!/bin/sh
# Runs inside `dbus-run-session`: starts an unlocked keyring on the private bus, prints the bus
# address for the test, and keeps the bus until the test closes this script's standard input.
set -eu
printf '%s' "$VELLUMORA_E2E_KEYRING_PASSWORD" |
    gnome-keyring-daemon --foreground --unlock --components=secrets \
        >"$VELLUMORA_E2E_LOGS/keyring.log" 2>&1 &
gdbus wait --session --timeout 20 org.freedesktop.secrets
# The machine may have no sound device: a sound server of the session with a null output gives
# the web view a microphone to record from (its output's monitor). The web view plays to its own
# output, not to this server (GST_PLUGIN_FEATURE_RANK in launcher.mjs).
if command -v pulseaudio >/dev/null 2>&1; then
    mkdir -p "$XDG_RUNTIME_DIR"
    pulseaudio --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -n -L module-native-protocol-unix -L "module-null-sink sink_name=e2e_null" \
        >"$VELLUMORA_E2E_LOGS/pulse.log" 2>&1 &
    for _ in $(seq 50); do
        [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break
        sleep 0.1
    done
fi
echo "$DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
