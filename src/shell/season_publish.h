// The season's standings in the running program: rebuilt after every saved
// race when [season] file names a season file, written beside the race's
// stats file and uploaded beside it when FTP is set. Upload worker thread.
#pragma once

#include "output/ftp_upload.h"

#include <string>

// statsPath: the stats file just saved; upload: whether the standings go to
// the FTP server too (not after the stats file failed to). Nothing happens
// without a season file; every outcome goes to the log.
void publishStandings(const std::string& statsPath, bool upload, const FtpUploadOptions& options);
