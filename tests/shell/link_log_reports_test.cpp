// The Windows program's log of the InSim link's reports: which reports reach
// log.txt, in what words, and how many a second.
#include "shell/link_log_reports.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The search resumes one past each match's start, so overlapping matches count: "aa" occurs twice
// in "aaa".
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Reports whose context starts with InSim reach log.txt; socket contexts such as select and Add,
// and a null context, do not.
TEST(LinkLogReports, TheLinksReportsGoToTheLogAndTheSocketsOwnDoNot) {
  // MakeCurrent makes the scratch folder current, which is where log.txt is read from below.
  ScratchFolder folder(ScratchFolder::MakeCurrent);
  SocketHandler handler;
  LinkLogReports reports;
  struct Case {
    const char* context;
    const char* text;
    bool logged;
  };
  const Case cases[] = {
      {"InSim", "the host speaks InSim version 10 but insimversion = 9 is declared", true},
      {"InSim stream", "a packet's Size byte is 0", true},
      {"select", "Bad file descriptor", false},
      {"Add", "Invalid socket", false},
      {nullptr, "no context", false},
  };
  for (const Case& c : cases) reports.OnLogError(handler, nullptr, c.context, 0, c.text, 1);
  // A null text must not fail; it is made after the cases, and the count below still expects two
  // "InSim: " prefixes.
  reports.OnLogError(handler, nullptr, "InSim", 0, nullptr, 1);
  const std::string log = readFileBytes(folder.path() / "log.txt");
  for (const Case& c : cases) {
    EXPECT_EQ(log.find(c.text) != std::string::npos, c.logged) << c.text << "\n" << log;
  }
  EXPECT_NE(log.find("InSim: the host speaks InSim version 10"), std::string::npos) << log;
  EXPECT_EQ(countOf(log, "InSim: "), 2u) << log;
}

TEST(LinkLogReports, AFloodIsCutToAFewASecond) {
  ScratchFolder folder(ScratchFolder::MakeCurrent);
  SocketHandler handler;
  // At most 3 reports a second reach the log.
  LinkLogReports reports(3);
  for (int i = 0; i < 100; ++i) reports.OnLogError(handler, nullptr, "InSim", 0, "flood", 1);
  const std::string log = readFileBytes(folder.path() / "log.txt");
  // All within one second, or straddling the turn of one.
  const std::size_t written = countOf(log, "InSim: flood");
  EXPECT_GE(written, 3u);
  // A burst that crosses into the next second can use two allowances, so at most 3 + 3.
  EXPECT_LE(written, 6u);
}

}  // namespace
