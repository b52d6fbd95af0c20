// Uploading a stats file: the address rules, the report link, the log entry,
// and real uploads to an FTP server on 127.0.0.1 with their outcome and log.
#include "config/settings.h"
#include "config/shared_state.h"
#include "output/report_link.h"
#include "output/upload.h"
#include "system/clock.h"
#include "support/ftp_server.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One row: an address given to splitFtpAddress and the host and directory it must yield.
struct SplitCase {
  const char* address;
  const char* host;
  const char* directory;
};

TEST(SplitFtpAddress, HostAndFolder) {
  const SplitCase cases[] = {
      {"ftp://h/a/b/", "h", "a/b"},
      {"h/a", "h", "a"},
      {"ftp://h/a", "h", "a"},
      {"FTP://h/a", "FTP:", "/h/a"},  // only the lower-case prefix is known
      {"ftp://h/", "h", ""},          // no folder: the login folder
      {"ftp://h", "h", ""},
      {"h//a//", "h", "/a/"},  // only one trailing "/" is dropped
      {"", "", ""},
  };
  // Each row is checked on its own, and the streamed address names the row that fails.
  for (const SplitCase& c : cases) {
    FtpAddressParts parts = splitFtpAddress(c.address);
    EXPECT_EQ(parts.host, c.host) << c.address;
    EXPECT_EQ(parts.directory, c.directory) << c.address;
  }
}

// A leading slash becomes its own "/" level, entered before any name. Empty pieces from doubled or
// trailing slashes vanish. Names with spaces, "#", "%" or ".." pass through untouched, each as one
// level.
TEST(FtpFolderLevels, EachLevelInTheOrderItIsEntered) {
  const struct {
    const char* directory;
    std::vector<std::string> levels;
  } cases[] = {
      {"", {}},
      {"stats", {"stats"}},
      {"stats/2006/november", {"stats", "2006", "november"}},
      {"/abs/x", {"/", "abs", "x"}},
      {"/", {"/"}},
      {"a//b/", {"a", "b"}},
      {"odd name #1%/..", {"odd name #1%", ".."}},
  };
  for (const auto& c : cases) EXPECT_EQ(ftpFolderLevels(c.directory), c.levels) << c.directory;
}

