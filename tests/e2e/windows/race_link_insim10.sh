#!/usr/bin/env bash
# The tray program linked to a current host: with insimversion = 10 it
# declares InSim 10 over TCP, and the stand-in playing a 0.8C host sends the
# 48-place start order only to such a program. The sample race, with a
# parked object among the players, is saved with every driver's start order
# and running positions, and without the object; the link's reports reach
# log.txt, none about the host's version; "Close" ends the program cleanly.
source "$(dirname "$0")/lib.sh"
setup
ini="$INSTALL_DIR/trbk.ini"
stats_dir="$INSTALL_DIR/xmlstats"
xpath() { xmllint --xpath "$1" "$2"; }

note "settings: binary InSim 10 over TCP to 127.0.0.1:35743"
network_settings "$ini" "insimversion = 10"

note "the 0.8C host stand-in plays the sample race with a parked object"
# Nodes come with RST; the start order (REO) from the joins' start fields;
# the parked car joins after the drivers and is in one full car packet.
sed -e 's/^RST laps=3 track=BL1 weather=1 wind=0 ack=1$/RST laps=3 track=BL1 weather=1 wind=0 nodes=600 finish=20 ack=1/' \
    -e 's/^NPL id=3 \(.*\)$/NPL id=3 \1\nNPL id=9 user=park name="Parked" car=UF1 object=2/' \
    -e 's/^STA finished=0/REO\nSTA finished=0/' \
    -e '0,/^SP id=1 split=1/s/^SP id=1 split=1/MCI all=1 car(id=9 lap=7 node=300 speed=20000)\nSP id=1 split=1/' \
    "$SOURCE_DIR/tools/races/sample.race" >"$WORK_DIR/race.race"
grep -q '^NPL id=9 .*object=2' "$WORK_DIR/race.race" || fail "the parked object was not added to the race"
"$HOST_STANDIN" --insim 10 --host 0.8C --tcp --port 35743 --isi-timeout 60 "$WORK_DIR/race.race" \
  >"$WORK_DIR/race.out" 2>&1 </dev/null &
standin=$!
started_pids+=("$standin")
export TARNBECK_TICK_MS=500
start_program
finish_standin "$standin" "$WORK_DIR/race.out"
grep -q 'ISI .*insimver=10' "$WORK_DIR/race.out" || fail "the program did not declare InSim 10"
grep -q 'type 36, 52 bytes' "$WORK_DIR/race.out" || fail "no 52-byte start order went to the program"
grep -qF 'race stats were saved!' "$WORK_DIR/race.out" || fail "the game was not told of the save"

shopt -s nullglob
saved=("$stats_dir"/*.xml)
[ ${#saved[@]} -eq 1 ] || fail "expected one stats file, found ${#saved[@]}"
stats=${saved[0]}
xmllint --noout "$stats" || fail "the stats file is not well-formed XML"
[ "$(xpath 'string(//PLAYERCOUNT)' "$stats")" = 3 ] || fail "PLAYERCOUNT is not 3"
[ "$(xpath 'count(/TRBKSTATS/PLAYERS/PLAYER)' "$stats")" = 3 ] || fail "not three players"
grep -q Parked "$stats" && fail "the parked object is in the stats file"
for pair in Alice:1 Bob:2 Carol:3; do
  name=${pair%:*} start=${pair#*:}
  [ "$(xpath "string(//PLAYER[NAME='$name']/STARTORDER)" "$stats")" = "$start" ] ||
    fail "$name's start order is not $start"
done
[ "$(xpath "string(//PLAYER[NAME='Bob']/LAPS/LAP[2]/LAPPOSITION)" "$stats")" = 1 ] || fail "the running order"
[ "$(xpath "string(//PLAYER[NAME='Carol']/LAPS/LAP[1]/LAPPOSITION)" "$stats")" = 3 ] ||
  fail "the parked object counted in the running order"
# The link's reports reach log.txt (the stand-in's end closed the link);
# none is about the version of a host the program speaks.
grep -q 'InSim: the InSim host closed the connection' "$INSTALL_DIR/log.txt" ||
  fail "the link's reports are not in log.txt"
if grep -q 'InSim version' "$INSTALL_DIR/log.txt"; then
  grep 'InSim: ' "$INSTALL_DIR/log.txt"
  fail "the link reported the version of a host it speaks"
fi

note "Close ends the program"
driver command 32779
wait_exit "$PROGRAM_PID" 60 || fail "Close did not end the program"
[ "$EXIT_CODE" -eq 0 ] || fail "the program ended with $EXIT_CODE after Close"
echo "PASS"
