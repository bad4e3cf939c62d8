// Fuzzes the replacement server's document reader. Any input must come back either as a
// document that survives a write and a second read unchanged, or as a failure of one of the
// two reading kinds with a description.

#include "docserver/document.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void broken(const char* what) {
    __builtin_trap();
    (void)what;
}

bool same(const bm::docserver::Document& a, const bm::docserver::Document& b) {
    if (a.kind != b.kind || a.identity != b.identity || a.references.size() != b.references.size())
        return false;
    for (std::size_t i = 0; i < a.references.size(); ++i) {
        const auto& x = a.references[i];
        const auto& y = b.references[i];
        if (x.path != y.path || x.expects != y.expects || x.kind != y.kind) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace bm::docserver;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parseDocument(text);
    if (!parsed.ok()) {
        const auto& e = parsed.error();
        if (e.code != code::NotADocument && e.code != code::Malformed) broken("unexpected code");
        if (e.description.empty()) broken("failure without a description");
        return 0;
    }
    const std::string written = serializeDocument(parsed.value());
    const auto again = parseDocument(written);
    if (!again.ok()) broken("a written document does not read back");
    if (!same(parsed.value(), again.value())) broken("a written document reads back changed");
    return 0;
}
