#pragma once
// One fuzz target per parser of outside input. A target file defines its body with
//     RV_FUZZ_TARGET(name) { ... use data, size ... return 0; }
// Built for libFuzzer (ROADVANE_FUZZ) the body becomes LLVMFuzzerTestOneInput of its own binary; in
// every other build it is registered by name in the replay driver, which CTest runs on the stored
// corpus and on every crash input found so far.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace rv::fuzz {

using TargetFn = int (*)(const std::uint8_t*, std::size_t);
bool register_target(const char* name, TargetFn fn);

// Stops the run (a crash the fuzzer records) when a property the parser promises does not hold.
void require(bool ok, const char* what);

// Keeps the console quiet and sets up what every parser needs (the type registry), once.
void init();

// A private scratch folder for targets that must go through a real file; removed at exit.
const std::filesystem::path& scratch_dir();

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace rv::fuzz

#ifdef ROADVANE_LIBFUZZER
#define RV_FUZZ_TARGET(name)                                                       \
    static int rv_fuzz_body_##name(const std::uint8_t* data, std::size_t size);    \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        rv::fuzz::init();                                                          \
        return rv_fuzz_body_##name(data, size);                                    \
    }                                                                              \
    static int rv_fuzz_body_##name(const std::uint8_t* data, std::size_t size)
#else
#define RV_FUZZ_TARGET(name)                                                       \
    static int rv_fuzz_body_##name(const std::uint8_t* data, std::size_t size);    \
    [[maybe_unused]] static const bool rv_fuzz_registered_##name =                 \
        rv::fuzz::register_target(#name, &rv_fuzz_body_##name);                    \
    static int rv_fuzz_body_##name(const std::uint8_t* data, std::size_t size)
#endif
