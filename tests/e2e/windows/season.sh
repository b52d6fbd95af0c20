#!/usr/bin/env bash
# A season in the tray program: with [season] file set, the race the game
# plays is saved and the standings are rebuilt beside it (stats files read
# with XmlLite). Then the standings command of the tray program, with its
# output redirected as a script would run it: the lines, the files and exit
# code 0; a season file that cannot be used gives its line and exit code 2.
source "$(dirname "$0")/lib.sh"
setup
ini="$INSTALL_DIR/trbk.ini"
stats_dir="$INSTALL_DIR/xmlstats"

note "settings: a season over the saved stats files, no FTP"
cp "$SOURCE_DIR/src/config/settings_template.ini" "$ini"
printf '\r\n[output]\r\nhtmlreport = 1\r\n[season]\r\nfile = season.ini\r\n' >>"$ini"
printf '[season]\r\nname = Wine Cup\r\nrounds = xmlstats/*.xml\r\nfastestlap = 1\r\n' >"$INSTALL_DIR/season.ini"

note "a race with the game's window present"
(cd "$WORK_DIR" && exec "$WINE" "$LFS_WINDOW_EXE" >/dev/null 2>&1 </dev/null) &
started_pids+=("$!")
driver wait LFS "Live for Speed" 20 || fail "the game window stand-in did not appear"
"$HOST_STANDIN" --port 35743 --isi-timeout 60 "$SOURCE_DIR/tools/races/sample.race" >"$WORK_DIR/race.out" 2>&1 </dev/null &
standin=$!
started_pids+=("$standin")
export TARNBECK_TICK_MS=500
start_program
wait_exit "$standin" 120 || fail "the game stand-in did not finish its script"
[ "$EXIT_CODE" -eq 0 ] || { tail -20 "$WORK_DIR/race.out"; fail "the game stand-in failed (exit $EXIT_CODE)"; }
wait_until "[ -f '$stats_dir/standings.json' ]" 30 || fail "no standings beside the saved race"
json=$(tr -d '\r' <"$stats_dir/standings.json")
grep -qF '"season": "Wine Cup"' <<<"$json" || fail "the standings name another season"
grep -qF '{"position": 1, "uname": "bob", "name": "Bob", "team": null, "points": 26, "rounds": [26]' <<<"$json" ||
  fail "Bob does not lead with 25 points and the fastest lap: $json"
grep -qF '<a href="./' "$stats_dir/standings.html" || fail "the standings do not link to the race report"
tr -d '\r' <"$INSTALL_DIR/log.txt" | grep -qE '^.* Standings .*standings\.html were written$' ||
  fail "the log does not name the standings: $(cat "$INSTALL_DIR/log.txt")"
driver command 32779
wait_exit "$PROGRAM_PID" 60 || fail "Close did not end the program"

note "the standings command, output redirected"
set +e
(cd "$INSTALL_DIR" && "$WINE" tarnbeck.exe --standings season.ini >"$WORK_DIR/command.out" 2>"$WORK_DIR/command.err" </dev/null)
code=$?
set -e
[ "$code" -eq 0 ] || { cat "$WORK_DIR/command.err"; fail "the command ended with $code"; }
tr -d '\r' <"$WORK_DIR/command.out" | grep -qE '^read xmlstats/.*\.xml$' || fail "no line for the file read"
tr -d '\r' <"$WORK_DIR/command.out" | grep -qx 'wrote standings.json' || fail "no line for standings.json"
[ -f "$INSTALL_DIR/standings.html" ] || fail "no standings.html beside the season file"

note "a season file that names no stats file"
printf '[season]\r\nrounds = nothing/*.xml\r\n' >"$INSTALL_DIR/empty.ini"
set +e
(cd "$INSTALL_DIR" && "$WINE" tarnbeck.exe --standings empty.ini out >"$WORK_DIR/empty.out" 2>"$WORK_DIR/empty.err" </dev/null)
code=$?
set -e
[ "$code" -eq 2 ] || fail "a season without rounds ended with $code, not 2"
tr -d '\r' <"$WORK_DIR/empty.err" | grep -qF 'tarnbeck: empty.ini:2: the rounds name no stats file' ||
  fail "the message does not name the file and line: $(cat "$WORK_DIR/empty.err")"
echo "PASS"
