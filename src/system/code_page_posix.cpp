// The code page converter on iconv (glibc has every Windows code page the
// simulator uses). A descriptor per code page and thread, opened at first use
// and closed when the thread ends, since a descriptor keeps state and must not
// be shared between threads.
#include "system/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

class Descriptors {
 public:
  Descriptors() = default;
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;
  ~Descriptors() {
    for (const Entry& entry : entries_) {
      if (entry.descriptor != kNoDescriptor) iconv_close(entry.descriptor);
    }
  }

  iconv_t forCodePage(unsigned codePage) {
    for (const Entry& entry : entries_) {
      if (entry.codePage == codePage) return entry.descriptor;
    }
    const std::string name = "CP" + std::to_string(codePage);
    entries_.push_back(Entry{codePage, iconv_open("UTF-8", name.c_str())});
    return entries_.back().descriptor;
  }

 private:
  struct Entry {
    unsigned codePage;
    iconv_t descriptor;  // kNoDescriptor when iconv does not know the code page
  };
  std::vector<Entry> entries_;
};

// Converts the whole input; on failure the errno of iconv, or EBADF for an
// unknown code page.
int convert(unsigned codePage, const unsigned char* bytes, std::size_t length, std::string& utf8) {
  thread_local Descriptors descriptors;
  const iconv_t descriptor = descriptors.forCodePage(codePage);
  if (descriptor == kNoDescriptor) return EBADF;
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {};
  for (std::size_t i = 0; i < length && i < sizeof in; ++i) in[i] = static_cast<char>(bytes[i]);
  char out[16];
  char* inPointer = in;
  std::size_t inLeft = length < sizeof in ? length : sizeof in;
  char* outPointer = out;
  std::size_t outLeft = sizeof out;
  if (iconv(descriptor, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1))
    return errno;
  // Text held back for a sequence that might continue is no character.
  if (inLeft != 0) return EINVAL;
  utf8.assign(out, outPointer);
  return 0;
}

}  // namespace

bool convertCodePageCharacter(unsigned codePage, const unsigned char* bytes, std::size_t length,
                              std::string& utf8) {
  utf8.clear();
  if (length == 0 || length > 2) return false;
  if (convert(codePage, bytes, length, utf8) == 0 && !utf8.empty()) return true;
  utf8.clear();
  return false;
}