TEST(EncodeHttpAddress, DropsTheSchemeAndEncodesEverySlash) {
  const struct {
    const char* address;
    const char* encoded;
  } cases[] = {
      {"http://h/stats/", "h%2Fstats%2F"},
      {"http://www.example.com/a b&c/", "www.example.com%2Fa b&c%2F"},  // nothing else is encoded
      {"www.example.com/stats/", "mple.com%2Fstats%2F"},  // seven characters go, whatever they are
      {"http://", ""},
      {"http:/", ""},
      {"", ""},
      {"http://h/1/2/3/4/5/6/7/8/9/10/11/12/", "h%2F1%2F2%2F3%2F4%2F5%2F6%2F7%2F8%2F9%2F10%2F11%2F12%2F"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeHttpAddress(c.address), c.encoded) << c.address;
}

// Settings, a fixed clock, a clean outcome and a current folder of its own
// (the log goes there) for every test.
class UploadSettings : public ::testing::Test {
 protected:
  // The clock is pinned so every log stamp is known in advance. takeUploadOutcome is called only
  // to discard whatever outcome an earlier test left. The default settings have an HTTP address
  // and no FTP address.
  void SetUp() override {
    setFixedLocalTime(LocalTime{2006, 11, 21, 12, 6, 46});
    takeUploadOutcome();
    useSettings("", "http://h/stats/");
  }
  // The real clock and default Settings come back, so neither the fixed time nor this test's
  // addresses reach later tests.
  void TearDown() override {
    setFixedLocalTime(std::nullopt);
    replaceSettings(Settings());
  }

  // A fresh Settings is built with only these four fields set and installed whole, so nothing from
  // an earlier call survives.
  void useSettings(const std::string& ftpaddr, const std::string& httpaddr, const std::string& user = "",
                   const std::string& password = "") {
    Settings settings;
    settings.ftpaddr = ftpaddr;
    settings.httpaddr = httpaddr;
    settings.ftpuser = user;
    settings.ftppw = password;
    replaceSettings(settings);
  }

  // The log is read as raw bytes from the scratch folder, so each comparison below sees the exact
  // line ends written.
  std::string log() const { return readFileBytes(folder.path() / "log.txt"); }

  ScratchFolder folder{ScratchFolder::MakeCurrent};
};

TEST_F(UploadSettings, ReportLinkCarriesTheFilesWebAddress) {
  EXPECT_EQ(reportLink("f.xml"),
            "http://lfsreport.example.com/lfsreport/index.php?qfile=&rfile=h%2Fstats%2Ff.xml");
  EXPECT_EQ(std::string(kReportSiteAddress), "http://lfsreport.example.com/lfsreport/");
}

// An entry is three lines and then a blank line. The lines are the fixed clock's stamp, the HTTP
// address with the file name, and the report link. As in every log comparison here, the expected
// text goes through asTextFile.
TEST_F(UploadSettings, UploadEntryHasStampAddressAndLink) {
  writeUploadEntry("f.xml");
  EXPECT_EQ(
      log(),
      asTextFile("21.11 12:06:46\n"
                 "http://h/stats/f.xml\n"
                 "http://lfsreport.example.com/lfsreport/index.php?qfile=&rfile=h%2Fstats%2Ff.xml\n\n"));
}

// The address line keeps the scheme-less address whole. The link still loses its first seven
// characters, exactly as in the EncodeHttpAddress rows.
TEST_F(UploadSettings, AnAddressWithoutSchemeIsWrittenWholeButLosesSevenCharactersInTheLink) {
  useSettings("", "www.example.com/stats/");
  writeUploadEntry("f.xml");
  EXPECT_EQ(
      log(),
      asTextFile(
          "21.11 12:06:46\n"
          "www.example.com/stats/f.xml\n"
          "http://lfsreport.example.com/lfsreport/index.php?qfile=&rfile=mple.com%2Fstats%2Ff.xml\n\n"));
}

// SetUp leaves the FTP address empty, so FTP starts off. A bare host "h", with no scheme, folder,
// user or password, is enough to turn it on.
TEST_F(UploadSettings, FtpIsConfiguredByAnyAddress) {
  EXPECT_FALSE(isFtpConfigured());
  useSettings("h", "");
  EXPECT_TRUE(isFtpConfigured());
}

// Uploads against the real server. The server runs for the whole suite; each
// test clears its folder.
class Upload : public UploadSettings {
 protected:
  // One server serves the whole suite through the static pointer. Each test's SetUp only checks
  // that it is running.
  static void SetUpTestSuite() { server = std::make_unique<FtpServer>(); }
  static void TearDownTestSuite() { server.reset(); }

  // The order matters. The base SetUp comes first, giving the clock, the outcome, the settings and
  // the current folder. The server is then checked before its root is touched. The root is emptied
  // and "stats" recreated, so every test starts with that one folder. Only then is the local stats
  // file written.
  void SetUp() override {
    UploadSettings::SetUp();
    ASSERT_TRUE(server->running()) << server->failure();
    for (const fs::directory_entry& entry : fs::directory_iterator(server->root()))
      fs::remove_all(entry.path());
    fs::create_directory(remote("stats"));
    // The file name is the one uploadEntry and the remote path checks below expect.
    statsFile = folder.path() / "stats_061121_1206_BL1_race5.xml";
    // Written in text mode, as the stats files are.
    std::ofstream(statsFile) << kDocument;
  }

  // The HTTP address and the server's user stay fixed, so only the FTP address and the password
  // vary between tests.
  void useServer(const std::string& ftpaddr, const std::string& password) {
    useSettings(ftpaddr, "http://h/stats/", server->user(), password);
  }

  // Maps a path relative to the server's root onto the local disk. u8path reads the relative part
  // as UTF-8.
  fs::path remote(const std::string& relative) const {
    return fs::path(server->root()) / fs::u8path(relative);
  }

  // The exact log every successful upload of statsFile must leave, given SetUp's HTTP address and
  // the fixed clock.
  static std::string uploadEntry() {
    return asTextFile(
        "21.11 12:06:46\n"
        "http://h/stats/stats_061121_1206_BL1_race5.xml\n"
        "http://lfsreport.example.com/lfsreport/index.php?qfile=&rfile="
        "h%2Fstats%2Fstats_061121_1206_BL1_race5.xml\n\n");
  }
  // A failure names the file that stays behind, not uploaded, and why: the
  // log is one entry that begins so, goes on with the reason and holds
  // `why` in it (the reason's words are the FTP client's own).
  void expectFailureEntry(const fs::path& file, const std::string& why) const {
    // The log must meet all of these: it starts with the stamped prefix naming the file, and text
    // follows that prefix. `why` appears after the prefix, and an empty `why` matches anywhere.
    // The password never appears. The log ends with a blank line, and the reason between prefix
    // and ending holds no CR or LF.
    const std::string text = log();
    const std::string start =
        asTextFile("21.11 12:06:46 Couldn\xB4t log into ftp; " + file.string() + " was not uploaded: ");
    // rfind with position 0 only tries a match at the very start, so it returns 0 only when the
    // log begins with the prefix.
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_GT(text.size(), start.size() + 2) << "no reason given: " << text;
    EXPECT_NE(text.find(why, start.size()), std::string::npos) << text;
    // The password must stay out of the log even when the client's own reason is copied into it.
    EXPECT_EQ(text.find(server->password()), std::string::npos) << text;
    const std::string end = asTextFile("\n\n");
    // Keeps the two substr calls below from running past the text when the log is shorter than
    // prefix plus ending.
    ASSERT_GE(text.size(), start.size() + end.size()) << text;
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    const std::string reason = text.substr(start.size(), text.size() - start.size() - end.size());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << "one line: " << text;
  }

  // The server stores ASCII transfers with its own line ends (LF): the CR LF
  // of a Windows text file and the LF of a Linux one both arrive as LF.
  static constexpr const char* kDocument =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<TRBKSTATS output=\"1.0\"><TRACK/></TRBKSTATS>\n";

  static std::unique_ptr<FtpServer> server;
  fs::path statsFile;
};

// The static member's definition, which starts out null until SetUpTestSuite fills it.
std::unique_ptr<FtpServer> Upload::server;

TEST_F(Upload, TheFileArrivesInTheRemoteFolderUnderItsOwnName) {
  useServer("ftp://127.0.0.1/stats/", server->password());
  uploadStatsFile(statsFile.string(), FtpUploadOptions{server->port()});
  EXPECT_EQ(readFileBytes(remote("stats/stats_061121_1206_BL1_race5.xml")), kDocument);
  EXPECT_EQ(takeUploadOutcome(), UploadSucceeded);
  EXPECT_EQ(log(), uploadEntry());
}

// The old content is longer than kDocument, so an exact match proves no tail of it survives. The
// address also has no scheme and no trailing slash.
TEST_F(Upload, AFileOfTheSameNameIsReplaced) {
  writeFileBytes(remote("stats/stats_061121_1206_BL1_race5.xml"),
                 "an older upload, longer than the new one........");
  useServer("127.0.0.1/stats", server->password());
  uploadStatsFile(statsFile.string(), FtpUploadOptions{server->port()});
  EXPECT_EQ(readFileBytes(remote("stats/stats_061121_1206_BL1_race5.xml")), kDocument);
  EXPECT_EQ(takeUploadOutcome(), UploadSucceeded);
}

// Each row sets the folders that already exist and the folder where the file must be stored.
TEST_F(Upload, AFolderIsEnteredLevelByLevelAndWhatIsMissingIsMade) {
  struct Case {
    const char* address;
    const char* existing;  // folders made on the server first
    const char* stored;    // where the file must land
  };
  const Case cases[] = {
      {"ftp://127.0.0.1/stats/2006/november/", "stats/2006/november", "stats/2006/november"},
      {"ftp://127.0.0.1/no-such-folder/", "", "no-such-folder"},
      {"ftp://127.0.0.1/stats/2006/november/", "stats", "stats/2006/november"},
      {"ftp://127.0.0.1/a/b/c/d/", "", "a/b/c/d"},
      {"ftp://127.0.0.1//from-the-root/x", "", "from-the-root/x"},  // absolute: the server's root
      {"127.0.0.1/doubled//slashes", "", "doubled/slashes"},
      {"127.0.0.1/odd name #1%", "", "odd name #1%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The server is reset for each row. Every top folder any row makes is removed, the row's
    // existing folders are made, and the log is deleted so log() holds only this upload's entry.
    fs::remove_all(remote("stats"));
    for (const char* top : {"no-such-folder", "a", "from-the-root", "doubled", "odd name #1%"})
      fs::remove_all(remote(top));
    // An empty `existing` means no folder is made beforehand.
    if (c.existing[0] != '\0') fs::create_directories(remote(c.existing));
    fs::remove(folder.path() / "log.txt");
    useServer(c.address, server->password());
    uploadStatsFile(statsFile.string(), FtpUploadOptions{server->port()});
    EXPECT_EQ(readFileBytes(remote(std::string(c.stored) + "/stats_061121_1206_BL1_race5.xml")), kDocument);
    // If the folder cannot be entered, the file must not be uploaded where the login left the
    // client.
    EXPECT_FALSE(fs::exists(remote("stats_061121_1206_BL1_race5.xml"))) << "landed in the login folder";
    EXPECT_EQ(takeUploadOutcome(), UploadSucceeded);
    EXPECT_EQ(log(), uploadEntry());
  }
}

// The three rows cover a blocked first level, a level below a blocked one, and a blocked level
// below an existing "stats".
TEST_F(Upload, AFolderThatCannotBeMadeFailsTheUploadAndTheLogSaysWhy) {
  // A file where a folder should be: neither CWD nor MKD can succeed, even
  // for a server running as root.
  writeFileBytes(remote("blocked"), "a file, not a folder");
  writeFileBytes(remote("stats/taken"), "a file, not a folder");
  const char* addresses[] = {"ftp://127.0.0.1/blocked/", "ftp://127.0.0.1/blocked/deeper/",
                             "ftp://127.0.0.1/stats/taken/2006"};
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    fs::remove(folder.path() / "log.txt");
    useServer(address, server->password());
    uploadStatsFile(statsFile.string(), FtpUploadOptions{server->port()});
    EXPECT_EQ(takeUploadOutcome(), UploadFailed);
    EXPECT_FALSE(fs::exists(remote("stats_061121_1206_BL1_race5.xml"))) << "landed in the login folder";
    EXPECT_FALSE(fs::exists(remote("stats/stats_061121_1206_BL1_race5.xml")));
    // `why` is the directory part of the address, so the reason must name the folder. For the
    // third address that is "stats/taken/2006".
    expectFailureEntry(statsFile, splitFtpAddress(address).directory);
  }
}

// The address has a host and a trailing slash only, so the directory is empty and the file lands
// at the server's root.
TEST_F(Upload, AnAddressWithoutFolderUploadsIntoTheLoginFolder) {
  useServer("ftp://127.0.0.1/", server->password());
  uploadStatsFile(statsFile.string(), FtpUploadOptions{server->port()});
  EXPECT_EQ(readFileBytes(remote("stats_061121_1206_BL1_race5.xml")), kDocument);
  EXPECT_EQ(takeUploadOutcome(), UploadSucceeded);
}

// The reason must carry the server's 530 reply, the FTP code for a refused login.
TEST_F(Upload, AWrongPasswordFailsTheUpload) {
  useServer("ftp://127.0.0.1/stats/", "not-the-password");
  uploadStatsFile(statsFile.string(), FtpUploadOptions{server->port()});
  EXPECT_FALSE(fs::exists(remote("stats/stats_061121_1206_BL1_race5.xml")));
  EXPECT_EQ(takeUploadOutcome(), UploadFailed);
  expectFailureEntry(statsFile, "530");
}

// A path that does not exist fails the upload. The entry names that path, and the reason says it
// "cannot be read".
TEST_F(Upload, AMissingLocalFileFailsTheUpload) {
  useServer("ftp://127.0.0.1/stats/", server->password());
  uploadStatsFile((folder.path() / "missing.xml").string(), FtpUploadOptions{server->port()});
  EXPECT_FALSE(fs::exists(remote("stats/missing.xml")));
  EXPECT_EQ(takeUploadOutcome(), UploadFailed);
  expectFailureEntry(folder.path() / "missing.xml", "cannot be read");
}

// A later success does not overwrite a failed outcome. takeUploadOutcome still reports
// UploadFailed even though the second file arrived. The log begins with the failure's entry.
TEST_F(Upload, AFailureFollowedByASuccessIsAnnouncedAsAFailure) {
  useServer("ftp://127.0.0.1/stats/", server->password());
  const fs::path missing = folder.path() / "missing.xml";
  uploadStatsFile(missing.string(), FtpUploadOptions{server->port()});
  uploadStatsFile(statsFile.string(), FtpUploadOptions{server->port()});
  EXPECT_EQ(readFileBytes(remote("stats/stats_061121_1206_BL1_race5.xml")), kDocument);
  EXPECT_EQ(takeUploadOutcome(), UploadFailed);
  EXPECT_EQ(log().rfind(asTextFile("21.11 12:06:46 Couldn\xB4t log into ftp; " + missing.string() +
                                   " was not uploaded: "),
                        0),
            0u)
      << log();
}

// ClosedPort gives a port with nothing listening, and a port of 0 would mean none was found. An
// empty `why` means any reason will do.
TEST_F(Upload, AServerThatIsDownFailsTheUpload) {
  ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  useServer("ftp://127.0.0.1/stats/", server->password());
  uploadStatsFile(statsFile.string(), FtpUploadOptions{closed.port()});
  EXPECT_EQ(takeUploadOutcome(), UploadFailed);
  expectFailureEntry(statsFile, "");
}

// SilentServer takes the connection but never replies. Both durations in the options are one
// second, so the upload must give up well inside ten seconds instead of waiting on the server.
TEST_F(Upload, AServerThatNeverAnswersTimesOut) {
  SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  useServer("ftp://127.0.0.1/stats/", server->password());
  FtpUploadOptions options{silent.port(), std::chrono::seconds(1), std::chrono::seconds(1)};
  auto start = std::chrono::steady_clock::now();
  uploadStatsFile(statsFile.string(), options);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(takeUploadOutcome(), UploadFailed);
  expectFailureEntry(statsFile, "");
}

}  // namespace
