# Shared by the benchmark scripts: messages, installing a missing Debian
# package (needs root) and building what they time. Source it after setting
# ROOT, BUILD and BENCH_TAG (the message prefix).

log() { printf '[%s %s] %s\n' "${BENCH_TAG:-bench}" "$(date +%H:%M:%S)" "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }

apt_updated=0
apt_install() {
  [ "$(id -u)" = 0 ] || die "package $1 is missing and installing it needs root"
  if [ "$apt_updated" = 0 ]; then
    apt-get update -qq >/dev/null
    apt_updated=1
  fi
  log "installing $1"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$1" >/dev/null
}

# Builds trilace and spgen (Release, in $BUILD) and names them in TRILACE
# and SPGEN.
build_trilace() {
  log "building Release in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTRILACE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j2 --target trilace spgen >/dev/null
  TRILACE=$BUILD/trilace
  SPGEN=$BUILD/tools/spgen
}

# build_trilace, and the CGAL reference, named in CGAL.
build_trilace_and_reference() {
  build_trilace
  CGAL=$BUILD/cgal_delaunay
  g++ -std=c++17 -O2 -DNDEBUG -o "$CGAL" "$ROOT/bench/cgal_delaunay.cpp" -lgmp -lmpfr
}

# A fresh scratch directory $OUT/NAME.XXXXXX, named in SCRATCH and removed
# (with $OUT, when that is left empty) however the script ends.
make_scratch() {
  mkdir -p "$OUT"
  SCRATCH=$(mktemp -d "$OUT/$1.XXXXXX")
  trap 'rm -rf "$SCRATCH"; rmdir "$OUT" 2>/dev/null || true' EXIT
}

# The median of the numbers on standard input, and of the words of $1.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
median_of() { printf '%s\n' $1 | median; }
