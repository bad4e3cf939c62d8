/*
 * Puts a timing proxy around automation objects and adds up the time spent behind it.
 * TimedAutomation wraps the objects it creates or attaches to, and TimedDispatch wraps the objects
 * that come back from its calls, so the timing follows the program from object to object. On the
 * way in, wrapped arguments are replaced by the objects they hold. The totals sit in one
 * process-wide counter, updated with interlocked operations by the destructor of Span.
 */
#include "app/server_timing.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace bm::app {

using automation::Arg;
using automation::CallKind;
using automation::Dispatch;
using automation::Guid;
using automation::Member;
using automation::Object;
using automation::Value;

// Another process reads this layout through the mapping, so the order and size of the fields must
// stay. A new mapping starts zeroed, which sets both totals to 0.
struct ServerTime {
    LONG64 ticks;
    LONG64 calls;
    LONG64 frequency;
};

namespace {

// The counter lives as long as the process: the reader holds its own handle.
ServerTime* counter() {
    // The initializer of a local static runs once, even when threads arrive together. The mapping
    // is neither unmapped nor closed here, so the pointer stays valid until the process ends.
    static ServerTime* shared = [] {
        const std::wstring name =
            L"Local\\BrindlemarkServerTime." + std::to_wstring(::GetCurrentProcessId());
        HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              sizeof(ServerTime), name.c_str());
        // Without a mapping the totals go to private memory, so callers never have to check for
        // null.
        static ServerTime local{};
        if (!mapping) return &local;
        auto* view = static_cast<ServerTime*>(
            ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ServerTime)));
        if (!view) return &local;
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        // The reader needs this to turn ticks into seconds: 5,000,000 ticks at a frequency of
        // 10,000,000 are 0.5 s.
        view->frequency = f.QuadPart;
        return view;
    }();
    return shared;
}

LONG64 ticksNow() {
    LARGE_INTEGER c;
    ::QueryPerformanceCounter(&c);
    return c.QuadPart;
}

// Adds the time from its making to its end to the counter, however the call ends.
struct Span {
    LONG64 start = ticksNow();
    Span() = default;
    // A copy would add the same stretch of time and count the call twice.
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;
    ~Span() {
        ServerTime* c = counter();
        ::InterlockedExchangeAdd64(&c->ticks, ticksNow() - start);
        ::InterlockedIncrement64(&c->calls);
    }
};

class TimedDispatch;

Object timed(Object inner);

// The object the component knows, for an object handed back to it as an argument.
Value unwrapped(const Value& value);

class TimedDispatch final : public Dispatch {
  public:
    explicit TimedDispatch(Object inner) : inner_(std::move(inner)) {}

    Value invoke(const Member& member, CallKind kind, std::span<Arg> args) override {
        // The unwrapping works on a copy, so the caller's own arguments keep their wrapped
        // objects.
        std::vector<Arg> passed(args.begin(), args.end());
        for (auto& arg : passed)
            if (!arg.isRef()) arg.value = unwrapped(arg.value);
        // Starts after the arguments are prepared, so that work is not charged to the component.
        const Span span;
        Value result = inner_->invoke(member, kind, passed);
        if (auto* object = std::get_if<Object>(&result)) return timed(std::move(*object));
        return result;
    }

    Object queryInterface(Guid iid) override {
        const Span span;
        return timed(inner_->queryInterface(iid));
    }

    const Object& inner() const noexcept { return inner_; }

  private:
    Object inner_;
};

Object timed(Object inner) {
    // An empty object stays empty; inside a wrapper it would no longer look like none to the
    // caller.
    if (inner.isNone()) return inner;
    return Object(std::make_shared<TimedDispatch>(std::move(inner)));
}

Value unwrapped(const Value& value) {
    // The cast tells a wrapper made here from other Dispatch objects, which pass through
    // unchanged.
    if (auto* object = std::get_if<Object>(&value))
        if (auto* t = dynamic_cast<TimedDispatch*>(object->shared().get())) return t->inner();
    return value;
}

class TimedAutomation final : public automation::Automation {
  public:
    // Touching the counter now creates the mapping before the first timed call. The inner
    // automation is held by reference and must outlive this object.
    explicit TimedAutomation(automation::Automation& inner) : inner_(inner) { counter(); }

    Object createByClassId(Guid clsid, Guid iid) override {
        const Span span;
        return timed(inner_.createByClassId(clsid, iid));
    }
    Object createByProgId(std::u16string_view progId) override {
        const Span span;
        return timed(inner_.createByProgId(progId));
    }
    Object attachRunning(std::u16string_view progId) override {
        const Span span;
        return timed(inner_.attachRunning(progId));
    }
    Object createNativeFilePicker() override { return inner_.createNativeFilePicker(); }

  private:
    automation::Automation& inner_;
};

} // namespace

std::unique_ptr<automation::Automation> timedAutomation(automation::Automation& inner) {
    return std::make_unique<TimedAutomation>(inner);
}

} // namespace bm::app
