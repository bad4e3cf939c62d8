/*
 * Runs the re-point and save calls as steps of the caller's run_, whose result decides what
 * follows.
 */
#include "components/repoint.hpp"

#include "components/document_server.hpp"

namespace bm::components::docserver {

bool RepointAndSave::replaceTarget(const std::function<Object()>& reference,
                                   const std::function<std::u16string()>& newPath) {
    return run_([&] {
        const Object ref = reference();
        ReplaceTarget(ref, newPath());
    });
}

bool RepointAndSave::save(const std::function<Object&()>& server, const Object& document,
                          const std::u16string& path) {
    // The save set is fetched inside the step, so failing to get it counts as a failed
    // AddDocument.
    const bool added = run_([&] { AddDocument(SaveSet(server()), document, path); });
    if (!added && after_ == AfterFailedStep::StopDocument) return false;
    const bool saved = run_([&] { PerformSave(SaveSet(server())); });
    return added && saved;
}

} // namespace bm::components::docserver
