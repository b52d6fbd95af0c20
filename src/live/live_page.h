// The live timing page: one self-contained HTML document (style and script
// inline, nothing fetched but race.json's events), in the race report's look.
// Any thread.
#pragma once

#include <string>

const std::string& livePageHtml();
