// Turns race script lines into steps: packets to send, pauses, and replies
// the tracker must send back.
#include "race_script.h"

#include <cstdlib>
#include <sstream>

#include "insim9_world.h"
#include "script_tokens.h"
#include "simulator_packets.h"

namespace {

// "200ms", "2s", "1.5s".
bool parseDuration(const std::string& text, std::chrono::milliseconds& duration) {
  double scale = 0;
  std::string number;
  // Test "ms" before "s", because "200ms" also ends in 's'; the size checks leave at least one
  // character for the number.
  if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
    scale = 1;
    number = text.substr(0, text.size() - 2);
  } else if (text.size() > 1 && text.back() == 's') {
    scale = 1000;
    number = text.substr(0, text.size() - 1);
  } else {
    return false;
  }
  // Only digits and dots get past this, so signs, exponents and spaces are refused before strtod
  // sees them.
  if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  // Catches text that strtod stops short on, such as "1.2.3", where parsing ends at the second
  // dot.
  if (*end != '\0') return false;
  // Rounds to the nearest millisecond: "1.5s" gives 1500.5, which truncates to 1500, and "0.0004s"
  // gives 0.9, which truncates to 0.
  duration = std::chrono::milliseconds(static_cast<long long>(value * scale + 0.5));
  return true;
}

// An expected reply: the words between "expect" and its options (which come
// last), taken from the source text so quotes and escapes stay as written.
// Empty when an option stands before the reply.
std::string expectedReply(const ScriptTokens& tokens) {
  // Keeps the leading space of the remainder, so each option below can be matched with its own
  // leading space.
  std::string text = tokens.source.substr(std::string("expect").size());
  // Options are peeled off the end, last first. For "expect ACK 7 within=2s" the suffix "
  // within=2s" is erased, and trimming leaves "ACK 7".
  for (std::size_t i = tokens.fields.size(); i > 0; --i) {
    std::string option = " " + tokens.fields[i - 1].first + "=" + tokens.fields[i - 1].second;
    // On an all-blank remainder npos + 1 wraps to 0, so no option can match and the result is
    // empty.
    std::string::size_type end = text.find_last_not_of(" \t") + 1;
    if (end >= option.size() && text.compare(end - option.size(), option.size(), option) == 0) {
      text.erase(end - option.size());
    } else {
      // An option not written exactly as " key=value" at the end, for example with a reply word
      // after it, leaves the reply unrecoverable.
      return std::string();
    }
  }
  std::string::size_type first = text.find_first_not_of(" \t");
  std::string::size_type last = text.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool parseExpect(const ScriptTokens& tokens, ScriptStep& step, std::string& error) {
  step.kind = ScriptStep::Expect;
  // The wait limit used when no within= option is given; poke keeps the step's own default unless
  // it is set.
  step.duration = std::chrono::seconds(10);
  for (const auto& [key, value] : tokens.fields) {
    std::chrono::milliseconds* target = nullptr;
    if (key == "within")
      target = &step.duration;
    else if (key == "poke")
      target = &step.poke;
    if (target == nullptr) {
      error = "expect takes the options within= and poke=, not '" + key + "'";
      return false;
    }
    if (!parseDuration(value, *target)) {
      error = "bad duration '" + value + "' (write 200ms or 2s)";
      return false;
    }
  }
  step.expected = expectedReply(tokens);
  // The reply must be non-empty and backed by at least one plain value token, and grouped tokens
  // are refused.
  if (step.expected.empty() || tokens.values.empty() || !tokens.groups.empty()) {
    error = "expect needs a reply before its options, e.g. expect ACK 7 within=2s";
    return false;
  }
  return true;
}

// Binary InSim lines are checked by building them in a world of their own,
// in script order, as they will be built when played.
bool parseInsim9Step(const ScriptTokens& tokens, ScriptStep& step, Insim9World& world, std::string& error) {
  if (tokens.command == "close") {
    step.kind = ScriptStep::Close;
    if (!tokens.values.empty() || !tokens.fields.empty() || !tokens.groups.empty()) {
      error = "close takes nothing";
      return false;
    }
    return true;
  }
  step.kind = ScriptStep::Send;
  step.tokens = tokens;
  std::vector<Packet9> packets;
  // The built packets are thrown away and only success is kept. Building still updates the shared
  // world, so later lines are checked against it.
  return world.build(tokens, packets, error);
}

bool parseStep(const ScriptTokens& tokens, ScriptStep& step, ScriptProtocol protocol, Insim9World& world,
               std::string& error) {
  step.source = tokens.source;
  if (tokens.command == "wait") {
    step.kind = ScriptStep::Wait;
    if (tokens.values.size() != 1 || !tokens.fields.empty() || !tokens.groups.empty() ||
        !parseDuration(tokens.values[0], step.duration)) {
      error = "wait needs one duration, e.g. wait 200ms or wait 2s";
      return false;
    }
    return true;
  }
  if (tokens.command == "expect") return parseExpect(tokens, step, error);
  // In Insim9 scripts "BROKEN" is routed here even though it is not a packet command.
  if (protocol == ScriptProtocol::Insim9 && (tokens.command == "close" || tokens.command == "BROKEN" ||
                                                isPacketCommand(tokens.command))) {
    return parseInsim9Step(tokens, step, world, error);
  }
  if (!isPacketCommand(tokens.command)) {
    error = "unknown command '" + tokens.command + "' (a packet name, wait or expect)";
    return false;
  }
  step.kind = ScriptStep::Send;
  return buildSimulatorPacket(tokens, step.packet, error);
}

}  // namespace

bool parseRaceScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error,
                     ScriptProtocol protocol) {
  steps.clear();
  // One world for the whole script, so the InSim lines are checked in the order they will be
  // played.
  Insim9World world;
  std::istringstream lines(text);
  std::string line;
  // Counts every physical line, including blank ones, so error messages and step.line match the
  // text.
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Drops the carriage return from CRLF line endings before tokenizing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ScriptTokens tokens;
    std::string fault;
    ScriptStep step;
    step.line = number;
    if (!splitScriptLine(line, tokens, fault) ||
        (!tokens.command.empty() && !parseStep(tokens, step, protocol, world, fault))) {
      error = "line " + std::to_string(number) + ": " + fault;
      // Stops at the first bad line. Steps parsed before it stay in the vector.
      return false;
    }
    // Lines that yield no command make no step.
    if (!tokens.command.empty()) steps.push_back(std::move(step));
  }
  return true;
}
