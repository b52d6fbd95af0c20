// The settings file holds the FTP and InSim admin passwords: made by the
// program, only its owner may read it; a file an admin made keeps its mode.
#include "config/ini_file.h"
#include "config/settings_template.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

mode_t permissionsOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The umask of a usual login; restored afterwards.
class UsualUmask {
 public:
  UsualUmask() : saved_(::umask(022)) {}
  ~UsualUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(SettingsFileMode, ANewSettingsFileIsReadableByItsOwnerOnly) {
  UsualUmask umask;
  TempFolder folder;
  const std::filesystem::path path = folder.path() / "trbk.ini";
  ASSERT_TRUE(createSettingsFile(path.string()));
  EXPECT_EQ(permissionsOf(path), 0600u);
  EXPECT_EQ(readBytes(path), settingsTemplate());
}

TEST(SettingsFileMode, AnExistingFileKeepsTheModeItWasGiven) {
  UsualUmask umask;
  const mode_t modes[] = {0644, 0640, 0600, 0664};
  for (const mode_t mode : modes) {
    SCOPED_TRACE(mode);
    TempFolder folder;
    const std::filesystem::path path = folder.path() / "trbk.ini";
    writeBytes(path, "[extra]\nftppw = old\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);

    IniFile ini;
    ASSERT_TRUE(ini.load(path.string()));
    ASSERT_TRUE(ini.setValue("extra", "ftppw", "new"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(permissionsOf(path), mode);
    ASSERT_TRUE(createSettingsFile(path.string()));
    EXPECT_EQ(permissionsOf(path), mode);
  }
}

TEST(SettingsFileMode, AFolderThatCannotBeWrittenGivesNoFile) {
  TempFolder folder;
  const std::filesystem::path path = folder.path() / "missing" / "trbk.ini";
  EXPECT_FALSE(createSettingsFile(path.string()));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
