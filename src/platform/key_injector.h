#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "common/utf8.h"

namespace verbastra {

// A key the program injects: the Control or Shift modifier, the Insert key, or a character
// typed through the keyboard layout that is active when the key is sent.
struct Key {
    enum class Kind { Control, Character, Shift, Insert };

    Kind kind = Kind::Control;
    char32_t character = 0;

    static Key control() { return Key{Kind::Control, 0}; }
    static Key ofCharacter(char32_t c) { return Key{Kind::Character, c}; }
    static Key shift() { return Key{Kind::Shift, 0}; }
    static Key insert() { return Key{Kind::Insert, 0}; }

    bool operator==(const Key&) const = default;

    // "Control", "Shift", "Insert", or the character itself in UTF-8 (for logs and test records).
    std::string describe() const {
        if (kind == Kind::Control) return "Control";
        if (kind == Kind::Shift) return "Shift";
        if (kind == Kind::Insert) return "Insert";
        return utf8Of(character);
    }
};

// Error texts of keystroke injection; each message is a prefix, a reason and ")".
namespace key_error {
inline constexpr const char* kInjectionFailed = "simulating input failed: (";
inline constexpr const char* kInvalidInput = "you tried to simulate invalid input: (";
// No key of the active layout types the character.
inline constexpr const char* kNoKeyForCharacter = "key state could not be converted to u32";

inline Error injectionFailed(const std::string& reason) { return fail(kInjectionFailed + reason + ")"); }
inline Error noKeyForCharacter() { return fail(std::string(kInvalidInput) + kNoKeyForCharacter + ")"); }
}  // namespace key_error

// Injects keystrokes into the desktop's input stream as if the user typed them. Each call is one
// request, checked before it returns. An instance belongs to one thread at a time.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    virtual Status press(const Key& key) = 0;
    virtual Status release(const Key& key) = 0;
    // Press and release in one request (with Shift around it when the layout needs it).
    virtual Status click(const Key& key) = 0;

    // Whether any key of the keyboard is down right now, held by the user or injected.
    virtual Result<bool> anyKeyDown() = 0;
};

// Opens the desktop's injector (its own X connection with XTest on Linux).
Result<std::unique_ptr<KeyInjector>> openKeyInjector();

}  // namespace verbastra
