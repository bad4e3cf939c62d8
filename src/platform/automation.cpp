/*
 * Turns the loosely typed results of late-bound calls into the C++ type a caller needs, or throws
 * a Failure with an automation error code. An empty value converts to 0 or an empty string, but
 * never to an object.
 */
#include "platform/automation.hpp"

#include <limits>
#include <utility>

namespace bm::automation {

namespace {
[[noreturn]] void typeMismatch() {
    throw Failure(hr::TypeMismatch, u"Type mismatch");
}
} // namespace

// True becomes -1, automation's own value for it, not 1. Text and objects are refused, even text
// that holds digits.
std::int32_t toInt32(const Value& v) {
    if (auto* i = std::get_if<std::int32_t>(&v)) return *i;
    if (auto* b = std::get_if<bool>(&v)) return *b ? -1 : 0;
    if (std::holds_alternative<std::monostate>(v)) return 0;
    typeMismatch();
}

std::int16_t toInt16(const Value& v) {
    // Checked before narrowing: 40000 throws Overflow and does not wrap to -25536.
    const std::int32_t i = toInt32(v);
    if (i < std::numeric_limits<std::int16_t>::min() ||
        i > std::numeric_limits<std::int16_t>::max())
        throw Failure(hr::Overflow, u"Overflow");
    return static_cast<std::int16_t>(i);
}

std::u16string toString(const Value& v) {
    if (auto* s = std::get_if<std::u16string>(&v)) return *s;
    if (std::holds_alternative<std::monostate>(v)) return {};
    typeMismatch();
}

Object toObject(const Value& v) {
    if (auto* o = std::get_if<Object>(&v)) {
        if (!o->isNone()) return *o;
    }
    throw Failure(static_cast<std::int32_t>(0x800A005Bu), u"Object variable not set");
}

Object toObject(Value&& v) {
    if (auto* o = std::get_if<Object>(&v)) {
        if (!o->isNone()) return std::move(*o);
    }
    // Only the failing cases get here, so the other overload throws for both.
    return toObject(std::as_const(v));
}

} // namespace bm::automation
