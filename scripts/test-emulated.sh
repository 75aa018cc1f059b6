#!/usr/bin/env bash
# Builds the program and runs the tests that can run under QEMU's user-mode
# emulation, in a tree of another architecture (s390x, the big-endian one, say)
# on this machine: the unit tests and the in-process GUI tests under Xvfb, of a
# normal build and of one with UndefinedBehaviorSanitizer.
# Made for a tree that scripts/emulator.sh lets this machine enter:
#   scripts/emulator.sh s390x
#   scripts/test-in-release.sh --arch s390x --command scripts/test-emulated.sh bookworm
#
# Under the emulator every program of the tree is a process of the emulator,
# with a thread of its own besides the program's, and this leaves out:
#   - the process component's cases that look at a started child from outside:
#     /proc shows the emulator's program, argument words and signal masks, the
#     emulator does vfork() as fork() (a start returns before the child's exec),
#     a child is a zombie before it can be waited for (its second thread ends
#     later), and the emulator refuses PR_SET_CHILD_SUBREAPER and seccomp
#     filters;
#   - the end-to-end tests: they enter mount namespaces (nsenter), which a
#     process of more than one thread cannot (EINVAL); the harness's image
#     test runs;
#   - the check of each test for processes that it leaves running
#     (tests/leftover_check): the emulator refuses PR_SET_CHILD_SUBREAPER, so
#     the tests run without it;
#   - AddressSanitizer: it cannot reserve its shadow memory under the
#     emulator (and on s390x, GCC 12 does not link its Debug build).
# Machines of that architecture itself run scripts/test.sh.
#
# Usage: scripts/test-emulated.sh [--gtk 2|3]   (the toolkit: CMake's default otherwise)
# Environment: VENTROBIK_JOBS, the build's parallel jobs (the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."

gtk=
if [[ ${1:-} == --gtk && ${2:-} =~ ^[23]$ && $# -eq 2 ]]; then
  gtk=$2
elif [[ $# -ne 0 ]]; then
  echo "usage: $0 [--gtk 2|3]" >&2
  exit 2
fi
fail() {
  echo "FAIL: emulated tests: $*" >&2
  exit 1
}
if [[ -n $gtk ]] && ! grep -q VENTROBIK_GTK CMakeLists.txt; then
  fail "this checkout has no choice of toolkit (VENTROBIK_GTK)"
fi

# The program that runs a child of this shell once it has started sleep: the
# emulator, when emulated (from the fork on), otherwise sleep itself.
sleep 10 &
child=$!
for _ in {1..100}; do
  runner=$(readlink "/proc/$child/exe" || true)
  [[ $runner == */sleep || $runner == *qemu* ]] && break
  sleep 0.05
done
kill "$child" 2>/dev/null || true
wait "$child" 2>/dev/null || true
if [[ $runner != *qemu* ]]; then
  fail "$(uname -m) programs run natively here, not emulated: run scripts/test.sh"
fi

# The cases left out, and why (see above).
left_out=(
  "ProcessTest.ChildGetsTheWordsEnvironmentAndDirectory: /proc shows the emulator's program and words"
  "ProcessTest.StartingWhileTheChildRunsStartsNothing: /proc shows the emulator's words"
  "ProcessTest.ChildGetsTheSignalStateOfTheStart: /proc shows the emulator's signal masks"
  "ProcessTest.StopSendsTermThenKillToTheChildAndReapsIt: /proc shows the emulator's signal masks"
  "ProcessTest.AnEndedChildCountsAsRunningUntilTheNextCheck: a zombie before it can be waited for"
  "ProcessTest.StopSignalsOnlyTheChildNotItsGroup: the emulator refuses PR_SET_CHILD_SUBREAPER"
)
filter=-$(printf '%s\n' "${left_out[@]}" | sed 's/:.*//' | paste -sd:)

echo "== $(uname -m), emulated by $runner"
started=$SECONDS
scripts/deps.sh test
echo "== dependencies: $((SECONDS - started)) s"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
# Builds in a folder of its own with CMake's further options and runs there the
# tests but the end-to-end ones, without the cases left out.
run_suite() {
  local dir=$1${gtk:+-gtk$gtk} step=$SECONDS status=0
  shift
  echo "== $dir: build"
  if cmake -S . -B "$dir" -DVENTROBIK_WERROR=ON -DVENTROBIK_BENCH=ON ${gtk:+-DVENTROBIK_GTK=$gtk} \
    "$@" >/dev/null && cmake --build "$dir" -j"${VENTROBIK_JOBS:-$(nproc)}"; then
    echo "== $dir: build: $((SECONDS - step)) s; tests but the end-to-end ones"
    step=$SECONDS
    local excluded
    excluded=$(ctest --test-dir "$dir" -N -L '^e2e$' | sed -n 's/^ *Test *#[0-9]*: //p' |
      { grep -vx e2e_image || true; } | paste -sd'|')
    # No process here can become a subreaper, which the check for processes
    # that a test leaves running needs: the tests run without it.
    local check=$dir/tests/leftover_check
    if [[ -x $check ]] && { [[ $(head -c 2 "$check") == '#!' ]] || ! "$check" true 2>/dev/null; }; then
      printf '#!/bin/sh\nexec "$@"\n' >"$check"
      excluded+="|leftover_check"
    fi
    GTEST_FILTER=$filter tests/with-display.sh ctest --test-dir "$dir" -E "^(${excluded#|})\$" \
      --output-on-failure --timeout 600 | tee "$dir/ctest-summary.log" || status=$?
    echo "== $dir: tests: $((SECONDS - step)) s"
  else
    status=$?
  fi
  [[ $status -eq 0 ]] || failed+=("$dir")
}

run_suite build-emulated -DCMAKE_BUILD_TYPE=RelWithDebInfo
# UBSan alone: see above for AddressSanitizer.
run_suite build-emulated-ubsan -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS=-fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=undefined -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=undefined

echo "== not run under the emulator:"
printf '  %s\n' "${left_out[@]}" "the end-to-end tests (but e2e_image): they enter mount namespaces" \
  "leftover_check, and its check of each test: no process can become a subreaper" \
  "AddressSanitizer: no shadow memory under the emulator"
[[ ${#failed[@]} -eq 0 ]] || fail "the build or tests failed in ${failed[*]}"
echo "== emulated tests passed in $((SECONDS - started)) s"
