#!/usr/bin/env bash
# The README's run command: installs what is missing, builds Kestrune, serves the bundled sample
# site on 127.0.0.1, archives its page with `kestrune --open` (a headless Chromium of its own),
# and shows what went into the archive. Apart from its build folder, everything it writes goes to
# a temporary folder, which it names at the end; the user's own folders are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."

# A build of its own without tests or benchmarks: the demo runs the program and its ZIP library
# only ($KESTRUNE_DEMO_BUILD names another folder for it).
build=${KESTRUNE_DEMO_BUILD:-build-demo}
scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kestrune Dz_Ez32

demo=$(mktemp -d -t kestrune-demo-XXXXXX)
server_pid=
stop_server() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap stop_server EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory resources/sample-site \
    >"$demo/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" \
        2>/dev/null && break
    sleep 0.1
done

mkdir -p "$demo/archive/Internet"
export KESTRUNE_HOME="$demo/data"
echo "Archiving http://127.0.0.1:$port/index.html ..."
mapfile -t saved < <("$build/src/app/kestrune" --open "http://127.0.0.1:$port/index.html" \
    --folder "$demo/archive" --subfolder INTERNET --period daily)
stop_server

archive=${saved[0]}
echo
echo "Archive: $archive"
unzip -l "$archive"
echo "Contents file:"
cat "$demo/archive/Internet/INTERNET_Contents.txt"
echo
echo "Everything of this run is in $demo"
