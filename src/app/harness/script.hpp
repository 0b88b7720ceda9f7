#pragma once
// A parsed automation script: one Command per line that holds one. The whole file is parsed and
// checked (commands, argument forms, type and field names) before the game starts, so a script with a
// syntax error never runs half-way.
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/harness/expr.hpp"
#include "app/harness/script_lexer.hpp"
#include "app/harness/value_text.hpp"

namespace rv {
struct TypeInfo;
}

namespace rv::script {

// A script ends: `frames`, `until ... max` and `seconds` run at most about a day of game time at
// 60 frames a second, however the numbers are written.
inline constexpr long long kMaxFrames = 10'000'000;
inline constexpr double kMaxSeconds = 86'400;

struct Predicate {
    enum class Kind {
        Active,
        ActiveSelf,
        Value,
        Compare,
        Prefs,
        PrefsAbsent,
        Timescale,
        Scene,
        Frame,
        Gui,
        NoGui,
        GuiPrefix,
        GuiRect,
        GuiCount,
        Log,
        LogPrefix,
        NoLog,
        LogCount,
        Trace,
        TraceRe,
        TraceNext,
    };
    Kind kind = Kind::Value;
    std::string source;  // as written, for messages
    Expr a, b;
    CmpOp op = CmpOp::Eq;
    Literal x;
    bool flag = false;
    double times = 1;
    std::string text;
    std::shared_ptr<std::regex> re;
};

enum class CommandKind {
    Frames,
    Seconds,
    Dt,
    Until,
    Call,
    Press,
    Key,
    Drive,
    Autopilot,
    Teleport,
    Trigger,
    PrefsSetInt,
    PrefsSetText,
    PrefsDelete,
    PrefsClear,
    AdsVideoAvailable,
    AdsInterstitialReady,
    AdsRaise,
    AdsDirect,
    Spawn,
    SetTag,
    SetLayer,
    GuiClick,
    Activate,
    Enable,
    AppPause,
    Mark,
    Expect,
    Print,
    PrintPrefs,
    Restart,
    Quit,
    Screenshot,
};

struct SpawnField {
    std::string name;  // a field of the type, or "enabled"
    std::string json;  // the value as written
};

struct Command {
    int line = 0;
    CommandKind kind = CommandKind::Mark;
    Expr a, b;                       // REF / VALUE operands
    Predicate pred;                  // expect, until
    std::vector<double> nums;        // drive, teleport (x y z [yaw]), seconds, dt
    long long count = 0;             // frames, until's max, layer, prefs int, ads object number (0: newest)
    bool flag = false;               // on / true / down / enter / pause
    std::string name;                // key, prefs key, op, callback, event
    std::string text;                // tag, caption, prefs text, callback text, spawn path
    const TypeInfo* type = nullptr;  // call, spawn
    std::vector<Token> args;         // call
    std::vector<SpawnField> fields;  // spawn
};

struct Script {
    std::string file;  // as named on the command line, for FILE:LINE messages
    std::vector<Command> commands;
};

struct ParseError {
    int line = 0;
    std::string message;
};

// Parses a whole script; on failure returns false with the first problem in *error.
bool parse_script(const std::string& text, const std::string& file, Script& out, ParseError* error);
// One line (tests; an empty line or comment yields no command and true).
bool parse_line(const std::string& line, int line_no, std::vector<Command>& out, std::string* error);

}  // namespace rv::script
