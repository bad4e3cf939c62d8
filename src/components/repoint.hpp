#pragma once
// The re-point-and-save sequence of both programs: ReplaceTarget on each reference, then the
// document into the server's save set (AddDocument) and the save (PerformSave).
//
// The calls are the same; what a failed one does to the rest is the caller's, and differs:
// - The window goes on. Its steps are independent (skip-on-failure): a row that can't be
//   re-pointed is told and the next row runs, and PerformSave runs even after a failed
//   AddDocument, because "Set And Close" always closes in order and tells the user once.
// - The batch stops the document at a failed AddDocument: PerformSave would then save whatever
//   else the set holds (a CAD system's server may keep a failed entry), and the batch reports
//   each document as saved or not, exactly. Its rows stay independent: a row that can't be
//   re-pointed is that row's failure.

#include "platform/automation.hpp"

#include <functional>
#include <string>

namespace bm::components::docserver {

using automation::Object;

enum class AfterFailedStep { GoOn, StopDocument };

// Runs one call in the caller's skip-on-failure mode, which records what failed; true when it
// succeeded.
using RunStep = std::function<bool(const std::function<void()>& call)>;

class RepointAndSave {
  public:
    RepointAndSave(AfterFailedStep after, RunStep run) : after_(after), run_(std::move(run)) {}

    // One row's step. The reference and the new path are had inside it, so a reference that
    // can't be had fails that step alone.
    bool replaceTarget(const std::function<Object()>& reference,
                       const std::function<std::u16string()>& newPath);
    // AddDocument, then PerformSave, each through the save set read anew from server(); true
    // when both succeeded.
    bool save(const std::function<Object&()>& server, const Object& document,
              const std::u16string& path);

  private:
    AfterFailedStep after_;
    RunStep run_;
};

} // namespace bm::components::docserver
