#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform.h"

// Test support: files for the tests to work on, in a folder of their own.

// A fresh folder under the system's temporary folder, removed with its
// contents when the test ends. Names in it are UTF-8, on Windows too.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  // The names of the folder's entries, in no particular order.
  std::vector<std::string> names() const;
  // Writes `bytes` to `name` and opens it the way the tool opens its input.
  File open_holding(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The files a run of the tool made beside the results it replaces and
// left in `folder`, by name ("f.tarnvale-123.part").
std::vector<std::string> partial_files(const ScratchFolder& folder);

// A file that takes no byte (every write fails as on a full disk), or
// nullptr where the system has none.
extern const char* const ALWAYS_FULL_FILE;

// Waits until `condition` holds; false if it still does not after a time
// that only a hang could take.
bool wait_until(const std::function<bool()>& condition);

// `text` as UTF-16 with its byte-order mark, little or big endian: what
// Windows PowerShell 5.1 and Notepad's "Unicode" write.
std::string utf16(const std::string& text, bool little_endian);
