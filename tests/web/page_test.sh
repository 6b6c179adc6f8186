#!/usr/bin/env bash
# The browser test: builds the page with tools/build-web (installing what is missing), then plays it
# in headless Chromium (page_test.cjs).
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build-web
node tests/web/page_test.cjs build/web build/web-cmake/page-images
