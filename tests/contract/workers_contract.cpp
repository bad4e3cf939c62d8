// What a worker process of the batch program does on its channel, run against the in-process
// workers of the doubles natively and against Win32 worker processes under Wine, so that the
// double can't drift from the backend it stands for.

#include "contract/workers_contract.hpp"

#include "batch/protocol.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace bm::contract {
namespace {

namespace protocol = batch::protocol;

// One row of the table: the name becomes part of the test's name, and check runs the whole case on
// the bed it is given.
struct WorkersCase {
    const char* name;
    std::function<void(WorkersBed&)> check;
};

class WorkersContract : public ::testing::TestWithParam<WorkersCase> {};

// A new bed for each case, so no launcher is shared between cases.
TEST_P(WorkersContract, Holds) {
    const auto bed = makeWorkersBed();
    GetParam().check(*bed);
}

const std::string Job = protocol::line({u"job", u"list", u"0"});

const WorkersCase Cases[] = {
    {"AWorkerAnswersADocumentInLinesAndEndsWithZeroOnceItsInputEnds",
     [](WorkersBed& b) {
         const auto worker = b.launcher().start();
         worker->send(Job);
         worker->send(protocol::documentLine(1, b.document()));
         protocol::ResultReader reader;
         auto state = protocol::ResultReader::State::More;
         // An answer may take several lines. The reader is fed until it leaves the More state, and
         // the 1 passed with each line is the number the document was sent under.
         while (state == protocol::ResultReader::State::More) {
             const auto line = worker->receive();
             ASSERT_TRUE(line.has_value()) << "the worker ended before its answer";
             state = reader.feed(*line, 1);
         }
         ASSERT_EQ(state, protocol::ResultReader::State::Done);
         EXPECT_FALSE(reader.takeResult(b.document()).rows.empty());
         worker->closeInput();
         // No value from receive means that the output has ended; the exit code is asked for after
         // that.
         EXPECT_EQ(worker->receive(), std::nullopt);
         EXPECT_EQ(worker->wait(), 0);
     }},
    {"AWorkerGivenNothingEndsWithZero",
     [](WorkersBed& b) {
         const auto worker = b.launcher().start();
         worker->closeInput();
         EXPECT_EQ(worker->receive(), std::nullopt);
         EXPECT_EQ(worker->wait(), 0);
     }},
    {"ALineThatMakesNoSenseEndsTheWorkerWithTwo",
     [](WorkersBed& b) {
         const auto worker = b.launcher().start();
         // The input is left open here, so the worker has to end because of the line and not
         // because its input ran out.
         worker->send("no such line");
         EXPECT_EQ(worker->receive(), std::nullopt);
         EXPECT_EQ(worker->wait(), 2);
     }},
    {"NothingIsSentOnceTheInputIsClosed",
     [](WorkersBed& b) {
         const auto worker = b.launcher().start();
         worker->closeInput();
         // The refusal must leave the worker able to finish: it still ends its output and exits
         // with zero.
         EXPECT_THROW(worker->send(Job), Failure);
         EXPECT_EQ(worker->receive(), std::nullopt);
         EXPECT_EQ(worker->wait(), 0);
     }},
    {"AWorkerThatEndsUnexpectedlyEndsItsOutputAndTakesNoMoreLines",
     [](WorkersBed& b) {
         const auto worker = b.ending().start();
         worker->send(Job);
         worker->send(protocol::documentLine(1, b.document()));
         EXPECT_EQ(worker->receive(), std::nullopt);
         // Waits for the end before sending again, so that the line cannot slip out while the
         // worker is still ending. The exit code is left open by this case.
         worker->wait();
         EXPECT_THROW(worker->send(protocol::documentLine(2, b.document())), Failure);
     }},
};

// GoogleTest takes letters, digits and underscores in these names and needs them unique, which
// binds the names in the table.
INSTANTIATE_TEST_SUITE_P(Cases, WorkersContract, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::contract
