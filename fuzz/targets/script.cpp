// Automation scripts: any bytes parse or are refused with a line number inside the file.
#include <algorithm>
#include <string>

#include "app/harness/script.hpp"
#include "fuzz_target.hpp"

RV_FUZZ_TARGET(script) {
    const std::string text(rv::fuzz::as_text(data, size));
    rv::script::Script script;
    rv::script::ParseError error;
    if (!rv::script::parse_script(text, "fuzz.rvs", script, &error)) {
        const long lines = long(std::count(text.begin(), text.end(), '\n')) + 1;
        rv::fuzz::require(error.line >= 0 && error.line <= lines, "the error names a line of the file");
        rv::fuzz::require(!error.message.empty(), "the error says what is wrong");
    }
    return 0;
}
