#!/usr/bin/env bash
# The page's online play: builds the page with tools/build-web, then plays online in headless
# Chromium against a nats-server and referee on free loopback ports (online_test.cjs).
set -euo pipefail
cd "$(dirname "$0")/../.."
: "${QUILLANE_REFEREE:?the referee program}"
tools/build-web
# QUILLANE_DESKTOP, the desktop game, plays a page too.
node tests/web/online_test.cjs build/web "${QUILLANE_DESKTOP:-}"
