#!/usr/bin/env bash
# A local RTMP server for development and tests: nginx with the RTMP module as one
# unprivileged foreground process on a loopback port. Configuration, logs, pid file and
# recordings (every published stream is recorded to <dir>/recordings/<stream>.flv) live
# in a temporary folder. Prints the rtmp:// base URL (publish to <URL>/<stream>) and the
# recording folder once the server accepts connections; stops on SIGTERM or SIGINT.
#
#   devservice/rtmp-server.sh [--port N] [--dir FOLDER] [--append]
#
# --dir keeps everything in FOLDER (which stays afterwards); without it a temporary
# folder is made and removed on exit. --append adds what a stream publishes again (a
# publisher that reconnected) to its recording instead of starting the file anew.
set -euo pipefail

port=""
dir=""
append=off
while [[ $# -gt 0 ]]; do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --append) append=on; shift ;;
    *) echo "usage: $0 [--port N] [--dir FOLDER] [--append]" >&2; exit 1 ;;
  esac
done

module=/usr/lib/nginx/modules/ngx_rtmp_module.so
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
if [[ ! -x "$nginx_bin" || ! -f "$module" ]]; then
  echo "rtmp-server: needs nginx and libnginx-mod-rtmp ($module)" >&2
  exit 1
fi
if [[ -n "$port" && ! "$port" =~ ^[0-9]+$ ]]; then
  echo "rtmp-server: --port wants a number" >&2
  exit 1
fi

owned_dir=""
if [[ -z "$dir" ]]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/veltrano-rtmp.XXXXXX")
  owned_dir="$dir"
fi
mkdir -p "$dir/recordings" "$dir/logs"
dir=$(cd "$dir" && pwd)

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [[ -z "$port" ]]; then
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! port_in_use "$candidate"; then port=$candidate; break; fi
  done
fi

# One process, no master: nothing to drop privileges to, so it runs alike as root (the
# "user" line is only resolved, never applied) and as a normal user.
user_line=""
if [[ $(id -u) -eq 0 ]]; then user_line="user root root;"; fi
cat > "$dir/nginx.conf" <<CONF
$user_line
load_module $module;
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log info;
events { worker_connections 64; }
rtmp {
  server {
    listen 127.0.0.1:$port;
    chunk_size 4096;
    access_log $dir/logs/access.log;
    application live {
      live on;
      record all;
      record_path $dir/recordings;
      record_unique off;
      record_append $append;
    }
  }
}
CONF

"$nginx_bin" -p "$dir" -e "$dir/logs/error.log" -c "$dir/nginx.conf" &
server=$!

stop() {
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  if [[ -n "$owned_dir" ]]; then rm -rf "$owned_dir"; fi
  exit 0
}
trap stop TERM INT

for _ in $(seq 1 100); do
  if port_in_use "$port"; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "rtmp-server: nginx did not start:" >&2
    cat "$dir/logs/error.log" >&2 || true
    if [[ -n "$owned_dir" ]]; then rm -rf "$owned_dir"; fi
    exit 1
  fi
  sleep 0.05
done

echo "rtmp://127.0.0.1:$port/live"
echo "recordings: $dir/recordings"
wait "$server" || true
