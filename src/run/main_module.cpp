/*
 * Obtains shared run state on demand: the document server and the document's lock are fetched at
 * first need and then kept for later callers.
 */
#include "run/main_module.hpp"

#include "components/document_server.hpp"

namespace bm::run {

automation::Object& MainModule::docServer() {
    if (DocServer.isNone()) DocServer = components::docserver::create(automation);
    return DocServer;
}

bool MainModule::lockDocument() {
    if (!locks || documentLock) return true;
    locks::Attempt a = locks->lock(DocPath);
    // Any other outcome returns true even without a lock; documentLock then stays empty and a
    // later call tries again.
    if (a.outcome == locks::Attempt::Outcome::InUse) return false;
    documentLock = std::move(a.lock);
    return true;
}

std::u16string& MainModule::orgFileName(std::int32_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= OrgFileNames.size())
        throw Failure(hr::BadIndex, u"Subscript out of range");
    return OrgFileNames[static_cast<std::size_t>(i)];
}

} // namespace bm::run
