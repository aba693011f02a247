#!/usr/bin/env bash
# Installs what is missing, builds the release program and runs it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target tessarolune
exec build/release/src/tessarolune "$@"
