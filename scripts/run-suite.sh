#!/usr/bin/env bash
# scripts/run-suite.sh <build directory> [jobs]: runs a build's whole ctest
# suite once. A test that fails fails the run: a whole-program test that
# fails now and then has a cause to find, so nothing is run a second time.
set -euo pipefail
build=$1
jobs=${2:-$(nproc)}
exec ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$jobs"
