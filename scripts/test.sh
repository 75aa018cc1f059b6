#!/usr/bin/env bash
# Builds the program and runs every test: formatting, the tests of a normal
# GTK 3 build (build-tests), the same tests of a GTK 3 build with
# AddressSanitizer and UBSan (build-asan) and of a normal GTK 2 build
# (build-gtk2) where the release ships GTK 2, and the checks of the packaging
# (as root in CI also the installed package itself). A release without GTK 2
# has the GTK 2 build reported as skipped, with the reason.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

echo "== formatting"
# Outside a git checkout (a copy of its files, say): every C++ file but those of build folders.
mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp' 2>/dev/null ||
  find . \( -name 'build*' -o -name 'obj-*' -o -name .git \) -prune -o -name '*.[ch]pp' -print | sort)
# The tree's format is the one that clang-format 14 (Debian 12) and 19 (Debian
# 13) agree on. A newer clang-format (Debian testing's) may format a few lines
# otherwise: its differences are shown, but they fail nothing.
format_version=$(clang-format --version | grep -oE 'version [0-9]+' | grep -oE '[0-9]+')
if [[ ${format_version:-0} -le 19 ]]; then
  clang-format --dry-run -Werror "${sources[@]}"
else
  echo "clang-format $format_version is newer than 19: its differences follow, for information only"
  clang-format --dry-run "${sources[@]}" 2>&1 | head -n 40
fi

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The toolkit a program links, by its dynamic dependencies: 2, 3, or none.
toolkit_of() {
  local libraries
  libraries=$(ldd "$1")
  if grep -q 'libgtk-3\.so' <<<"$libraries"; then echo 3
  elif grep -q 'libgtk-x11-2\.0\.so' <<<"$libraries"; then echo 2
  else echo none
  fi
}

# run_suite FOLDER GTK-VERSION CMAKE-OPTIONS...
run_suite() {
  local dir=$1 gtk=$2; shift 2
  echo "== $dir: build (GTK $gtk)"
  cmake -S . -B "$dir" -DVENTROBIK_WERROR=ON -DVENTROBIK_BENCH=ON -DVENTROBIK_GTK="$gtk" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
  local linked
  linked=$(toolkit_of "$dir/ventrobik")
  if [[ $linked != "$gtk" ]]; then
    echo "FAIL: $dir: the program links GTK $linked, not GTK $gtk" >&2
    exit 1
  fi
  echo "== $dir: tests"
  # A failing test does not stop the other builds' tests and the package
  # checks: the closing line counts the failures, and the exit status is 1.
  local status=0
  tests/with-display.sh ctest --test-dir "$dir" --output-on-failure --timeout 300 \
    | tee "$dir/ctest-summary.log" || status=$?
  local total fails skips
  total=$(grep -oE 'tests failed out of [0-9]+' "$dir/ctest-summary.log" | grep -oE '[0-9]+$' || true)
  fails=$(grep -oE '[0-9]+ tests failed out of' "$dir/ctest-summary.log" | grep -oE '^[0-9]+' || true)
  total=${total:-0}
  fails=${fails:-0}
  if [[ $status -ne 0 && $fails -eq 0 ]]; then fails=1; fi # ctest itself failed
  if [[ $fails -gt 0 ]]; then
    echo "FAIL: $dir (GTK $gtk): $fails of $total tests failed" >&2
    failures+=("$dir: $fails")
  fi
  # A test whose every case was skipped (a newer Orca than the walk knows, say)
  # is not a pass; its reason is in ctest's log.
  skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$dir/ctest-summary.log" || true)
  if [[ $skips -gt 0 ]]; then
    echo "== $dir: skipped, and why:"
    grep -aE ' \.\.\. skipped ' "$dir/Testing/Temporary/LastTest.log" || true
  fi
  passed=$((passed + total - skips - fails))
  failed=$((failed + fails))
  skipped=$((skipped + skips))
}

passed=0
failed=0
skipped=0
failures=()

run_suite build-tests 3 -DCMAKE_BUILD_TYPE=RelWithDebInfo
# On s390x, GCC 12 does not link AddressSanitizer's code of a Debug build
# (".LASANPC... defined in discarded section"), and it cannot run emulated.
if [[ $(uname -m) == s390x ]]; then
  echo "== build-asan: skipped: AddressSanitizer does not link on s390x (.LASANPC... defined in discarded section)"
  skipped=$((skipped + 1))
else
  run_suite build-asan 3 -DCMAKE_BUILD_TYPE=Debug -DVENTROBIK_SANITIZE=ON
fi
# GTK 2 where the release ships it (Debian 14 does not; a machine may also
# forbid it with an apt preference): one build more, without the sanitizers,
# whose leaks and faults of the layer above the toolkit build-asan finds.
if scripts/deps.sh --release-has libgtk2.0-dev; then
  run_suite build-gtk2 2 -DCMAKE_BUILD_TYPE=RelWithDebInfo
else
  echo "== build-gtk2: skipped: the release ships no GTK 2 (apt has no candidate for libgtk2.0-dev)"
  skipped=$((skipped + 1))
fi

echo "== packaging"
if ! scripts/package-test.sh; then
  echo "FAIL: the package checks" >&2
  failures+=("package checks")
  failed=$((failed + 1))
fi

echo "tests: $passed passed, $failed failed, $skipped skipped"
if [[ $failed -gt 0 ]]; then
  echo "failed: ${failures[*]}" >&2
  exit 1
fi
