// The progress file, through the store's own load: whatever the bytes, opening never crashes, a
// file it accepts survives a write and a reload unchanged, and a file it refuses is set aside.
#include <fstream>

#include "engine/prefs.hpp"
#include "fuzz_target.hpp"

RV_FUZZ_TARGET(prefs) {
    namespace fs = std::filesystem;
    const fs::path& dir = rv::fuzz::scratch_dir();
    {
        std::ofstream out(dir / rv::Prefs::kFileName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    {
        rv::Prefs prefs = rv::Prefs::open(dir);
        auto before = prefs.entries();
        if (!before.empty()) {
            prefs.set_int("~fuzz", 7);
            rv::Prefs again = rv::Prefs::open(dir);
            auto after = again.entries();
            std::erase_if(before, [](const rv::PrefEntry& e) { return e.key == "~fuzz"; });
            std::erase_if(after, [](const rv::PrefEntry& e) { return e.key == "~fuzz"; });
            rv::fuzz::require(after.size() == before.size(), "a reload keeps every entry");
            for (size_t i = 0; i < after.size(); ++i)
                rv::fuzz::require(after[i].key == before[i].key && after[i].type == before[i].type &&
                                      after[i].int_value == before[i].int_value && after[i].text == before[i].text,
                                  "a reload keeps every value");
            rv::fuzz::require(again.get_int("~fuzz") == 7, "the new value is read back");
        }
    }
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    return 0;
}
