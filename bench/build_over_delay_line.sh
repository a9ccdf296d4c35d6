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
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
up=../shared/tools/delay-line/up.sh
runs=${1:-5}
shift || true
launchers=("$@")
[ ${#launchers[@]} -gt 0 ] || launchers=(build-delay-line/vexmor-launcher)
rows=${ROWS:-"0:0 20:100 50:100 50:0"}
port=18090
base=http://127.0.0.1:$port
python=/usr/bin/python3 # Debian's own, not a wrapper that takes seconds to start
work=/dev/shm/vexmor-delay-line # tmpfs: neither side waits for a disk
mirror=$work/mirror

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
  rm -rf "$work/home"
  in_client env VEXMOR_HOME="$work/home" "$1" --build
  grep -q '^built$' "$work/out" || return 1
}
curl_kept() {
  rm -rf "$work/curl"
  in_client curl -sSf --create-dirs -K "$work/documents.curl" \
    && in_client curl -sSf --create-dirs -Z --parallel-immediate --parallel-max 8 -K "$work/objects.curl"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-14s %-36s %8s %8s %7s   %s\n' "round trip" "launcher" "median" "curl" "ratio" "load before -> after"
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
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  declare -A times=()
  curl_times=
  for _ in $(seq "$runs"); do
    for launcher in "${launchers[@]}"; do
      times[$launcher]+="$(seconds_of build_with "$launcher") "
    done
    curl_times+="$(seconds_of curl_kept) "
  done
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  floor=$(echo "$curl_times" | tr ' ' '\n' | grep . | median)
  for launcher in "${launchers[@]}"; do
    m=$(echo "${times[$launcher]}" | tr ' ' '\n' | grep . | median)
    printf '%-14s %-36s %7.2fs %7.2fs %6.2fx   %s -> %s   (runs: %s| curl: %s)\n' "$label" "$launcher" "$m" "$floor" \
      "$(awk -v a="$m" -v b="$floor" 'BEGIN { print a / b }')" "$load_before" "$load_after" "${times[$launcher]}" "$curl_times"
  done
  unset times
  stop_server
  if [ "$ns" = 1 ]; then "$up" down; fi
done
