#!/usr/bin/env bash
# The README's "From another engine" as a program: examples/c_engine, plain C,
# is built against the installed package as an outside project and plays a
# whole play-test against the reference service with a refused launch token,
# so the player logs in through the login screen with typed text. Checks: the
# README's lines are the program's, the player is admitted after the login,
# the rendered buffer shows a marker under every finger, and after the flush
# the service holds both files byte for byte.
#   run_c_engine.sh SOURCE_DIR BUILD_DIR WORK_DIR SERVICE "C_FLAGS" "LINK_FLAGS"
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3 service=$4 c_flags=${5:-} link_flags=${6:-}
example=$source_dir/examples/c_engine
rm -rf "$work"
mkdir -p "$work/documents" "$work/service"

snippet=$(awk '/^## From another engine/{on=1} on && /^```c$/{code=1; next} code && /^```/{exit} code' \
  "$source_dir/README.md")
[ -n "$snippet" ] || { echo "no C snippet in the README's From another engine" >&2; exit 1; }
while IFS= read -r line; do
  trimmed=$(sed 's/^ *//' <<<"$line")
  case "$trimmed" in ""|"/*"*|"..."*|"}") continue ;; esac
  grep -qxF -- "$trimmed" <(sed 's/^ *//' "$example/main.c") || {
    echo "README line not in examples/c_engine/main.c: $trimmed" >&2
    exit 1
  }
done <<<"$snippet"

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$example" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  "-DCMAKE_C_FLAGS=$c_flags" "-DCMAKE_EXE_LINKER_FLAGS=$link_flags" >/dev/null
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
echo "engine-password" | "$service" player add engine >/dev/null
launch_url=$("$service" playtest new --player engine --scheme cgame --base-url "$base" 2>"$work/playtest-id")
playtest=$(tr -d '[:space:]' <"$work/playtest-id" | sed 's/.*[^0-9a-f]\([0-9a-f]\{32\}\).*/\1/')
# A token the service does not know: the kit shows its login screen.
refused_url=$(sed 's/launchToken=[^&]*/launchToken=not-a-token/' <<<"$launch_url")

VANTORIX_DOCUMENTS_DIR=$work/documents VANTORIX_SERVICE_BASE_URL=$base C_ENGINE_LOGIN=engine:engine-password \
  "$work/build/c_engine" "$refused_url" >"$work/engine.out" 2>"$work/engine.err" || true
cat "$work/engine.out"
grep -qx "c_engine: admitted after a login, markers under 3 of 3 fingers, uploads delivered" "$work/engine.out" || {
  cat "$work/engine.err" >&2
  exit 1
}

for stream in game input; do
  header=GEV
  [ $stream = input ] && header=INP
  local_file=$(grep -l "^$header" "$work"/documents/*.evt | head -1)
  "$service" playtest get "$playtest" $stream >"$work/received-$stream"
  cmp "$work/received-$stream" "$local_file" || { echo "$stream: the received copy differs" >&2; exit 1; }
  echo "$stream: $(wc -c <"$local_file") bytes received, equal to the engine's file"
done
