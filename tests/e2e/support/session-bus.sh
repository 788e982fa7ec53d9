#!/bin/sh
# Runs inside `dbus-run-session`: starts an unlocked keyring on the private bus, prints the bus
# address for the test, and keeps the bus until the test closes this script's standard input.
set -eu
printf '%s' "$VELLUMORA_E2E_KEYRING_PASSWORD" |
    gnome-keyring-daemon --foreground --unlock --components=secrets \
        >"$VELLUMORA_E2E_LOGS/keyring.log" 2>&1 &
gdbus wait --session --timeout 20 org.freedesktop.secrets
echo "$DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
