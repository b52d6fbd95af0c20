// The race report's upload after its stats file, against a real FTP server on
// 127.0.0.1: into the same folder with a log line of its own, a failure that
// leaves the stats file's outcome alone, and nothing new while the report is off.
#include "config/settings.h"
#include "config/shared_state.h"
#include "output/upload.h"
#include "system/clock.h"
#include "support/ftp_server.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

const char kStatsName[] = "stats_061121_1206_BL1_race5.xml";
const char kReportName[] = "stats_061121_1206_BL1_race5.html";
const char kDocument[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<TRBKSTATS><TRACK/></TRBKSTATS>\n";
const char kPage[] = "<!DOCTYPE html>\n<html><body>caf\xC3\xA9</body></html>\n";

class ReportUpload : public ::testing::Test {
 protected:
  // One FTP server serves the whole suite; SetUp empties its root before each test, so no test
  // sees files another test uploaded.
  static void SetUpTestSuite() { server = std::make_unique<FtpServer>(); }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    // A server that failed to start stops each test here with its own reason, instead of surfacing
    // later as upload failures.
    ASSERT_TRUE(server->running()) << server->failure();
    // With the fixed clock, every log entry starts with the exact stamp "21.11 12:06:46" that the
    // expectations spell out.
    setFixedLocalTime(LocalTime{2006, 11, 21, 12, 6, 46});
    // Discards any outcome an earlier test left, so later calls read only this test's upload.
    takeUploadOutcome();
    for (const fs::directory_entry& entry : fs::directory_iterator(server->root()))
      fs::remove_all(entry.path());
    // The upload address points into "stats/", so that remote folder has to exist before each
    // upload.
    fs::create_directory(remote("stats"));
    // Both local files are written fresh before each test; the test for a missing report deletes
    // the page afterwards.
    std::ofstream(folder.path() / kStatsName) << kDocument;
    std::ofstream(folder.path() / kReportName) << kPage;
  }
  void TearDown() override {
    setFixedLocalTime(std::nullopt);
    // Default settings again, so no later suite inherits the FTP address or the report switch.
    replaceSettings(Settings());
  }

  // Passing a wrong password makes the login fail, which gives a stats upload that fails.
  void useServer(bool htmlreport, const std::string& password) {
    Settings settings;
    settings.ftpaddr = "ftp://127.0.0.1/stats/";
    settings.httpaddr = "http://h/stats/";
    settings.ftpuser = server->user();
    settings.ftppw = password;
    settings.htmlreport = htmlreport;
    replaceSettings(settings);
  }
  // Only the stats file's path is passed, yet the report arrives too, taken from beside it under
  // the same stem with ".html".
  void upload() { uploadStatsFile((folder.path() / kStatsName).string(), FtpUploadOptions{server->port()}); }

  fs::path remote(const std::string& relative) const { return fs::path(server->root()) / relative; }
  // The log lands in the current folder, which is the scratch folder made current below.
  std::string log() const { return readFileBytes(folder.path() / "log.txt"); }
  // The entry a successful stats upload writes: the time stamp, the file's HTTP address, a second
  // address carrying the host and path URL-encoded, and a blank line.
  static std::string statsEntry() {
    return asTextFile(std::string("21.11 12:06:46\nhttp://h/stats/") + kStatsName +
                      "\nhttp://lfsreport.example.com/lfsreport/index.php?qfile=&rfile=h%2Fstats%2F" +
                      kStatsName + "\n\n");
  }

  static std::unique_ptr<FtpServer> server;
  ScratchFolder folder{ScratchFolder::MakeCurrent};
};

std::unique_ptr<FtpServer> ReportUpload::server;

TEST_F(ReportUpload, TheReportFollowsItsStatsFileIntoTheSameFolder) {
  useServer(true, server->password());
  upload();
  EXPECT_EQ(readFileBytes(remote(std::string("stats/") + kStatsName)), kDocument);
  EXPECT_EQ(readFileBytes(remote(std::string("stats/") + kReportName)), kPage);
  // The report's own success does not change the stats file's outcome; the outcome still reads as
  // a plain success.
  EXPECT_EQ(takeUploadOutcome(), UploadSucceeded);
  // The report gets a separate entry after the stats entry, with the same stamp and its HTTP
  // address under the same folder.
  EXPECT_EQ(log(), statsEntry() + asTextFile(std::string("21.11 12:06:46 Race report http://h/stats/") +
                                             kReportName + "\n\n"));
}

TEST_F(ReportUpload, AFailedReportUploadIsLoggedAndTheStatsFileStillSucceeded) {
  // The server cannot store a file where a folder of that name is.
  fs::create_directory(remote(std::string("stats/") + kReportName));
  useServer(true, server->password());
  upload();
  EXPECT_EQ(readFileBytes(remote(std::string("stats/") + kStatsName)), kDocument);
  // The stats outcome stays a success although the report upload failed.
  EXPECT_EQ(takeUploadOutcome(), UploadSucceeded);
  // The entry goes on with the FTP client's reason, which names the code.
  const std::string entry = statsEntry() + asTextFile(std::string("21.11 12:06:46 Race report ") +
                                                      kReportName + " could not be uploaded: ");
  // rfind with start 0 tests only that the log begins with the expected text; the client's reason
  // that follows is not fixed, so it is not compared.
  EXPECT_EQ(log().rfind(entry, 0), 0u) << log();
  // The search starts past the fixed prefix, so the 550 code has to come from the client's reason
  // itself.
  EXPECT_NE(log().find("550", entry.size()), std::string::npos) << log();
}

TEST_F(ReportUpload, AFailedStatsUploadIsNotFollowedByTheReport) {
  // The wrong password makes the login fail, which the log reports with code 530.
  useServer(true, "not-the-password");
  upload();
  EXPECT_EQ(takeUploadOutcome(), UploadFailed);
  const std::string entry = asTextFile("21.11 12:06:46 Couldn\xB4t log into ftp; " +
                                       (folder.path() / kStatsName).string() + " was not uploaded: ");
  EXPECT_EQ(log().rfind(entry, 0), 0u) << log();
  EXPECT_NE(log().find("530", entry.size()), std::string::npos) << log();
  // No report entry appears at all: after a failed stats upload, no report upload is attempted or
  // logged.
  EXPECT_EQ(log().find("Race report"), std::string::npos) << log();
}

TEST_F(ReportUpload, OffOrWithoutAReportOnlyTheStatsFileGoes) {
  // Pass false keeps the report file but switches the report off; pass true switches it on but
  // deletes the file.
  for (bool htmlreport : {false, true}) {
    SCOPED_TRACE(htmlreport ? "on, no report file" : "off");
    // Each pass starts with an empty remote folder, so the absence check sees only that pass's
    // upload.
    fs::remove_all(remote("stats"));
    fs::create_directory(remote("stats"));
    // Removing the log lets the exact comparison see only this pass's entry.
    fs::remove(folder.path() / "log.txt");
    if (htmlreport) fs::remove(folder.path() / kReportName);
    useServer(htmlreport, server->password());
    upload();
    EXPECT_TRUE(fs::exists(remote(std::string("stats/") + kStatsName)));
    EXPECT_FALSE(fs::exists(remote(std::string("stats/") + kReportName)));
    EXPECT_EQ(takeUploadOutcome(), UploadSucceeded);
    EXPECT_EQ(log(), statsEntry());
  }
}

}  // namespace
