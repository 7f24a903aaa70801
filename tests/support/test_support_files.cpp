#include "test_support_files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

ScratchFolder::ScratchFolder() {
  std::random_device entropy;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        temporary / ("tarnvale-test-" + std::to_string(entropy()));
    // create_directory is false when the name is taken: try another.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("no scratch folder could be made");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Tests take permissions away from folders; give them back to remove them.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Names in the tests are UTF-8 on every system, as the command line takes
// them: on Windows a path made of a plain string would take the bytes in
// the ANSI code page.
std::filesystem::path utf8_path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

void ScratchFolder::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(utf8_path(file(name)), std::ios::binary);
  out << bytes;
}

std::string ScratchFolder::read(const std::string& name) const {
  std::ifstream in(utf8_path(file(name)), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> ScratchFolder::names() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    const std::u8string name = entry.path().filename().u8string();
    found.emplace_back(name.begin(), name.end());
  }
  return found;
}

File ScratchFolder::open_holding(const std::string& name, const std::string& bytes) const {
  write(name, bytes);
  const File opened = open_input(file(name).c_str());
  if (!is_open(opened)) throw std::runtime_error("cannot open " + name);
  return opened;
}

std::vector<std::string> partial_files(const ScratchFolder& folder) {
  std::vector<std::string> found;
  for (const std::string& name : folder.names())
    if (name.find(".tarnvale-") != std::string::npos) found.push_back(name);
  return found;
}

bool wait_until(const std::function<bool()>& condition) {
  // A hang guard, not a speed check.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string utf16(const std::string& text, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : text) {
    bytes += little_endian ? c : '\0';
    bytes += little_endian ? '\0' : c;
  }
  return bytes;
}
