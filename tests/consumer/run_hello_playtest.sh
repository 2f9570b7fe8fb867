#!/usr/bin/env bash
# The README's integration as a program: examples/hello_playtest is built
# against the installed package as an outside project and plays a scripted
# session headless against the reference service. Checks: the README's kit
# lines are the program's, the player is admitted, the kit's marker covers the
# game under every finger, and after flushEvents the receiver holds both files
# byte for byte.
#   run_hello_playtest.sh SOURCE_DIR BUILD_DIR WORK_DIR SERVICE "CXX_FLAGS" "LINK_FLAGS"
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3 service=$4 cxx_flags=${5:-} link_flags=${6:-}
example=$source_dir/examples/hello_playtest
rm -rf "$work"
mkdir -p "$work/documents" "$work/service"

# Every line of the README's integration snippet is a line of the program.
snippet=$(awk '/^## Integrating the kit/{on=1} on && /^```cpp/{code=1; next} code && /^```/{exit} code' \
  "$source_dir/README.md")
[ -n "$snippet" ] || { echo "no integration snippet in the README" >&2; exit 1; }
while IFS= read -r line; do
  trimmed=$(sed 's/^ *//' <<<"$line")
  case "$trimmed" in ""|"//"*|"..."*|"}") continue ;; esac
  grep -qxF -- "$trimmed" <(sed 's/^ *//' "$example/main.cpp") || {
    echo "README line not in examples/hello_playtest/main.cpp: $trimmed" >&2
    exit 1
  }
done <<<"$snippet"

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$example" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  "-DCMAKE_CXX_FLAGS=$cxx_flags" "-DCMAKE_EXE_LINKER_FLAGS=$link_flags" >/dev/null
cmake --build "$work/build" >/dev/null

export VANTORIX_SERVICE_DATA=$work/service
"$service" serve --port 0 >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "^listening on " "$work/service.out" 2>/dev/null && break
  sleep 0.1
done
base=$(sed -n 's/^listening on //p' "$work/service.out")
[ -n "$base" ] || { echo "the service did not start" >&2; cat "$work/service.log" >&2; exit 1; }
echo "hello-password" | "$service" player add hello >/dev/null
launch_url=$("$service" playtest new --player hello --scheme hellogame --base-url "$base" 2>"$work/playtest-id")
playtest=$(tr -d '[:space:]' <"$work/playtest-id" | sed 's/.*[^0-9a-f]\([0-9a-f]\{32\}\).*/\1/')

SDL_VIDEODRIVER=offscreen VANTORIX_DOCUMENTS_DIR=$work/documents VANTORIX_SERVICE_BASE_URL=$base \
HELLO_PLAYTEST_TAPS="60,340 200,600 330,340" \
  "$work/build/hello_playtest" "$launch_url" >"$work/game.out" 2>"$work/game.err"
cat "$work/game.out"
grep -q "^hello_playtest: admitted, .*uploads delivered$" "$work/game.out" || { cat "$work/game.err" >&2; exit 1; }
grep -q "^hello_playtest: markers seen under 3 of 3 taps$" "$work/game.out" || exit 1

for stream in game input; do
  header=GEV
  [ $stream = input ] && header=INP
  local_file=$(grep -l "^$header" "$work"/documents/*.evt | head -1)
  "$service" playtest get "$playtest" $stream >"$work/received-$stream"
  cmp "$work/received-$stream" "$local_file" || { echo "$stream: the received copy differs" >&2; exit 1; }
  echo "$stream: $(wc -c <"$local_file") bytes received, equal to the game's file"
done
