// The files and directories the site, the store and the merge all look at.
#include "driver/files.h"

#include <string>
#include <string_view>
#include <vector>

#include "framework/paths.h"
#include "history/store.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace korval {

std::string Printable(std::string name) {
  // The cast matters where char is signed: a byte such as 0x84 would be negative, count as below
  // 0x20 and turn into '?'.
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

std::vector<std::string> BoxDirectoryPaths() {
  std::vector<std::string> paths;
  for (const std::string* path :
       {&framework::VolpPath, &framework::MittAllgPath, &framework::MittPersPath,
        &framework::NMittAllgPath, &framework::NMittPersPath, &framework::UserPath,
        &framework::LogPath, &framework::VolpNetPath}) {
    if (path->empty()) continue;
    const auto host = platform::ExpandPath(*path);
    // A path that cannot be expanded is dropped silently, so a position in the result does not
    // tell which setting it came from; equal paths stay in twice.
    if (!host) continue;
    paths.push_back(platform::ResolvePath(*host));
  }
  return paths;
}

bool IsStoreFile(const std::string& name) {
  return history::IsStoreHeader(platform::FileStart(name, 16));
}

int ReadWhole(const std::string& name, std::string& bytes) {
  platform::RecordFile file;
  int error = file.Open(name, 1, false);
  // Cleared even when the open failed, so no old content remains. After a failed read the buffer
  // keeps its full size: check the error before using it.
  bytes.clear();
  if (error == 0) {
    bytes.resize(static_cast<size_t>(file.SizeInBytes()));
    if (!bytes.empty()) error = file.Read(bytes.data(), bytes.size());
    file.Close();
  }
  return error;
}

}  // namespace korval
