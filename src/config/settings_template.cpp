// Writing the embedded template out as a new settings file. It will hold
// the FTP and InSim admin passwords, so only its owner may read it.
#include "config/settings_template.h"

#include "system/file_system.h"

bool createSettingsFile(const std::string& path) {
  const std::string bytes = settingsTemplate();
  if (bytes.empty()) return false;
  return writeOwnerOnlyFile(path, bytes);
}
