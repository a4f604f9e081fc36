#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// Saves a file whole or not at all: the new contents go to a file beside the
// old one, which then takes its place in one rename. The file replaced hands
// on what others rely on to reach it: its mode bits and, where this process
// may set it, its owner and group (Windows: ReplaceFile keeps its security
// descriptor and attributes). The data reaches the disk before the rename,
// and the folder's entry after it, so that a crash leaves either the old file
// or the new one, never an empty one. A path that is a symbolic link replaces
// the file the link leads to and keeps the link.
class IFileReplacer
{
public:
  virtual ~IFileReplacer() = default;
  // False with a reason in AError when the file could not be replaced: the
  // old file is then as it was and no temporary file is left behind. (Also
  // false, rarely, when the new file is in place but its folder could not be
  // flushed to disk.)
  virtual bool Replace(const std::u16string &APath, const char *AData, std::size_t ASize, std::string &AError) = 0;
};

std::unique_ptr<IFileReplacer> CreateFileReplacer();

} // namespace platform
