#!/usr/bin/env bash
# The README's "From another engine" as a program: examples/c_engine, plain C,
# is built against the installed package as an outside project, once with
# CMake on a machine that lacks the kit's private dependencies and once with
# pkg-config, and each build plays a whole play-test against the reference
# service with a refused launch token, so the player logs in through the
# login screen with typed text. Checks: the README's lines are the program's,
# the player is admitted after the login, the rendered buffer shows a marker
# under every finger, and after the flush the service holds both files byte
# for byte.
#   run_c_engine.sh SOURCE_DIR BUILD_DIR WORK_DIR SERVICE "C_FLAGS" "LINK_FLAGS"
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3 service=$4 c_flags=${5:-} link_flags=${6:-}
example=$source_dir/examples/c_engine
source "$(dirname "$0")/outside_project.sh"
rm -rf "$work"
mkdir -p "$work/service"

check_readme_snippet "## From another engine" '```c' "/*" main.c
# The C interface's library holds the whole kit: its consumer needs nothing else.
build_from_installed_package -C "$source_dir/tests/consumer/no_private_dependencies/cache.cmake" \
  "-DCMAKE_C_FLAGS=$c_flags" "-DCMAKE_EXE_LINKER_FLAGS=$link_flags"
# shellcheck disable=SC2046,SC2086 # the flags are words; CC and VANTORIX_EMULATOR are a cross build's
${CC:-cc} -std=c99 -pedantic -Wall -Werror $c_flags "$example/main.c" -o "$work/c_engine-pkg-config" \
  $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs vantorix_sdk_c) \
  $link_flags -Wl,-rpath,"$work/prefix/lib"
start_service_with_playtest engine engine-password cgame

for engine in "$work/build/c_engine" "$work/c_engine-pkg-config"; do
  echo "${engine#"$work"/}:"
  rm -rf "$work/documents" && mkdir -p "$work/documents"
  new_playtest engine cgame
  # A token the service does not know: the kit shows its login screen.
  refused_url=$(sed 's/launchToken=[^&]*/launchToken=not-a-token/' <<<"$launch_url")
  VANTORIX_DOCUMENTS_DIR=$work/documents VANTORIX_SERVICE_BASE_URL=$base C_ENGINE_LOGIN=engine:engine-password \
    ${VANTORIX_EMULATOR:-} "$engine" "$refused_url" >"$work/engine.out" 2>"$work/engine.err" || true
  cat "$work/engine.out"
  grep -qx "c_engine: admitted after a login, markers under 3 of 3 fingers, uploads delivered" "$work/engine.out" || {
    cat "$work/engine.err" >&2
    exit 1
  }
  check_received_files engine
done
