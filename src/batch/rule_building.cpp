/*
 * Builds the rules of a run from its command-line options, in the order given. Replace options go
 * straight to Rules, while map files and search folders are first resolved and checked on the file
 * system. Bad input ends in a UsageError that quotes the option as typed. On the way, inputs gains
 * each map file and unreadable is passed on to the folder search.
 */
#include "batch/rule_building.hpp"

#include "batch/control_characters.hpp"
#include "batch/documents.hpp"
#include "batch/usage_error.hpp"
#include "platform/in_quotes.hpp"

namespace bm::batch {

Rules buildRules(files::FileSystem& fs, const std::vector<RuleOption>& options,
                 std::vector<Unreadable>& unreadable, std::vector<RunInput>& inputs) {
    Rules rules(fs);
    for (const RuleOption& option : options) {
        switch (option.kind) {
        case RuleOption::Kind::Replace:
            rules.addReplace(option.value);
            break;
        case RuleOption::Kind::Map: {
            const std::u16string path = givenPath(fs, option.value);
            const files::Type t = givenType(fs, path);
            if (t != files::Type::File)
                throw UsageError(
                    u"The map file " + inQuotes(option.value) +
                    (t == files::Type::Folder ? u" is a folder." : u" does not exist."));
            std::string text;
            try {
                text = fs.read(path);
            } catch (const Failure& f) {
                // Turned into a UsageError so that the message names the map file along with the
                // cause.
                throw UsageError(u"The map file " + inQuotes(option.value) +
                                 u" could not be read: " + f.description());
            }
            // Must come before addMap(), so that a refused text adds no rules.
            refuseControlCharactersInMap(text, option.value);
            rules.addMap(text, option.value);
            // Recorded so that refuseReportOverInputs() can keep the report off the map file.
            inputs.push_back({RunInput::Role::Map, path, identityOf(fs, path)});
            break;
        }
        case RuleOption::Kind::Search: {
            const std::u16string path = givenPath(fs, option.value);
            if (givenType(fs, path) != files::Type::Folder)
                throw UsageError(u"The search folder " + inQuotes(option.value) +
                                 u" does not exist.");
            std::vector<std::u16string> found;
            filesUnder(fs, path, false, found, unreadable);
            // Counted even when the search found no files.
            rules.countSearchFolder();
            for (const auto& f : found)
                rules.addFound(f);
            break;
        }
        }
    }
    return rules;
}

} // namespace bm::batch
