/*
 * Stops a run whose report path names one of its own inputs. refuseReportOverInputs() compares the
 * report with each input and throws at the first match; it returns quietly when there is none. It
 * has to run before the report is created.
 */
#include "batch/report_path.hpp"

#include "batch/batch.hpp"
#include "batch/usage_error.hpp"
#include "platform/in_quotes.hpp"

namespace bm::batch {

std::optional<files::FileId> identityOf(files::FileSystem& fs, const std::u16string& path) {
    try {
        return fs.identity(path);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

void refuseReportOverInputs(files::FileSystem& fs, const std::u16string& given,
                            const std::u16string& full, const std::vector<RunInput>& inputs) {
    const auto id = identityOf(fs, full);
    // Where an identity can't be had, the names still compare as the file system folds them.
    const std::u16string key = pathrules::key(full, foldOf(fs));
    for (const RunInput& input : inputs) {
        // When both identities are known they alone decide. A report that doesn't exist yet has
        // none, so its folded name is compared instead; the same happens when only the input's
        // identity is missing.
        const bool same =
            id && input.id ? *id == *input.id : key == pathrules::key(input.path, foldOf(fs));
        if (!same) continue;
        std::u16string what;
        switch (input.role) {
        case RunInput::Role::Document:
            what = u"the document " + inQuotes(input.path) + u" of this run";
            break;
        case RunInput::Role::Map:
            what = u"the map file " + inQuotes(input.path);
            break;
        case RunInput::Role::Journal:
            what = u"the journal " + inQuotes(input.path);
            break;
        }
        throw UsageError(u"The report " + inQuotes(given) + u" is " + what +
                         u": writing the report would destroy it.");
    }
}

} // namespace bm::batch
