// Runs inputs through a libFuzzer harness without libFuzzer, as {fmt}'s
// fuzzing driver does: the harness's seeds and regressions then run under
// ctest in every build, with any compiler and any sanitizer.
//
//   replay_HARNESS PATH...
//
// Each PATH is an input file, or a folder whose files all run, in name
// order. A harness reports a fault by aborting; the input it was given is
// named on standard error just before. Exits 0 when every input ran, 2 when
// a path cannot be read or no input was found.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional in a harness; weak, so that one without it still links.
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The arguments as the harness left them. A harness that rewrites them
// allocates the new ones for the life of the process, as libFuzzer keeps
// them; held here, they stay reachable and LeakSanitizer does not report
// them. Volatile, or the compiler drops a store nothing reads.
char** volatile harness_arguments = nullptr;

// The files `path` names: itself, or the regular files in it, sorted.
bool add_inputs(const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs) {
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    if (!std::filesystem::is_regular_file(path, error)) return false;
    inputs.push_back(path);
    return true;
  }
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    if (entry.is_regular_file(error)) found.push_back(entry.path());
  }
  if (error) return false;
  std::sort(found.begin(), found.end());
  inputs.insert(inputs.end(), found.begin(), found.end());
  return true;
}

bool run_input(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> content((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  // A heap block of exactly the input's size, as libFuzzer passes it, so
  // AddressSanitizer sees a read past its end.
  const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[content.size()]);
  std::copy(content.begin(), content.end(), data.get());
  std::fprintf(stderr, "running %s (%zu bytes)\n", path.c_str(), content.size());
  LLVMFuzzerTestOneInput(data.get(), content.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A harness may rewrite the arguments (fuzz_dialogue makes paths absolute
  // before it leaves the current folder); the paths are read after it ran.
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  harness_arguments = argv;

  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.empty() || argument[0] == '-') continue;  // libFuzzer flags
    if (!add_inputs(argument, inputs)) {
      std::fprintf(stderr, "cannot read %s\n", argument.c_str());
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to run\n");
    return 2;
  }
  for (const std::filesystem::path& input : inputs) {
    if (!run_input(input)) {
      std::fprintf(stderr, "cannot read %s\n", input.c_str());
      return 2;
    }
  }
  std::fprintf(stderr, "%zu inputs ran\n", inputs.size());
  return 0;
}
