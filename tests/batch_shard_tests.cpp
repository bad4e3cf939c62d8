// --shard auto: K and N from a scheduler's array-job environment, and the refusals when the
// environment does not say them.

#include "batch/shard_environment.hpp"
#include "batch/usage_error.hpp"
#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <map>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;
using Environment = std::map<std::u16string, std::u16string>;

// One row of the table below. An empty refusal marks the row as one to be taken, so a refused row
// needs a non-empty part of the reason. Without it the test would compare shard numbers and let
// the exception escape.
struct EnvironmentCase {
    std::string name;
    Environment variables;
    // No value means the option was left out. KubernetesLast needs the 8 given here, because its
    // one variable holds just an index, while SlurmFromZero leaves this empty and gets its 4 from
    // the environment.
    std::optional<std::size_t> count;  // --shard-count
    // The shard counts from 0 whatever the scheduler's own first id is: SlurmFromOne has id 1 and
    // minimum 1, so it expects shard 0 of 3.
    std::size_t shard = 0, shards = 0; // when taken
    std::string refusal;               // when refused: a part of the reason
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const EnvironmentCase& c, std::ostream* os) {
    *os << c.name;
}

EnvironmentCase takes(std::string name, Environment variables, std::optional<std::size_t> count,
                      std::size_t shard, std::size_t shards) {
    // The empty last member is what sends the row down the comparing branch of the test.
    return {std::move(name), std::move(variables), count, shard, shards, {}};
}
EnvironmentCase refuses(std::string name, Environment variables, std::optional<std::size_t> count,
                        std::string refusal) {
    // The two zeros fill shard and shards, which the refusal branch doesn't compare.
    return {std::move(name), std::move(variables), count, 0, 0, std::move(refusal)};
}

class ShardEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

// Runs once per row. A row either compares both numbers or expects a UsageError whose reason
// contains the row's text; an exception of another type isn't caught here, so GoogleTest reports
// it as a failure.
TEST_P(ShardEnvironment, GivesKAndNOrSaysWhyNot) {
    const auto& c = GetParam();
    // The row's map answers the lookups in place of the process environment, so a row decides
    // which variables are set. Capturing by reference is fine because the parameter outlives the
    // test body.
    const batch::Variables variables =
        [&](std::u16string_view name) -> std::optional<std::u16string> {
        // The map's default comparison takes its own key type, so the view has to be copied into a
        // string before the search.
        const auto it = c.variables.find(std::u16string(name));
        // An unset variable is reported as no value, not as an empty string; the "is not set" rows
        // depend on that difference.
        if (it == c.variables.end()) return std::nullopt;
        return it->second;
    };
    if (c.refusal.empty()) {
        const batch::ShardChoice got = batch::shardFromEnvironment(variables, c.count);
        EXPECT_EQ(got.shard, c.shard);
        EXPECT_EQ(got.shards, c.shards);
    } else {
        try {
            const batch::ShardChoice got = batch::shardFromEnvironment(variables, c.count);
            // Reached when nothing was thrown. Without this explicit failure, a row that should be
            // refused but was taken would pass unnoticed.
            ADD_FAILURE() << "took " << got.shard << "/" << got.shards;
        } catch (const batch::UsageError& e) {
            // The reason is matched in part, so a row pins the words that tell its refusal from
            // the others and leaves the rest of the sentence free to change.
            EXPECT_THAT(narrow(e.reason()), HasSubstr(c.refusal));
        }
    }
}

// A consistent array to derive broken ones from: ids 0 to 3 in steps of 1 make (3 - 0) / 1 + 1 = 4
// tasks, which agrees with the count, and this is task 2.
const Environment Slurm4 = {{u"SLURM_ARRAY_TASK_ID", u"2"},
                            {u"SLURM_ARRAY_TASK_MIN", u"0"},
                            {u"SLURM_ARRAY_TASK_MAX", u"3"},
                            {u"SLURM_ARRAY_TASK_STEP", u"1"},
                            {u"SLURM_ARRAY_TASK_COUNT", u"4"}};

// Sets or replaces a variable, or removes it when there is no value. The map is taken by value, so
// Slurm4 stays intact for the other rows and calls can be nested to change two variables.
Environment with(Environment e, const std::u16string& name, std::optional<std::u16string> value) {
    if (value)
        e[name] = *value;
    else
        e.erase(name);
    return e;
}

