// A stand-in for the tool in the end-to-end check of the Windows test
// support: it shows, through its console output, what the tool would meet.
// It reads its answers raw to the end, reports them byte by byte, reports
// the key wait and its folder, and ends with the tool's exit status.

#include <cstdio>
#include <filesystem>

#include "platform.h"

int main() {
  prepare_process();
  char answers[4096];
  std::ptrdiff_t total = 0, got;
  while ((got = read_file(standard_input(), answers + total, sizeof answers - total)) > 0)
    total += got;
  std::printf("read %d:", static_cast<int>(total));
  for (std::ptrdiff_t i = 0; i < total; ++i) {
    const unsigned char byte = static_cast<unsigned char>(answers[i]);
    if (byte >= 0x20 && byte < 0x7F)
      std::printf("%c", byte);
    else
      std::printf("<%02x>", byte);
  }
  std::printf("\nkey %d\n", wait_for_key());
  std::printf("folder %s\n", std::filesystem::current_path().filename().string().c_str());
  return 1;
}
