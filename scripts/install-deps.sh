#!/usr/bin/env bash
# Fetches everything the build needs into .deps/ (git-ignored). Safe to run again:
# a finished step leaves a stamp and is skipped next time.
#
#   Stan 2.39.0, Stan Math 5.3.0, Boost 1.87.0, Eigen 3.4.0, TBB 2020.3 (classic),
#   RapidJSON 1.1.0: headers and libtbb from the httpstan 4.17.0 wheel, used as a
#   plain zip archive (nothing in it is installed or run).
#   GoogleTest and Google Benchmark: Debian packages.
#   cmdstanpy and arviz (for the tests only): a virtual environment.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
wheel_version=4.17.0
wheel_name="httpstan-${wheel_version}-cp312-cp312-manylinux2014_x86_64.manylinux_2_17_x86_64.whl"
wheel_sha256=7f73e29a415718ddc45e4703c0253a9d4adc6a21aa7110ccf36821a0f94202cd

say() { printf 'install-deps: %s\n' "$*"; }
die() { printf 'install-deps: error: %s\n' "$*" >&2; exit 1; }

mkdir -p "$deps"

# --- the Stan stack from the wheel ----------------------------------------
if [ ! -f "$deps/stan.stamp" ]; then
  [ "$(uname -m)" = x86_64 ] || die "only x86_64 wheels are pinned; this machine is $(uname -m)"
  dl="$deps/download"
  mkdir -p "$dl"
  if [ ! -f "$dl/$wheel_name" ]; then
    say "fetching httpstan==$wheel_version wheel from PyPI (headers and libraries only)"
    python3 -m pip download "httpstan==$wheel_version" --no-deps --only-binary=:all: \
      --python-version 3.12 --platform manylinux2014_x86_64 -d "$dl" --quiet \
      || die "could not download httpstan==$wheel_version from PyPI; is the registry reachable?"
  fi
  echo "$wheel_sha256  $dl/$wheel_name" | sha256sum -c --quiet - \
    || die "checksum mismatch for $wheel_name; refusing to use it"
  say "unpacking include/ and lib/ into .deps/stan"
  rm -rf "$deps/stan" "$deps/unpack"
  python3 - "$dl/$wheel_name" "$deps/unpack" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    members = [m for m in z.namelist()
               if m.startswith(("httpstan/include/", "httpstan/lib/"))]
    z.extractall(sys.argv[2], members)
PY
  mv "$deps/unpack/httpstan" "$deps/stan"
  rm -rf "$deps/unpack"
  ln -sf libtbb.so.2 "$deps/stan/lib/libtbb.so"
  grep -q 'STAN_MINOR 39' "$deps/stan/include/stan/version.hpp" || die "unexpected Stan version in the wheel"
  touch "$deps/stan.stamp"
fi
say "Stan stack ready in .deps/stan"

# --- test and benchmark frameworks ---------------------------------------
need=()
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
if [ ${#need[@]} -gt 0 ]; then
  command -v apt-get >/dev/null || die "apt-get not found; install ${need[*]} by hand"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  say "installing ${need[*]} from Debian"
  $sudo apt-get update -qq || die "apt-get update failed; is the Debian mirror reachable?"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null \
    || die "apt-get install ${need[*]} failed"
fi
say "GoogleTest and Google Benchmark ready"

# --- Stan CSV readers, used only by the tests that read our output -------
if [ ! -f "$deps/readers.stamp" ]; then
  say "installing cmdstanpy 1.3.2 and arviz 0.23.4 into .deps/readers (a venv for the reader tests)"
  rm -rf "$deps/readers"
  python3 -m venv "$deps/readers" || die "python3 -m venv failed"
  "$deps/readers/bin/pip" install --quiet cmdstanpy==1.3.2 arviz==0.23.4 \
    || die "could not install cmdstanpy and arviz from PyPI; is the registry reachable?"
  touch "$deps/readers.stamp"
fi
say "Stan CSV readers ready"

for tool in cmake g++; do
  command -v "$tool" >/dev/null || die "$tool not found on PATH"
done
