#!/usr/bin/env bash
# The tray program killed hard in the middle of a race over the binary InSim
# (its Wine process gets SIGKILL after lap 2) and started again: it finds the
# race journal, links to the host still running the same race and carries on,
# so the race's one stats file holds every lap and the game hears "saved!"
# once, at the real end.
source "$(dirname "$0")/lib.sh"
setup
ini="$INSTALL_DIR/trbk.ini"
stats_dir="$INSTALL_DIR/xmlstats"
xpath() { xmllint --xpath "$1" "$2"; }

network_settings "$ini" "insimversion = 9" "transport = tcp"

note "the sample race in version 9, with a pause after lap 2"
sed -e 's/^RST laps=3 track=BL1 weather=1 wind=0 ack=1$/RST laps=3 track=BL1 weather=1 wind=0 nodes=600 finish=20 ack=1/' \
    -e 's/^STA finished=0/REO order=1,2,3 ack=5\nSTA finished=0/' \
    -e 's/^expect ACK 28$/expect ACK 28\nwait 4s/' \
    "$SOURCE_DIR/tools/races/sample.race" >"$WORK_DIR/race.race"
grep -q '^wait 4s' "$WORK_DIR/race.race" || fail "the pause was not put into the race"
"$HOST_STANDIN" --insim 9 --tcp --port 35744 --isi-timeout 60 "$WORK_DIR/race.race" >"$WORK_DIR/race.out" 2>&1 </dev/null &
standin=$!
started_pids+=("$standin")
perl -pi -e 's/^serverport = .*?(\r?)$/serverport = 35744$1/' "$ini"
export TARNBECK_TICK_MS=500
start_program
wait_until "grep -q -- '-> LAP id=3 time=1:06.50' '$WORK_DIR/race.out'" 60 || fail "lap 2 was not played"
sleep 1
note "the program is killed hard"
kill -KILL "$PROGRAM_PID"
wait_exit "$PROGRAM_PID" 10 || fail "the killed program did not end"
[ -f "$stats_dir/.race-journal" ] || fail "no race journal after the kill"
shopt -s nullglob
saved=("$stats_dir"/*.xml)
[ ${#saved[@]} -eq 0 ] || fail "a stats file was written before the race end"

note "started again, it carries on"
start_program
finish_standin "$standin" "$WORK_DIR/race.out"
[ "$(grep -cF 'race stats were saved!' "$WORK_DIR/race.out")" = 1 ] || fail "the game was not told of the save once"
saved=("$stats_dir"/*.xml)
[ ${#saved[@]} -eq 1 ] || fail "expected one stats file, found ${#saved[@]}"
xmllint --noout "${saved[0]}" || fail "the stats file is not well-formed XML"
[ "$(xpath 'count(/TRBKSTATS/PLAYERS/PLAYER)' "${saved[0]}")" = 3 ] || fail "not three players"
[ "$(xpath 'string(/TRBKSTATS/PLAYERS/PLAYER[1]/NAME)' "${saved[0]}")" = Bob ] || fail "Bob did not win"
[ "$(xpath 'count(/TRBKSTATS/PLAYERS/PLAYER[1]/LAPS/LAP)' "${saved[0]}")" = 3 ] || fail "Bob's laps before the kill are missing"
[ "$(xpath 'string(/TRBKSTATS/PLAYERS/PLAYER[1]/LAPS/LAP[2]/LAPPOSITION)' "${saved[0]}")" = 1 ] || fail "the running order"
[ "$(xpath 'string(/TRBKSTATS/PLAYERS/PLAYER[1]/LAPS/LAP[3]/LAPPOSITION)' "${saved[0]}")" = 1 ] || fail "the running order after the restart"
# Carried on, not written as a recovered race.
! grep -q "recovered" "$INSTALL_DIR/log.txt" 2>/dev/null || fail "the race was written as recovered"

driver command 32779
wait_exit "$PROGRAM_PID" 60 || fail "Close did not end the program"
[ "$EXIT_CODE" -eq 0 ] || fail "the program ended with $EXIT_CODE after Close"
echo "PASS"
