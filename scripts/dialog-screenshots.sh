#!/usr/bin/env bash
# Shows every dialog of the program on a virtual X server (Xvfb) and saves a PNG picture of each,
# for a person to look at: scripts/dialog-screenshots.sh [output folder, default screenshots/].
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-screenshots}")
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DKESTRUNE_BUILD_GUI=ON >/dev/null
cmake --build build --target kestrune_dialog_gallery

# The xcb platform draws through the X server as on a desktop; the gallery runs in a temporary
# home of its own.
QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -dpi 96" \
    build/tests/app/dialogs/kestrune_dialog_gallery "$out"
echo "Pictures of the dialogs are in $out"