// In SlurmWithSteps the ids are 1, 3, 5 and 7, so id 7 is shard (7 - 1) / 2 = 3 of 4.
// SlurmUnevenList claims 4 tasks where 0 to 9 in steps of 1 would make 10, and in
// SlurmIdOffTheSteps id 1 falls between 0 and 2. SlurmIdPastTheEnd also drops the maximum, leaving
// the count to set the limit. SlurmHuge has 20 digits, more than 64 bits can hold. The lambda
// makes each row's name part of a test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, ShardEnvironment,
    ::testing::Values(
        refuses("None", {}, std::nullopt, "found no array job: none of SLURM_ARRAY_TASK_ID"),
        refuses("NoneWithACount", {}, 4, "found no array job"),
        refuses("UnrelatedVariablesOnly", {{u"SLURM_JOB_ID", u"77"}, {u"PATH", u"C:\\"}},
                std::nullopt, "found no array job"),
        // Slurm
        takes("SlurmFromZero", Slurm4, std::nullopt, 2, 4),
        takes("SlurmFromOne",
              {{u"SLURM_ARRAY_TASK_ID", u"1"},
               {u"SLURM_ARRAY_TASK_MIN", u"1"},
               {u"SLURM_ARRAY_TASK_COUNT", u"3"}},
              std::nullopt, 0, 3),
        takes("SlurmWithSteps",
              {{u"SLURM_ARRAY_TASK_ID", u"7"},
               {u"SLURM_ARRAY_TASK_MIN", u"1"},
               {u"SLURM_ARRAY_TASK_MAX", u"7"},
               {u"SLURM_ARRAY_TASK_STEP", u"2"},
               {u"SLURM_ARRAY_TASK_COUNT", u"4"}},
              std::nullopt, 3, 4),
        takes("SlurmWithAnAgreeingCount", Slurm4, 4, 2, 4),
        refuses("SlurmWithADisagreeingCount", Slurm4, 5, "--shard-count 5 disagrees with Slurm"),
        refuses("SlurmWithoutCount", with(Slurm4, u"SLURM_ARRAY_TASK_COUNT", std::nullopt),
                std::nullopt, "incomplete: SLURM_ARRAY_TASK_COUNT is not set"),
        refuses("SlurmOnlyMinAndCount", with(Slurm4, u"SLURM_ARRAY_TASK_ID", std::nullopt),
                std::nullopt, "incomplete: SLURM_ARRAY_TASK_ID is not set"),
        refuses(
            "SlurmIdPastTheEnd",
            with(with(Slurm4, u"SLURM_ARRAY_TASK_ID", u"4"), u"SLURM_ARRAY_TASK_MAX", std::nullopt),
            std::nullopt, "gives task 4 of Slurm's array job of 4 tasks, which is out of range"),
        refuses("SlurmIdBelowMin", with(Slurm4, u"SLURM_ARRAY_TASK_MIN", u"3"), std::nullopt,
                "is below SLURM_ARRAY_TASK_MIN 3"),
        refuses("SlurmUnevenList",
                with(with(Slurm4, u"SLURM_ARRAY_TASK_MAX", u"9"), u"SLURM_ARRAY_TASK_ID", u"0"),
                std::nullopt, "not evenly spaced"),
        refuses("SlurmIdOffTheSteps",
                with(with(Slurm4, u"SLURM_ARRAY_TASK_STEP", u"2"), u"SLURM_ARRAY_TASK_ID", u"1"),
                std::nullopt, "not evenly spaced"),
        refuses("SlurmZeroTasks",
                {{u"SLURM_ARRAY_TASK_ID", u"0"},
                 {u"SLURM_ARRAY_TASK_MIN", u"0"},
                 {u"SLURM_ARRAY_TASK_COUNT", u"0"}},
                std::nullopt, "has no tasks"),
        refuses("SlurmNotANumber", with(Slurm4, u"SLURM_ARRAY_TASK_ID", u"2a"), std::nullopt,
                "SLURM_ARRAY_TASK_ID is \"2a\", not a whole number."),
        refuses("SlurmNegative", with(Slurm4, u"SLURM_ARRAY_TASK_ID", u"-1"), std::nullopt,
                "not a whole number"),
        refuses("SlurmHuge", with(Slurm4, u"SLURM_ARRAY_TASK_COUNT", u"99999999999999999999"),
                std::nullopt, "not a whole number"),
        // Kubernetes Indexed Jobs
        takes("KubernetesFirst", {{u"JOB_COMPLETION_INDEX", u"0"}}, 8, 0, 8),
        takes("KubernetesLast", {{u"JOB_COMPLETION_INDEX", u"7"}}, 8, 7, 8),
        refuses("KubernetesWithoutCount", {{u"JOB_COMPLETION_INDEX", u"3"}}, std::nullopt,
                "give --shard-count N"),
        refuses("KubernetesOutOfRange", {{u"JOB_COMPLETION_INDEX", u"8"}}, 8,
                "gives task 8 of a Kubernetes Indexed Job of 8 tasks, which is out of range (0 "
                "to 7)"),
        refuses("KubernetesNotANumber", {{u"JOB_COMPLETION_INDEX", u" 1"}}, 8,
                "not a whole number"),
        // Google Cloud Batch
        takes("GoogleBatch", {{u"BATCH_TASK_INDEX", u"5"}, {u"BATCH_TASK_COUNT", u"6"}},
              std::nullopt, 5, 6),
        refuses("GoogleBatchWithoutCount", {{u"BATCH_TASK_INDEX", u"5"}}, std::nullopt,
                "incomplete: BATCH_TASK_COUNT is not set"),
        refuses("GoogleBatchOutOfRange", {{u"BATCH_TASK_INDEX", u"6"}, {u"BATCH_TASK_COUNT", u"6"}},
                std::nullopt, "out of range"),
        // Azure Batch, whose tasks are given the ids 0 to N-1
        takes("AzureBatch", {{u"AZ_BATCH_TASK_ID", u"3"}, {u"AZ_BATCH_JOB_ID", u"repoint"}}, 4, 3,
              4),
        refuses("AzureBatchWithoutCount", {{u"AZ_BATCH_TASK_ID", u"3"}}, std::nullopt,
                "give --shard-count N, the number of tasks"),
        refuses("AzureBatchTaskNamedOtherwise", {{u"AZ_BATCH_TASK_ID", u"shard-3"}}, 4,
                "AZ_BATCH_TASK_ID is \"shard-3\", not a whole number: give the job's tasks the "
                "ids 0 to N-1."),
        refuses("AzureBatchOutOfRange", {{u"AZ_BATCH_TASK_ID", u"4"}}, 4,
                "gives task 4 of an Azure Batch job of 4 tasks, which is out of range"),
        // Two at once
        refuses("SlurmAndKubernetes", with(Slurm4, u"JOB_COMPLETION_INDEX", u"1"), 4,
                "both Slurm's array job and a Kubernetes Indexed Job")),
    [](const auto& param) { return param.param.name; });

