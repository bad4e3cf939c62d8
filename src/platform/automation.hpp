#pragma once
// The automation seam: late-bound dispatch objects, the values they pass, and how they are
// created or found. No platform headers; the Win32 backend maps this onto IDispatch.

#include "platform/failure.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bm::automation {

class Dispatch;

// A counted handle to a dispatch object. The empty handle is "none".
class Object {
  public:
    Object() = default;
    explicit Object(std::shared_ptr<Dispatch> d) : d_(std::move(d)) {}

    bool isNone() const noexcept { return d_ == nullptr; }
    void reset() noexcept { d_.reset(); }
    Dispatch& operator*() const; // fails on none
    Dispatch* operator->() const { return &**this; }
    const std::shared_ptr<Dispatch>& shared() const noexcept { return d_; }
    friend bool operator==(const Object&, const Object&) = default;

  private:
    std::shared_ptr<Dispatch> d_;
};

// The variant subset the program uses.
using Value = std::variant<std::monostate, bool, std::int32_t, std::u16string, Object>;

// An argument: a value, or a reference to the caller's own string variable.
struct Arg {
    Value value;
    std::u16string* ref = nullptr;

    static Arg byValue(Value v) { return Arg{std::move(v), nullptr}; }
    static Arg byRef(std::u16string& s) { return Arg{std::monostate{}, &s}; }
    bool isRef() const noexcept { return ref != nullptr; }
};

// MethodOrGet calls a member for its result the way automation clients do, as a method or a
// property read: a server that declares the member as either kind accepts it.
enum class CallKind { Method, PropertyGet, PropertyPut, MethodOrGet };

// A member is addressed by DISPID or by name.
struct Member {
    std::variant<std::int32_t, std::u16string> id;

    static Member dispid(std::int32_t d) { return Member{d}; }
    static Member named(std::u16string n) { return Member{std::move(n)}; }
    bool isDispid() const noexcept { return id.index() == 0; }
};

// Interface ids and class ids, in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
using Guid = std::u16string_view;

class Dispatch {
  public:
    virtual ~Dispatch() = default;
    // Throws Failure. Arguments are in natural (left to right) order.
    virtual Value invoke(const Member& member, CallKind kind, std::span<Arg> args) = 0;
    // Fails when the object does not offer that interface; gives a handle to the same object as
    // seen through it.
    virtual Object queryInterface(Guid iid) = 0;
};

inline Dispatch& Object::operator*() const {
    if (!d_) throw Failure(static_cast<std::int32_t>(0x800A005Bu), u"Object variable not set");
    return *d_;
}

// Creation and lookup of components. Every call throws Failure on failure.
class Automation {
  public:
    virtual ~Automation() = default;
    virtual Object createByClassId(Guid clsid, Guid iid) = 0;
    virtual Object createByProgId(std::u16string_view progId) = 0;
    // A running instance only; nothing is started.
    virtual Object attachRunning(std::u16string_view progId) = 0;
    // The platform's own open-file dialog, behind the late-bound members of the common dialog
    // control. Fails where the platform has none.
    virtual Object createNativeFilePicker() = 0;
};

// Conversions of results, failing like a late-bound call would.
std::int32_t toInt32(const Value& v);
std::int16_t toInt16(const Value& v);
std::u16string toString(const Value& v);
Object toObject(const Value& v);
Object toObject(Value&& v); // takes the handle over

} // namespace bm::automation
