# What the outside-project runs share: the README's snippet checked against the
# program, the program built from the installed package, the reference service
# started with a player and a play-test, and the received files compared.
# Sourced by run_hello_playtest.sh and run_c_engine.sh after they set
# source_dir, build_dir, work, service and example.

# Every line of the README's code block after HEADING (fenced FENCE) is a line
# of PROGRAM; blank lines, comments starting COMMENT and "..." are skipped.
check_readme_snippet() {
  local heading=$1 fence=$2 comment=$3 program=$4
  local snippet line trimmed
  snippet=$(awk -v heading="$heading" -v fence="$fence" \
    'index($0, heading) == 1 {on=1} on && $0 == fence {code=1; next} code && /^```/{exit} code' \
    "$source_dir/README.md")
  [ -n "$snippet" ] || { echo "no $fence snippet under the README's $heading" >&2; exit 1; }
  while IFS= read -r line; do
    trimmed=$(sed 's/^ *//' <<<"$line")
    case "$trimmed" in "" | "$comment"* | "..."* | "}") continue ;; esac
    grep -qxF -- "$trimmed" <(sed 's/^ *//' "$example/$program") || {
      echo "README line not in ${example#"$source_dir"/}/$program: $trimmed" >&2
      exit 1
    }
  done <<<"$snippet"
}

# Installs the build into a prefix of its own and builds the example against it
# as an outside project; the arguments are extra cache settings.
build_from_installed_package() {
  cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
  cmake -S "$example" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" "$@" >/dev/null
  cmake --build "$work/build" >/dev/null
}

# Starts the service on a free port (stopped at exit), adds PLAYER with
# PASSWORD and makes a play-test for SCHEME: sets base, launch_url and playtest.
start_service_with_playtest() {
  local player=$1 password=$2 scheme=$3
  export VANTORIX_SERVICE_DATA=$work/service
  "$service" serve --port 0 >"$work/service.out" 2>"$work/service.log" &
  service_pid=$!
  trap 'kill $service_pid 2>/dev/null || true' EXIT
  # On a free port, serve says which --base-url the play-tests need.
  for _ in $(seq 100); do
    grep -q "^play-tests for this service: " "$work/service.out" 2>/dev/null && break
    sleep 0.1
  done
  base=$(sed -n 's/^listening on //p' "$work/service.out")
  playtest_flags=$(sed -n 's/^play-tests for this service: playtest new //p' "$work/service.out")
  [ -n "$base" ] && [ -n "$playtest_flags" ] || {
    echo "the service did not start, or did not say how to make its play-tests" >&2
    cat "$work/service.out" "$work/service.log" >&2
    exit 1
  }
  echo "$password" | "$service" player add "$player" >/dev/null
  new_playtest "$player" "$scheme"
}

# Makes another play-test for PLAYER and SCHEME: sets launch_url and playtest.
new_playtest() {
  local player=$1 scheme=$2
  # shellcheck disable=SC2086 # the flags are words
  launch_url=$("$service" playtest new --player "$player" --scheme "$scheme" $playtest_flags 2>"$work/playtest-id")
  playtest=$(tr -d '[:space:]' <"$work/playtest-id" | sed 's/.*[^0-9a-f]\([0-9a-f]\{32\}\).*/\1/')
}

# The service's copy of each stream equals the local file of WHO.
check_received_files() {
  local who=$1 stream header local_file
  for stream in game input; do
    header=GEV
    [ $stream = input ] && header=INP
    local_file=$(grep -l "^$header" "$work"/documents/*.evt | head -1)
    "$service" playtest get "$playtest" $stream >"$work/received-$stream"
    cmp "$work/received-$stream" "$local_file" || { echo "$stream: the received copy differs" >&2; exit 1; }
    echo "$stream: $(wc -c <"$local_file") bytes received, equal to the $who's file"
  done
}
