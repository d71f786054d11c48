// The libFuzzer entry of every target; PORONE_FUZZ_CHECK names the check of fuzz/properties.h
// that the target runs on each input. A broken property aborts, so libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const fuzz::Problem problem = fuzz::PORONE_FUZZ_CHECK(bytes)) {
    std::fprintf(stderr, "property broken: %s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
