#!/usr/bin/env bash
# scripts/run-suite on two small projects: a build that fails stops with the compiler's error and
# exit 1; a suite with a failing test counts it and exits 1.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

mkdir -p "$tmp/broken"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(broken CXX)\nadd_executable(broken broken.cpp)\n' >"$tmp/broken/CMakeLists.txt"
printf 'int main() { return undeclared_name; }\n' >"$tmp/broken/broken.cpp"
out=$(bash "$root/scripts/run-suite" "$tmp/broken" "$tmp/build-broken" 2>&1)
[ $? -eq 1 ] || fail "a failed build must exit 1"
grep -q "undeclared_name" <<<"$out" || fail "the compiler's error is not shown: $out"
grep -q "the build in $tmp/build-broken failed" <<<"$out" || fail "no line says the build failed: $out"
[ ! -e "$tmp/build-broken.counts" ] || fail "a failed build must not count as a suite"

mkdir -p "$tmp/mixed"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(mixed NONE)\nenable_testing()\nadd_test(NAME good COMMAND true)\nadd_test(NAME bad COMMAND false)\n' \
  >"$tmp/mixed/CMakeLists.txt"
bash "$root/scripts/run-suite" "$tmp/mixed" "$tmp/build-mixed" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a failing test must exit 1"
[ "$(cat "$tmp/build-mixed.counts")" = "1 1" ] || fail "counts: $(cat "$tmp/build-mixed.counts")"
echo "1 passed, 0 failed"
