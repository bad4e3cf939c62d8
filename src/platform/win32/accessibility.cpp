/*
 * Attaches names and descriptions to window handles through a COM service, created on first use
 * and then kept. Both setters reach it by services() and setProperty, which answers a missing
 * service or null handle with an error code. clear removes both texts, while accessibleNameFor
 * only builds a string.
 */
#include "platform/win32/accessibility.hpp"

#include "platform/decimal.hpp"
#include "platform/win32/wide.hpp"

namespace bm::win32 {

namespace {

// The ids as the system's header gives them; defined here so that no import library must.
constexpr CLSID AccPropServicesClass = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID AccPropServicesInterface = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr MSAAPROPID NameProperty = {
    0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
constexpr MSAAPROPID DescriptionProperty = {
    0x4d48dfe4, 0xbd3f, 0x491f, {0xa6, 0x48, 0x49, 0x2d, 0x6f, 0x20, 0xc5, 0x88}};

} // namespace

IAccPropServices* AccessibleNames::services() {
    // Set before the attempt, so a failure is remembered too: COM must be ready on the thread
    // before the first setter runs, as later calls don't try again.
    if (!tried_) {
        tried_ = true;
        if (FAILED(::CoCreateInstance(AccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER,
                                      AccPropServicesInterface, services_.put_void())))
            services_ = nullptr;
    }
    return services_.get();
}

namespace {

HRESULT setProperty(IAccPropServices* services, HWND control, const MSAAPROPID& property,
                    const std::u16string& text) {
    if (!services) return REGDB_E_CLASSNOTREG;
    if (!control) return E_INVALIDARG;
    std::wstring w = wide(text);
    return services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                    property, w.data());
}

} // namespace

HRESULT AccessibleNames::setName(HWND control, const std::u16string& name) {
    return setProperty(services(), control, NameProperty, name);
}

HRESULT AccessibleNames::setDescription(HWND control, const std::u16string& description) {
    return setProperty(services(), control, DescriptionProperty, description);
}

void AccessibleNames::clear(HWND control) noexcept {
    // Tests the member, not services(): if none was created, nothing was annotated, and clearing
    // needn't start one.
    if (!services_ || !control) return;
    MSAAPROPID properties[] = {NameProperty, DescriptionProperty};
    // The same object and child ids as in setProperty, since annotations are kept under them.
    services_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, properties,
                              2);
}

std::u16string accessibleNameFor(const std::u16string& pattern, int row) {
    std::u16string out = pattern;
    // Replaces the first %1 only: row 12 turns "Reference %1" into "Reference 12". A pattern
    // without it comes back unchanged.
    if (const auto at = out.find(u"%1"); at != std::u16string::npos)
        out.replace(at, 2, decimal(row));
    return out;
}

} // namespace bm::win32
