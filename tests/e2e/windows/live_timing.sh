#!/usr/bin/env bash
# The tray program's live timing page: with [live] port set it serves
# /race.json while a race runs (the order and laps the stand-in has played),
# /health follows the link, and the tray menu's "Open live timing" opens the
# page in the browser. A
# port already taken is said in a message box and the program runs on.
source "$(dirname "$0")/lib.sh"
setup
ini="$INSTALL_DIR/trbk.ini"

free_port() { /usr/bin/python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"; }
live_port=$(free_port)
get() { curl -s -o "$WORK_DIR/body" -w '%{http_code}' --max-time 3 "http://127.0.0.1:$live_port$1" || true; }
# A Python condition on the race.json served now, as `race`.
race_is() {
  [ "$(get /race.json)" = 200 ] &&
    /usr/bin/python3 -c "import json, sys; race = json.load(open(sys.argv[1])); sys.exit(0 if ($1) else 1)" \
      "$WORK_DIR/body"
}

note "settings: binary InSim 10 over TCP, the live page on 127.0.0.1:$live_port"
network_settings "$ini" "insimversion = 10"
# The template's last line has no line end.
printf '\r\n[live]\r\nport = %d\r\n' "$live_port" >>"$ini"

note "a race played slowly, lap by lap"
sed 's/wait 200ms/wait 4000ms/' "$SOURCE_DIR/tools/races/sample.race" >"$WORK_DIR/race.race"
"$HOST_STANDIN" --insim 10 --host 0.8C --tcp --port 35743 --isi-timeout 60 "$WORK_DIR/race.race" \
  >"$WORK_DIR/race.out" 2>&1 </dev/null &
standin=$!
started_pids+=("$standin")
export TARNBECK_TICK_MS=500
start_program

export -f get race_is
export live_port WORK_DIR
wait_until '[ "$(get /health)" = 200 ]' 30 || fail "/health did not say the link is up: $(cat "$WORK_DIR/body")"
grep -q '"link": *"up"' "$WORK_DIR/body" || fail "/health answers 200 without the link up: $(cat "$WORK_DIR/body")"
wait_until "race_is 'len(race[\"order\"]) == 3 and race[\"session\"][\"track\"] == \"BL1\"'" 30 ||
  fail "race.json never showed the three drivers on BL1: $(cat "$WORK_DIR/body")"
wait_until "race_is 'any(p[\"laps\"] >= 1 and p[\"lastLapMs\"] for p in race[\"order\"])'" 30 ||
  fail "race.json never showed a completed lap: $(cat "$WORK_DIR/body")"
kill -0 "$standin" 2>/dev/null || fail "the race was over before race.json showed it"
names=$(/usr/bin/python3 -c "import json, sys; print(' '.join(sorted(p['name'] for p in json.load(open(sys.argv[1]))['order'])))" "$WORK_DIR/body")
[ "$names" = "Alice Bob Carol" ] || fail "race.json names $names"
[ "$(get /)" = 200 ] && grep -q '<html' "$WORK_DIR/body" || fail "the page is not served"
[ "$(get /nowhere)" = 404 ] || fail "an unknown path is not 404"

note "the tray menu offers the page; its command opens the page in the browser"
driver tray-mouse 516
driver wait "#32768" - 10 || fail "the right button opened no menu"
sleep 0.5
screenshot live-tray-menu
driver cancel-menu
driver wait-gone "#32768" - 10 || fail "the menu did not close"
# Wine hands web addresses to the browsers its settings list: here a script
# that writes down what it was given.
printf '#!/bin/sh\necho "$@" >"%s"\n' "$WORK_DIR/opened" >"$WORK_DIR/browser.sh"
chmod +x "$WORK_DIR/browser.sh"
"$WINE" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$WORK_DIR/browser.sh" /f >/dev/null 2>&1 </dev/null
driver command 32790
wait_until "[ -s '$WORK_DIR/opened' ]" 20 || fail "\"Open live timing\" opened no browser"
grep -qx "http://127.0.0.1:$live_port/" "$WORK_DIR/opened" || fail "the browser was given $(cat "$WORK_DIR/opened")"

finish_standin "$standin" "$WORK_DIR/race.out"
wait_until '[ "$(get /health)" = 503 ]' 15 ||
  fail "/health did not say the link is down after the host closed it"

note "Close ends the program and the page"
driver command 32779
wait_exit "$PROGRAM_PID" 60 || fail "Close did not end the program"
[ "$EXIT_CODE" -eq 0 ] || fail "the program ended with $EXIT_CODE after Close"
[ "$(get /health)" = 000 ] || fail "the page still answers after Close"

note "a port already taken: a message box, and the program runs on"
/usr/bin/python3 -c "
import socket, time
s = socket.socket(); s.bind(('127.0.0.1', $live_port)); s.listen(); time.sleep(120)" &
holder=$!
started_pids+=("$holder")
sleep 0.5
start_program
driver wait "#32770" "Live Timing" 30 || fail "no message box about the taken port"
driver texts "Live Timing" >"$WORK_DIR/box.txt"
grep -q "cannot listen on 127.0.0.1:$live_port" "$WORK_DIR/box.txt" || { cat "$WORK_DIR/box.txt"; fail "the message box does not name the port"; }
screenshot live-port-taken
driver close "#32770" "Live Timing"
driver wait "TARNBECK" "Tarnbeck" 30 || fail "the program did not run on after the message"
driver command 32779
wait_exit "$PROGRAM_PID" 60 || fail "Close did not end the program"
[ "$EXIT_CODE" -eq 0 ] || fail "the program ended with $EXIT_CODE after Close"
echo "PASS"
