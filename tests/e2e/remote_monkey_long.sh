#!/usr/bin/env bash
# The remote monkey's long run, kept out of ctest for its length: 20,000 keys
# by default, a fresh seed unless one is given (the run prints it; passing it
# again replays the same keys).
#   tests/e2e/remote_monkey_long.sh <build dir> [keys] [seed]
set -euo pipefail
build=${1:?build dir}
keys=${2:-20000}
seed=${3:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
started=$(date +%s)
"$build/tests/e2e/remote_monkey" --keys "$keys" --seed "$seed"
echo "remote monkey long run: $keys keys, seed $seed, $(($(date +%s) - started)) s wall clock"
