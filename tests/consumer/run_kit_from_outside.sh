#!/usr/bin/env bash
# The kit seen from outside: tests/consumer/kit_from_outside is built against
# the installed package as an outside project and run; it starts its own
# loopback receivers and, for the two-run check, itself twice more.
#   run_kit_from_outside.sh SOURCE_DIR BUILD_DIR WORK_DIR "CXX_FLAGS" "LINK_FLAGS"
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3 cxx_flags=${4:-} link_flags=${5:-}
example=$source_dir/tests/consumer/kit_from_outside
source "$(dirname "$0")/outside_project.sh"
rm -rf "$work"
mkdir -p "$work"

build_from_installed_package "-DCMAKE_CXX_FLAGS=$cxx_flags" "-DCMAKE_EXE_LINKER_FLAGS=$link_flags"
${VANTORIX_EMULATOR:-} "$work/build/kit_from_outside" "$work/run"
