# Shared by the benchmark scripts: messages, and installing a missing Debian
# package (needs root). Source it after setting BENCH_TAG (the message prefix).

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
