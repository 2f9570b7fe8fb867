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
source "$(dirname "$0")/outside_project.sh"
rm -rf "$work"
mkdir -p "$work/documents" "$work/service"

check_readme_snippet "## Integrating the kit" '```cpp' "//" main.cpp
build_from_installed_package "-DCMAKE_CXX_FLAGS=$cxx_flags" "-DCMAKE_EXE_LINKER_FLAGS=$link_flags"
start_service_with_playtest hello hello-password hellogame

SDL_VIDEODRIVER=offscreen VANTORIX_DOCUMENTS_DIR=$work/documents HELLO_PLAYTEST_SERVICE=$base \
HELLO_PLAYTEST_TAPS="60,340 200,600 330,340" \
  ${VANTORIX_EMULATOR:-} "$work/build/hello_playtest" "$launch_url" >"$work/game.out" 2>"$work/game.err"
cat "$work/game.out"
grep -q "^hello_playtest: admitted, .*uploads delivered$" "$work/game.out" || { cat "$work/game.err" >&2; exit 1; }
grep -q "^hello_playtest: markers seen under 3 of 3 taps$" "$work/game.out" || exit 1

check_received_files game
