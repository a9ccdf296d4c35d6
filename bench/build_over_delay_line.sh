#!/bin/bash
# The game-file build as players meet it: the real `--build` fetching Minecraft 1.8.9's files
# (jar, index, 722 objects, about 110 MiB, generated in the real shape) from a plain static
# mirror through the delay line (a real round trip and a bandwidth cap on loopback addresses),
# beside curl fetching the same files with its connections kept (eight at once for the objects),
# which is the floor. Every row runs both in turn, RUNS times, and prints the medians, the ratio
# and the machine's load before and after the row.
#
# As root, from the repository, with launchers built for the mirror's address:
#   cmake -S . -B build-delay-line -DVEXMOR_BUILD_TESTS=OFF -DVEXMOR_BUILD_BENCHMARKS=OFF \
#     -DVEXMOR_VERSION_MANIFEST_URL=http://127.0.0.1:18090/mc/game/version_manifest_v2.json \
#     -DVEXMOR_ASSET_BASE_URL=http://127.0.0.1:18090/assets
#   cmake --build build-delay-line --target vexmor-launcher
#   bench/build_over_delay_line.sh [RUNS [LAUNCHER...]]     (default: 5, build-delay-line/vexmor-launcher)
# The mirror is written by build/bench-build_game_files. ROWS="rtt_ms:mbit ..." picks the rows
# (default "0:0 20:100 50:100 50:0"; 0:0 is plain loopback, without the delay line).
#
# With RELEASE_KEY naming an Ed25519 private key (PEM), every row also runs `--update-game` of a
# 32 MiB build from a release server (manifest.json and its signature signed with that key, no
# servers.json) beside one curl fetching the same four paths over one kept connection and then
# sha256sum of the file. The launchers must carry the key's public half:
#   openssl genpkey -algorithm ed25519 -out release.pem
#   -DVEXMOR_RELEASE_PUBLIC_KEY=$(openssl pkey -in release.pem -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n')
# COMMANDS="build update-game" picks the commands (default: build, and update-game with a key).
# HOME_ON=DIR puts the launchers' data directory in a folder below DIR (a disk, say) instead of
# memory, where making each file durable costs what it costs there; curl's files stay in memory.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
up=${DELAY_LINE:-../shared/tools/delay-line}/up.sh # the delay line's folder
runs=${1:-5}
shift || true
launchers=("$@")
[ ${#launchers[@]} -gt 0 ] || launchers=(build-delay-line/vexmor-launcher)
rows=${ROWS:-"0:0 20:100 50:100 50:0"}
release_key=${RELEASE_KEY:-}
commands=${COMMANDS:-"build${release_key:+ update-game}"}
port=18090
base=http://127.0.0.1:$port
python=/usr/bin/python3 # Debian's own, not a wrapper that takes seconds to start
work=/dev/shm/vexmor-delay-line # tmpfs: neither side waits for a disk
mirror=$work/mirror
home=$work/home
[ -z "${HOME_ON:-}" ] || home=$(mktemp -d "$HOME_ON/vexmor-delay-line-home.XXXXXX")

server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
cleanup() {
  stop_server
  "$up" down
  rm -rf "$work"
  [ -z "${HOME_ON:-}" ] || rm -rf "$home"
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
build/bench-build_game_files --mirror "$mirror" "$base"
# curl's lists: the four files the build fetches one after the other, then every object.
{
  for path in mc/game/version_manifest_v2.json v1/packages/version/1.8.9.json v1/objects/client.jar v1/packages/index/1.8.json; do
    printf 'url = "%s/%s"\noutput = "%s/curl/%s"\n' "$base" "$path" "$work" "$path"
  done
} > "$work/documents.curl"
while read -r path; do
  printf 'url = "%s%s"\noutput = "%s/curl%s"\n' "$base" "$path" "$work" "$path"
done < "$mirror/objects.txt" > "$work/objects.curl"

# The release server's side: a 32 MiB build and a manifest naming it, signed; no mirror list, so
# servers.json answers 404 as it does where none is published.
if [ -n "$release_key" ]; then
  mkdir -p "$mirror/release/builds"
  head -c $((32 * 1024 * 1024)) /dev/urandom > "$mirror/release/builds/vexmor"
  sha=$(sha256sum "$mirror/release/builds/vexmor" | cut -d' ' -f1)
  printf '{"published": 1700000000, "game": {"version": "9.0", "notes": "", "platforms": {"macos-x86_64": {"file": "builds/vexmor", "sha256": "%s", "size": %d}}}}' \
    "$sha" $((32 * 1024 * 1024)) > "$mirror/release/manifest.json"
  openssl pkeyutl -sign -rawin -inkey "$release_key" -in "$mirror/release/manifest.json" | od -An -tx1 | tr -d ' \n' \
    > "$mirror/release/manifest.json.sig"
  for path in servers.json manifest.json manifest.json.sig builds/vexmor; do
    printf 'url = "%s/release/%s"\noutput = "%s/curl/%s"\n' "$base" "$path" "$work" "$path"
  done > "$work/release.curl"
fi

# Runs a command in the client's namespace (or here, for loopback), prints its wall seconds.
in_client() { if [ "$ns" = 1 ]; then ip netns exec dlc "$@"; else "$@"; fi; }
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" > "$work/out" 2>&1 || { echo "failed: $*" >&2; cat "$work/out" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
build_with() {
  rm -rf "$home"
  in_client env VEXMOR_HOME="$home" "$1" --build
  grep -q '^built$' "$work/out" || return 1
}
build_curl() {
  rm -rf "$work/curl"
  in_client curl -sSf --create-dirs -K "$work/documents.curl" \
    && in_client curl -sSf --create-dirs -Z --parallel-immediate --parallel-max 8 -K "$work/objects.curl"
}
update_game_with() {
  rm -rf "$home"
  in_client env VEXMOR_HOME="$home" VEXMOR_RELEASE_URL="$base/release" "$1" --update-game
  grep -q '^installed ' "$work/out" || return 1
}
# No -f: the 404 of servers.json is an answer like the launcher's, and the rest follows it.
update_game_curl() {
  rm -rf "$work/curl"
  in_client curl -sS --create-dirs -K "$work/release.curl" && sha256sum "$work/curl/builds/vexmor" > /dev/null
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-14s %-12s %-36s %8s %8s %7s   %s\n' "round trip" "command" "launcher" "median" "curl" "ratio" "load before -> after"
for row in $rows; do
  rtt=${row%%:*}
  rate=${row##*:}
  if [ "$rtt" = 0 ]; then
    ns=0
    label="loopback"
    "$python" bench/static_mirror.py "$mirror" 127.0.0.1 $port > "$work/server.log" 2>&1 &
  else
    ns=1
    label="${rtt} ms, $([ "$rate" = 0 ] && echo "no cap" || echo "$rate Mbit")"
    "$up" "$rtt" "$rate" > /dev/null
    ip netns exec dls "$python" bench/static_mirror.py "$mirror" 127.0.0.1 $port > "$work/server.log" 2>&1 &
  fi
  server_pid=$!
  for _ in $(seq 100); do in_client curl -sf -o /dev/null "$base/objects.txt" && break; sleep 0.1; done
  for command in $commands; do
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    declare -A times=()
    curl_times=
    for _ in $(seq "$runs"); do
      for launcher in "${launchers[@]}"; do
        times[$launcher]+="$(seconds_of "${command//-/_}_with" "$launcher") "
      done
      curl_times+="$(seconds_of "${command//-/_}_curl") "
    done
    load_after=$(cut -d' ' -f1-3 /proc/loadavg)
    floor=$(echo "$curl_times" | tr ' ' '\n' | grep . | median)
    for launcher in "${launchers[@]}"; do
      m=$(echo "${times[$launcher]}" | tr ' ' '\n' | grep . | median)
      printf '%-14s %-12s %-36s %7.2fs %7.2fs %6.2fx   %s -> %s   (runs: %s| curl: %s)\n' "$label" "$command" "$launcher" \
        "$m" "$floor" "$(awk -v a="$m" -v b="$floor" 'BEGIN { print a / b }')" "$load_before" "$load_after" \
        "${times[$launcher]}" "$curl_times"
    done
    unset times
  done
  stop_server
  if [ "$ns" = 1 ]; then "$up" down; fi
done
