#!/usr/bin/env bash
# Builds the program and runs every test: formatting, the tests of a normal
# build, the same tests of a build with AddressSanitizer and UBSan, and the
# checks of the packaging (as root in CI also the installed package itself).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

echo "== formatting"
# Outside a git checkout (a copy of its files, say): every C++ file but those of build folders.
mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp' 2>/dev/null ||
  find . \( -name 'build*' -o -name 'obj-*' -o -name .git \) -prune -o -name '*.[ch]pp' -print | sort)
clang-format --dry-run -Werror "${sources[@]}"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_suite() {
  local dir=$1; shift
  echo "== $dir: build"
  cmake -S . -B "$dir" -DVENTROBIK_WERROR=ON -DVENTROBIK_BENCH=ON "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
  echo "== $dir: tests"
  tests/with-display.sh ctest --test-dir "$dir" --output-on-failure --timeout 300 \
    | tee "$dir/ctest-summary.log"
  local total
  total=$(grep -oE 'tests failed out of [0-9]+' "$dir/ctest-summary.log" | grep -oE '[0-9]+$')
  passed=$((passed + total))
}

passed=0

run_suite build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVENTROBIK_SANITIZE=ON

echo "== packaging"
scripts/package-test.sh

echo "tests: $passed passed, 0 failed"
