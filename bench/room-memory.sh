#!/usr/bin/env bash
# What the lesson's chat page (WebKitGTK) adds to the room process's memory. The real
# program in room mode enters a lesson twice on a private X server against the local
# course service: once with an entrance reply without a chat address, once with the
# local service's chat page. After the window has settled, the resident set (RSS) and
# the proportional set size (PSS: shared pages divided among their users) of the room
# process and of every process below it (WebKit's web and network processes) are
# added up. Run by hand: bench/room-memory.sh [build folder] [settle seconds]
set -uo pipefail
build=${1:-build}
settle=${2:-15}
bin="$build/bin"
work=$(mktemp -d /tmp/veltrano-room-memory-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The X server and its window manager.
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 grep -q . "$work/display" || { echo "room-memory: no X server"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)

"$bin/veltrano-devservice" --port 0 >"$work/service.log" 2>&1 &
pids+=($!)
url_of_service() { grep -o -m1 'http://[^ ]*' "$work/service.log"; }
wait_for 10 url_of_service >/dev/null || { echo "room-memory: no course service"; exit 1; }
service=$(url_of_service)
token=$(curl -s "$service/web/main/member/login_by_tool?account=13800138000&pass=e10adc3949ba59abbe56e057f20f883e&version=1.1.0.28" |
  grep -o '"token":"[^"]*"' | cut -d'"' -f4)
[[ -n "$token" ]] || { echo "room-memory: no login token"; exit 1; }

descendants() {  # the process and every process below it
  echo "$1"
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do descendants "$child"; done
}

kilobytes() {  # kilobytes FIELD PIDS...: the field of smaps_rollup added up
  local field=$1 total=0 value
  shift
  for pid in "$@"; do
    value=$(awk -v f="$field:" '$1 == f { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

measure() {  # measure LABEL CHAT-ADDRESS
  local label=$1 chat=$2 start body room
  start=$(($(date +%s) * 1000 - 600000))
  body='{"retCode":"0","retMsg":"ok","videoPushUrl":"rtmp://127.0.0.1:1/live/x","videoChatUrl":"'"$chat"'","lessonPictures":[],"lessonInfo":{"lessonId":"1004","lessonTitle":"有理数的乘法","lessonStartTimeNum":"'"$start"'"}}'
  curl -s "$service/admin/reset" >/dev/null
  curl -s -G "$service/admin/scenario" --data-urlencode kind=entrance --data-urlencode action=body \
    --data-urlencode "value=$body" >/dev/null
  mkdir -p "$work/$label"/{config,cache,run}
  chmod 700 "$work/$label"/*
  VELTRANO_SERVICE_URL=$service VELTRANO_WEB_URL=$service VELTRANO_DOWNLOAD_URL=$service \
    VELTRANO_ROOM_TOKEN=$token VELTRANO_FAKE_DEVICES=1 XDG_CONFIG_HOME="$work/$label/config" \
    XDG_CACHE_HOME="$work/$label/cache" XDG_RUNTIME_DIR="$work/$label/run" \
    "$bin/veltrano" RoomID=1004 CourseID=201 Username=13800138000 Nickname=bench \
    >"$work/$label/room.log" 2>&1 &
  room=$!
  entered() { curl -s "$service/admin/logger?format=lines" | grep -q enterroomsucc; }
  wait_for 30 entered || { echo "room-memory: the room was not entered"; cat "$work/$label/room.log"; exit 1; }
  if [[ -n "$chat" ]]; then
    asked() { curl -s "$service/admin/requests?format=lines" | grep -q 'chat'; }
    wait_for 30 asked || echo "room-memory: the chat page was not asked for"
  fi
  sleep "$settle"  # the window and the page settle; the measure is what stays
  local all names
  all=$(descendants "$room")
  names=$(for pid in $all; do tr -d '\n' </proc/"$pid"/comm 2>/dev/null; echo -n " "; done)
  # shellcheck disable=SC2086
  printf '%-10s processes: %-2s RSS %7d kB  PSS %7d kB  (%s)\n' "$label" "$(echo $all | wc -w)" \
    "$(kilobytes Rss $all)" "$(kilobytes Pss $all)" "$names"
  for pid in $all; do
    printf '    %-16s RSS %7d kB  PSS %7d kB\n' "$(tr -d '\n' </proc/"$pid"/comm 2>/dev/null)" \
      "$(kilobytes Rss "$pid")" "$(kilobytes Pss "$pid")"
  done
  kill "$room" 2>/dev/null
  wait "$room" 2>/dev/null
}

measure no-chat ""
measure chat "$service/chat/1004"
