// "tarnbeck --report IN OUT" on outputs that are not for a report: a link, a
// pipe, a folder, the input under its own or another name. Each ends with
// exit 2 and one line, and nothing on disk changes.
#include "output/stats_document.h"
#include "shell/report_command.h"
#include "support/report_races.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// SetUp writes smallRace() as race.xml and keeps its bytes in stats, so each test can check the
// input never changed.
class ReportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelRace race = smallRace();
    std::ostringstream document;
    writeStatsDocument(document, race.players, race.info);
    stats = document.str();
    writeFileBytes(input, stats);
  }

  // argv points into all, which stays alive through the call, and ends with a null pointer as
  // main's argv does; argc leaves that pointer out.
  int run(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"tarnbeck", "--report"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return runReportCommand(static_cast<int>(all.size()), argv.data());
  }

  // Every entry of the folder with its kind and, for files, contents.
  std::string snapshot() {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      // symlink_status records a link as a link instead of following it, so a changed target file
      // shows through its own entry.
      const fs::file_status status = fs::symlink_status(entry.path());
      std::string line = entry.path().string() + " " + std::to_string(static_cast<int>(status.type()));
      if (status.type() == fs::file_type::symlink) line += " -> " + fs::read_symlink(entry.path()).string();
      if (status.type() == fs::file_type::regular) line += " " + readFileBytes(entry.path());
      entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    std::string all;
    for (const std::string& line : entries) all += line + "\n";
    return all;
  }

  ScratchFolder folder;
  const fs::path input = folder.path() / "race.xml";
  std::string stats;
};

// Each case starts from a folder holding only race.xml, builds one output, and expects exit 2,
// exactly one stderr line, and an unchanged folder and input.
TEST_F(ReportCommand, AnOutputThatIsNoRegularFileOrIsTheInputIsRefusedAndNothingChanges) {
  const fs::path elsewhere = folder.path() / "elsewhere.txt";
  const struct {
    const char* what;
    // An empty return means no output argument, so the command picks its default output name.
    std::function<std::string()> prepare;  // makes the output, returns its argument ("" for none)
  } cases[] = {
      {"a link to another file",
       [&] {
         writeFileBytes(elsewhere, "keep");
         fs::create_symlink(elsewhere, folder.path() / "link.html");
         return (folder.path() / "link.html").string();
       }},
      {"a dangling link",
       [&] {
         fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling.html");
         return (folder.path() / "dangling.html").string();
       }},
      {"a named pipe",
       [&] {
         const fs::path pipe = folder.path() / "pipe.html";
         // A failed mkfifo is recorded, but the case still runs with the path.
         EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
         return pipe.string();
       }},
      {"a folder",
       [&] {
         fs::create_directory(folder.path() / "pages");
         return (folder.path() / "pages").string();
       }},
      {"the input by its name", [&] { return input.string(); }},
      {"the input by another spelling", [&] { return (folder.path() / "." / "race.xml").string(); }},
      {"a hard link to the input",
       [&] {
         // A hard link is the input's own file under a second name.
         fs::create_hard_link(input, folder.path() / "same.html");
         return (folder.path() / "same.html").string();
       }},
      {"the default output beside the input is a link",
       [&] {
         writeFileBytes(elsewhere, "keep");
         fs::create_symlink(elsewhere, folder.path() / "race.html");
         return std::string();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what earlier cases left, so no link, pipe or folder carries over into the next case.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path() != input) fs::remove_all(entry.path());
    }
    const std::string output = c.prepare();
    const std::string before = snapshot();
    testing::internal::CaptureStderr();
    const int code = run(output.empty() ? std::vector<std::string>{input.string()}
                                        : std::vector<std::string>{input.string(), output});
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(readFileBytes(input), stats);
  }
}

// Both a name that does not exist yet and an existing regular file take the page; stdout carries
// only the output path.
TEST_F(ReportCommand, ARegularFileOrANewNameTakesTheReport) {
  const struct {
    const char* what;
    bool exists;
  } cases[] = {{"a new name", false}, {"a regular file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path output = folder.path() / "page.html";
    fs::remove(output);
    if (c.exists) writeFileBytes(output, "old page");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({input.string(), output.string()}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), output.string() + "\n");
    EXPECT_EQ(readFileBytes(output).rfind("<!DOCTYPE html>", 0), 0u);
    // The page goes through the temporary name OUTPUT.partial, and none may be left behind.
    EXPECT_FALSE(fs::exists(output.string() + ".partial"));
    EXPECT_EQ(readFileBytes(input), stats);
  }
}

// A link left at the temporary name the page is written to is replaced, not
// written through.
TEST_F(ReportCommand, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
  const fs::path elsewhere = folder.path() / "elsewhere.txt";
  writeFileBytes(elsewhere, "keep");
  const fs::path output = folder.path() / "page.html";
  // A link already sits at the temporary name, pointing at a file that must still read "keep"
  // afterwards.
  fs::create_symlink(elsewhere, output.string() + ".partial");
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({input.string(), output.string()}), 0);
  // Ends the stdout capture; its text is not checked here.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readFileBytes(elsewhere), "keep");
  EXPECT_EQ(readFileBytes(output).rfind("<!DOCTYPE html>", 0), 0u);
}

}  // namespace
