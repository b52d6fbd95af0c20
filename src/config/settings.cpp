// The Settings record, filled from the settings file, and its locked getters.
#include "config/settings.h"

#include "config/ini_file.h"
#include "config/shared_state.h"

namespace {
// The one record every getter reads; replaceSettings swaps it whole under StatsLock, so a reader
// never sees a mix of old and new values.
Settings current;

// Copies the chosen string member while StatsLock is held, so the caller keeps its own copy after
// the lock is released.
std::string copyText(const std::string Settings::*field) {
  std::lock_guard<std::mutex> lock(StatsLock);
  return current.*field;
}
}  // namespace

// Skips spaces and '\t' through '\r', then reads decimal digits. For example, " 8000x" gives 8000,
// while "-5" and "" give fallback. Unsigned arithmetic wraps modulo 2^32.
std::uint32_t scanSettingNumber(const std::string& text, std::uint32_t fallback) {
  std::string::size_type pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return fallback;
  std::uint32_t number = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    number = number * 10u + static_cast<std::uint32_t>(text[pos] - '0');
  }
  return number;
}

// Builds a fresh record and publishes it with one replaceSettings call. Ports fall back to the
// record's own 0 defaults. The season lookup passes a bracketed name, so it matches only a header
// stored exactly as "[season]".
void loadSettings(const IniFile& ini) {
  Settings loaded;
  loaded.outputname = ini.getValue("main", "outputname");
  loaded.outputpath = ini.getValue("main", "outputpath");
  loaded.serverip = ini.getValue("network", "serverip");
  loaded.adminpw = ini.getValue("network", "adminpw");
  loaded.clientport = scanSettingNumber(ini.getValue("network", "clientport"), loaded.clientport);
  loaded.serverport = scanSettingNumber(ini.getValue("network", "serverport"), loaded.serverport);
  loaded.ftpaddr = ini.getValue("extra", "ftpaddr");
  loaded.httpaddr = ini.getValue("extra", "httpaddr");
  loaded.ftpuser = ini.getValue("extra", "ftpuser");
  loaded.ftppw = ini.getValue("extra", "ftppw");
  loaded.insimversion = ini.getValue("network", "insimversion");
  loaded.transport = ini.getValue("network", "transport");
  // Absent from the template: absent, empty or 0 keeps the report off.
  loaded.htmlreport = scanSettingNumber(ini.getValue("output", "htmlreport"), 0) != 0;
  // Absent from the template too: no season unless a file is named.
  loaded.seasonfile = ini.getValue("[season]", "file");
  // With no digits, liveport stays 0, which serves no page.
  loaded.liveport = scanSettingNumber(ini.getValue("live", "port"), 0);
  loaded.liveaddress = ini.getValue("live", "address");
  loaded.liveconnections = scanSettingNumber(ini.getValue("live", "connections"), 0);
  replaceSettings(loaded);
}

void replaceSettings(const Settings& settings) {
  std::lock_guard<std::mutex> lock(StatsLock);
  current = settings;
}

std::uint16_t serverPort() {
  std::lock_guard<std::mutex> lock(StatsLock);
  // Only the low 16 bits are used: a stored 70000 yields port 4464.
  return static_cast<std::uint16_t>(current.serverport & 0xFFFFu);
}

std::uint16_t clientPort() {
  std::lock_guard<std::mutex> lock(StatsLock);
  return static_cast<std::uint16_t>(current.clientport & 0xFFFFu);
}

std::string serverIp() { return copyText(&Settings::serverip); }
std::string adminPassword() { return copyText(&Settings::adminpw); }
std::string outputName() { return copyText(&Settings::outputname); }
std::string outputPath() { return copyText(&Settings::outputpath); }
std::string ftpAddress() { return copyText(&Settings::ftpaddr); }
std::string httpAddress() { return copyText(&Settings::httpaddr); }
std::string ftpUser() { return copyText(&Settings::ftpuser); }
std::string ftpPassword() { return copyText(&Settings::ftppw); }
std::string seasonFile() { return copyText(&Settings::seasonfile); }

// An empty version means the text protocol whatever transport says. Otherwise only "9" or "10"
// with transport "", "tcp" or "udp" is usable. The match is exact, so "UDP" or " 10" give
// Unusable.
LinkProtocol linkProtocol() {
  const std::string version = copyText(&Settings::insimversion);
  const std::string transport = copyText(&Settings::transport);
  if (version.empty()) return LinkProtocol::TextUdp;
  if (version != "9" && version != "10") return LinkProtocol::Unusable;
  if (transport.empty() || transport == "tcp") return LinkProtocol::BinaryTcp;
  if (transport == "udp") return LinkProtocol::BinaryUdp;
  return LinkProtocol::Unusable;
}

// Reports the same two cases that make linkProtocol return Unusable, checking the version first.
// It is empty exactly when linkProtocol gives something usable.
std::string linkProtocolProblem() {
  const std::string version = copyText(&Settings::insimversion);
  const std::string transport = copyText(&Settings::transport);
  if (!version.empty() && version != "9" && version != "10") {
    return "insimversion \"" + version +
           "\" is not a protocol this program speaks (10 for today's hosts, 9 for 0.7 hosts, or empty for "
           "the text protocol); the program does not link to the simulator";
  }
  if (!version.empty() && !transport.empty() && transport != "tcp" && transport != "udp") {
    return "transport \"" + transport +
           "\" is neither tcp nor udp; the program does not link to the simulator";
  }
  return std::string();
}

// An exact text match, so "09" or "10 " declare 0 just like an empty value.
std::uint8_t declaredInSimVersion() {
  const std::string version = copyText(&Settings::insimversion);
  if (version == "9") return 9;
  if (version == "10") return 10;
  return 0;
}

bool htmlReport() {
  std::lock_guard<std::mutex> lock(StatsLock);
  return current.htmlreport;
}

std::uint32_t livePort() {
  std::lock_guard<std::mutex> lock(StatsLock);
  return current.liveport;
}

std::uint32_t liveConnections() {
  std::lock_guard<std::mutex> lock(StatsLock);
  return current.liveconnections;
}

// An empty or absent address falls back to the loopback address.
std::string liveAddress() {
  std::string address = copyText(&Settings::liveaddress);
  return address.empty() ? "127.0.0.1" : address;
}
