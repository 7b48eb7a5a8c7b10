// The command line on arbitrary arguments: the input's pieces between zero
// bytes are the arguments. Every outcome is either options or a usage error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = SplitAtZeros(data, size);
  try {
    const Options options = ParseCommandLine(args);
    SetupAnswerKeys(options);
  } catch (const UsageError&) {
  }
  for (const std::string& arg : args) ParseSeconds(arg);
  return 0;
}
