/*
 * Attaches to an already running CAD application and has it open a document: it fetches the
 * application's document collection, then calls Open on that collection with the caller's path.
 */
#include "components/cad_application.hpp"

#include <array>

namespace bm::components::cad {

using automation::Arg;
using automation::CallKind;
using automation::Member;

automation::Object attach(automation::Automation& au) {
    return au.attachRunning(ProgId);
}

void openDocument(const automation::Object& application, std::u16string& path) {
    const automation::Object documents = automation::toObject(
        application->invoke(Member::named(u"Documents"), CallKind::PropertyGet, {}));
    std::array args{Arg::byRef(path), Arg::byValue(true)};
    documents->invoke(Member::named(u"Open"), CallKind::Method, args);
}

} // namespace bm::components::cad