// Through a run: the shard taken is the one that --shard K/N gives, and a refusal is a usage
// error that opens nothing.
void vaultOfSix(FakeVault& v) {
    // Makes a.ipt to f.ipt, as the end letter g is excluded. Six documents over four shards give
    // shard 1 two of them, so a run that took just one document per shard would show.
    for (char c = 'a'; c < 'g'; ++c)
        v.document(u"C:\\V\\" + std::u16string(1, char16_t(c)) + u".ipt", {});
}

// Runs the same listing twice, with the shard written out and with it taken from the environment,
// each in its own session so that neither run's log or output mixes with the other's.
TEST(ShardAuto, TakesTheSameDocumentsAsTheShardTheEnvironmentNames) {
    BatchSession given;
    vaultOfSix(given.vault);
    given.run({u"list", u"--shard", u"1/4", u"C:\\V"});

    BatchSession automatic;
    vaultOfSix(automatic.vault);
    // Has to be set before the run. The index alone doesn't say how many shards there are, so the
    // command line below adds the 4.
    automatic.con.variables = {{u"JOB_COMPLETION_INDEX", u"1"}};
    EXPECT_EQ(automatic.run({u"list", u"--shard", u"auto", u"--shard-count", u"4", u"C:\\V"}),
              given.exitCode);
    EXPECT_EQ(automatic.report(), given.report());
    EXPECT_EQ(automatic.rows().size(), 0u); // documents have no references: check the opens
    std::vector<std::string> opened;
    // With no rows in either report, equal reports would not show which shard was taken. The log
    // of calls does.
    for (const auto& call : automatic.au.log)
        if (call.member == "OpenDocument")
            opened.push_back(narrow(std::get<std::u16string>(call.args[0].value)));
    // Counting from 0, b is document 1 and f is document 5, and both leave 1 when divided by 4.
    // The comparison also fixes the order of opening.
    EXPECT_EQ(opened, (std::vector<std::string>{"C:\\V\\b.ipt", "C:\\V\\f.ipt"}));
    EXPECT_THAT(automatic.con.stderrText(),
                ::testing::StartsWith("Shard 1/4, from a Kubernetes Indexed Job "
                                      "(JOB_COMPLETION_INDEX 1).\n"));
}

TEST(ShardAuto, ARefusalIsAUsageErrorBeforeAnyDocumentIsOpened) {
    BatchSession s;
    vaultOfSix(s.vault);
    // The id alone is not enough. The message must name both missing variables at once, the
    // minimum and the count, but not the maximum or the step, which SlurmFromOne also does
    // without.
    s.con.variables = {{u"SLURM_ARRAY_TASK_ID", u"3"}};
    EXPECT_EQ(s.run({u"list", u"--shard", u"auto", u"C:\\V"}), 2);
    EXPECT_THAT(s.con.stderrText(),
                ::testing::StartsWith("brindlemark-batch: --shard auto: the environment of "
                                      "Slurm's array job is incomplete: SLURM_ARRAY_TASK_MIN, "
                                      "SLURM_ARRAY_TASK_COUNT are not set.\nUsage:\n"));
    // The message and the usage text go to standard error, so a script reading the report gets no
    // stray text.
    EXPECT_EQ(s.con.stdoutText(), "");
    // No logged call may create an object, which shows that the refusal came before the work on
    // documents began.
    for (const auto& call : s.au.calls())
        EXPECT_THAT(call, ::testing::Not(::testing::StartsWith("create ")));
}

TEST(ShardAuto, ShardCountWithoutAutoIsRefused) {
    BatchSession s;
    vaultOfSix(s.vault);
    // Both counts are 2, so the refusal is for using the options together and not for a
    // disagreement between them.
    EXPECT_EQ(s.run({u"list", u"--shard", u"0/2", u"--shard-count", u"2", u"C:\\V"}), 2);
    EXPECT_THAT(s.con.stderrText(), HasSubstr("--shard-count goes with --shard auto only."));
}

} // namespace
} // namespace bm::fakes
