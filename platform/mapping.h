// A read-only view of a file's bytes through a window of pages mapped into
// memory: only the pages a caller looks at are touched, and nothing is
// copied. The window moves with the requests and the pages behind it are
// given back, so the resident size stays the window's, whatever the size of
// the file.
//
// A mapped page of a file that another process truncates can no longer be
// read (SIGBUS). Box files are mapped only while the RecordFile of the same
// file holds its shared lock, which keeps cooperating writers out. Closing
// any descriptor of a file drops the locks this process holds on it, so the
// mapping's own descriptor stays open until Close, which the owner calls
// when it closes the locked file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Opens the file at the host path for mapping. False when it cannot be
  // opened, is no regular file, or its size is not expectedSize (the file
  // changed since its size was taken): View then gives nullptr, and the
  // caller reads the file as before.
  bool Open(const std::string& hostPath, int64_t expectedSize);
  // The length bytes from pos on, valid until the next View or Close;
  // nullptr when they do not lie wholly in the file or cannot be mapped.
  // A length of 0 gives nullptr.
  const unsigned char* View(int64_t pos, size_t length);
  // Asks for the bytes at pos to be brought into the cache, if they lie in
  // the window now mapped; a hint only.
  void Prefetch(int64_t pos) const;
  void Close();
  bool Usable() const { return usable_; }

  // The largest span a window maps; a View never needs more than one.
  static constexpr size_t kWindowBytes = 4 * 1024 * 1024;

 private:
  bool MapWindow(int64_t pos, size_t length);
  void Unmap();
  int fd_ = -1;
  bool usable_ = false;
  int64_t size_ = 0;
  unsigned char* window_ = nullptr;
  int64_t windowStart_ = 0;
  size_t windowLength_ = 0;
};

}  // namespace platform
