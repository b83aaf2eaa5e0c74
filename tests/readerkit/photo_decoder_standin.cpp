// Stands in for the outside photo decoder: records the arguments it was
// called with ("standin_call.txt") and a copy of the file it was handed
// ("standin_copy.bin"), both in the current directory.
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int GetBmp(char* file_name, int mode) {
  std::FILE* call = std::fopen("standin_call.txt", "wb");
  if (call == nullptr) return -1;
  std::fprintf(call, "%s %d\n", file_name, mode);
  std::fclose(call);

  std::FILE* in = std::fopen(file_name, "rb");
  std::FILE* copy = std::fopen("standin_copy.bin", "wb");
  if (in != nullptr && copy != nullptr) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, copy);
  }
  if (in != nullptr) std::fclose(in);
  if (copy != nullptr) std::fclose(copy);
  return 1;
}
