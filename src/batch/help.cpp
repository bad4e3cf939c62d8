#include "batch/help.hpp"

#include "batch/command_line.hpp"

#include <array>

namespace bm::batch {

// The short form, shown after the reason when a command line is refused.
const char* const UsageText =
    "Usage:\n"
    "  brindlemark-batch --version\n"
    "  brindlemark-batch help [COMMAND]\n"
    "  brindlemark-batch list    [--report FILE] [--jobs N] [--shard K/N] [--quiet] PATH...\n"
    "  brindlemark-batch repoint (--replace OLD=NEW | --map FILE | --search FOLDER)... "
    "[--dry-run]\n"
    "                            [--report FILE] [--jobs N] [--shard K/N] [--quiet] PATH...\n"
    "  brindlemark-batch tree    [--report FILE] [--jobs N] [--quiet] DOCUMENT...\n"
    "  brindlemark-batch where-used [--report FILE] [--jobs N] [--shard K/N] [--quiet]\n"
    "                            --in PATH... TARGET...\n"
    "  brindlemark-batch move    [--dry-run] [--report FILE] [--journal DIR | --no-journal]\n"
    "                            [--quiet] --in PATH... SOURCE DEST\n"
    "  brindlemark-batch undo    [--report FILE] (JOURNAL | --last)\n"
    "  brindlemark-batch merge   [--report FILE] REPORT...\n"
    "PATH is a document (.ipt, .iam, .idw) or a folder, searched for them recursively.\n"
    "Every command also takes --report-format csv|excel. help COMMAND says more.\n";

namespace help {

namespace {

// Lines of at most 79 characters, so that an 80-column console shows them unbroken.
constexpr std::string_view Intro =
    R"(brindlemark-batch lists, checks, re-points and moves the file references of
many CAD documents (.ipt, .iam, .idw) at once, through the CAD system's
document server, with a report for scripts or spreadsheets and an exit code.

Usage:
  brindlemark-batch COMMAND [OPTION]... ARGUMENT...
  brindlemark-batch help [COMMAND]    all of this, or one command's part
  brindlemark-batch COMMAND --help    the same as help COMMAND
  brindlemark-batch --version

Commands:
  list        every reference of documents, and whether its target exists
  repoint     re-point references by rules, and save the documents
  tree        the references of documents and of every document they use
  where-used  the documents whose references name a file or a folder
  move        move a file or folder, and re-point every reference to it
  undo        put the documents of a repoint or move back as they were
  merge       join the reports of shards into one run's report

PATH is a document (.ipt, .iam, .idw, in any case) or a folder, searched for
them recursively; documents are done in the order of their full paths,
compared without regard to case; one file reached by two names is done once.
On an interactive console, stderr shows
"[k/N] document" with a rate and an ETA (not with --quiet); a summary follows.

Reports: one row per reference, after a header line. --report-format csv (the
default) is RFC 4180 CSV, UTF-8 without a byte-order mark, every character
exact, for scripts. --report-format excel writes the same rows as UTF-16 text
with a byte-order mark and tabs between the cells: name the file .csv and a
double-click opens it in Excel, in columns, in any locale. There, a cell that
begins with =, +, -, @, a tab or a CR starts with ' so that it is never taken
as a formula.
)";

constexpr std::string_view List = R"(list
  brindlemark-batch list [--report FILE] [--report-format csv|excel] [--jobs N]
                         [--shard K/N] [--quiet] PATH...

  Lists every reference of every document under the PATHs. Changes nothing.

  Options:
    --report FILE          write the report to FILE, not to standard output
    --report-format F      csv (RFC 4180, UTF-8; the default) or excel
    --jobs N               N worker processes, 1 to 64; the same report as one
    --shard K/N            only the documents at positions K, K+N, K+2N...
    --shard auto           K and N from a scheduler's array job (see merge)
    --quiet                no progress line

  Report: document,index,target,exists
    document   the document's full path
    index      the reference's number in the document, from 1
    target     the referenced file, as the document names it
    exists     yes; no (the file is missing); unreachable (its drive, server
               or share did not answer, or not within 5 s); unknown (it
               could not be told, e.g. access denied); open-failed (the
               document did not open: its one row has no index and target)

  Exit codes:
    0  every document opened and every target exists
    1  a target is missing, unreachable or unknown, a document did not open,
       or a folder could not be searched
    2  a bad command line, refused before any document is opened
    3  the document server can't be created

  Examples:
    brindlemark-batch list --report before.csv C:\Vault\Frames
    brindlemark-batch list --jobs 4 --shard 0/2 --report half0.csv ^
        \\cad\projects
)";

constexpr std::string_view Repoint = R"(repoint
  brindlemark-batch repoint (--replace OLD=NEW | --map FILE | --search DIR)...
                 [--dry-run] [--report FILE] [--report-format csv|excel]
                 [--journal DIR | --no-journal] [--jobs N]
                 [--shard K/N] [--quiet] PATH...

  Decides each reference's new target: a --map row first (the exact file, else
  the longest folder), then the longest --replace folder, then, for a missing
  target, --search. Case does not matter, / and \ are the same, and a folder
  matches whole names only (C:\Work does not match C:\Workshop\a.ipt). Then it
  re-points each document through the server and saves it in place; a
  document in which nothing changed is not saved. The paths of a rule are
  made full and normal as Windows opens them (a relative one from the current
  folder), and a rule that matched no reference is named on stderr. Each
  saved document is first copied into the run's journal, which the summary
  names: undo puts it back.

  Options:
    --replace OLD=NEW      the folder OLD becomes NEW (split at the first =)
    --map FILE             the rules of a map file (see below)
    --search DIR           a missing file found once by its name under DIR
    --dry-run              the re-pointing calls of a real run, nothing saved
    --report FILE          write the report to FILE, not to standard output
    --report-format F      csv (RFC 4180, UTF-8; the default) or excel
    --journal DIR          keep the journal (for undo) in DIR
    --no-journal           keep no journal, e.g. for a vault too large to copy
    --jobs N               N worker processes, 1 to 64; the same report as one
    --shard K/N            only the documents at positions K, K+N, K+2N...
    --shard auto           K and N from a scheduler's array job (see merge)
    --quiet                no progress line

  Map file: CSV, UTF-8, the header line "old,new", then one rule a row. An old
  path that ends in \ is a folder, matched as a prefix; any other is one file's
  full path, matched exactly, and wins over a folder row:
    old,new
    D:\Projects\Pump\,\\cad\archive\2026\Pump\
    D:\Projects\Pump\Seal.ipt,\\cad\archive\2026\Pump\Seal ring.ipt

  Report: document,index,old,new,action,detail
    document   the document's full path
    index      the reference's number in the document, from 1
    old, new   the target as the document named it, and the one decided
    action     unchanged     no rule applies, or it gives the same target
               changed       re-pointed, and the document saved
               would-change  --dry-run: a real run would re-point it
               failed        the server refused the new target
               missing       the target is missing and no rule found it
               ambiguous     --search found the name more than once
               unreachable   the target's location did not answer: left alone
               unknown       whether the target exists could not be told:
                             left alone
               open-failed   the document did not open
               save-failed   re-pointed, but the document could not be saved
                             (or another run of Brindlemark held it)
    detail     the server's reason; for ambiguous, the files found

  Exit codes:
    0  everything went as decided
    1  something failed, stayed missing, was ambiguous or could not be checked
    2  a bad command line or rule, refused before any document is opened
    3  the document server can't be created

  Examples:
    brindlemark-batch repoint --replace \\cad-old\projects=\\cad-new\projects ^
        --dry-run --report check.csv \\cad-new\projects
    brindlemark-batch repoint --search C:\Vault\Library --report found.csv ^
        C:\Vault\Frames
)";

constexpr std::string_view Tree = R"(tree
  brindlemark-batch tree [--report FILE] [--report-format csv|excel] [--jobs N]
                         [--quiet] DOCUMENT...

  Lists the references of each DOCUMENT and, recursively, of every document
  that they name and that exists, down to the parts: depth first, in reference
  order, as a bill of materials reads. Each document is opened once; a later
  use is listed but not descended again. A reference that closes a cycle is
  listed and not followed, and stderr names the cycle, e.g.
  "cycle: C:\P\A.iam -> C:\P\B.iam -> C:\P\A.iam". Changes nothing.

  Options:
    --report FILE          write the report to FILE, not to standard output
    --report-format F      csv (RFC 4180, UTF-8; the default) or excel
    --jobs N               N worker processes, 1 to 64; the same report as one
    --quiet                no progress line

  Report: depth,document,index,target,exists
    depth      of the document: 0 for a DOCUMENT given, 1 for one it uses...
    document   the document that holds the reference
    index      the reference's number in the document, from 1
    target     the referenced file, as the document names it
    exists     yes; no (the file is missing); unreachable (its drive, server
               or share did not answer, or not within 5 s); unknown (it
               could not be told, e.g. access denied); open-failed (the
               document did not open: its one row has no index and target)
  The summary counts documents, references, missing, unreachable (every
  target whose check gave no answer) and cycles.

  Exit codes:
    0  every document opened, every target exists, and there is no cycle
    1  a target is missing or unreachable, a document did not open, or there
       is a cycle
    2  a bad command line, refused before any document is opened
    3  the document server can't be created

  Examples:
    brindlemark-batch tree --report pump-bom.csv D:\Designs\Pump\Pump.iam
    brindlemark-batch tree --jobs 4 --report-format excel --report check.csv ^
        D:\Designs\Pump\Pump.iam D:\Designs\Pump\Pump.idw
)";

constexpr std::string_view WhereUsed = R"(where-used
  brindlemark-batch where-used [--report FILE] [--report-format csv|excel]
                               [--jobs N] [--shard K/N] [--quiet]
                               --in PATH... TARGET...

  Lists every reference, in the documents under the --in PATHs, whose target
  is a TARGET file or lies under a TARGET folder (an existing folder, or a
  path that ends in \). Whole names only (C:\Work never matches C:\Workshop),
  without regard to case, after the path rules: / and \, . and .., \\?\.
  Changes nothing.

  Options:
    --in PATH              the documents under PATH (a document or a folder)
    --report FILE          write the report to FILE, not to standard output
    --report-format F      csv (RFC 4180, UTF-8; the default) or excel
    --jobs N               N worker processes, 1 to 64; the same report as one
    --shard K/N            only the documents at positions K, K+N, K+2N...
    --shard auto           K and N from a scheduler's array job (see merge)
    --quiet                no progress line

  Report: target,document,index,reference
    target     the TARGET as given on the command line
    document   the document that holds the reference
    index      the reference's number in the document, from 1
    reference  the reference's target, as the document names it

  Exit codes:
    0  the search ran, whether it found anything or not
    1  a document could not be opened, so the answer may be incomplete
    2  a bad command line, refused before any document is opened
    3  the document server can't be created

  Examples:
    brindlemark-batch where-used --in D:\Designs "D:\Library\Bolt M8x20.ipt"
    brindlemark-batch where-used --report used.csv --in D:\Designs D:\Library\
)";

constexpr std::string_view Move = R"(move
  brindlemark-batch move [--dry-run] [--report FILE]
                         [--report-format csv|excel]
                         [--journal DIR | --no-journal] [--jobs N]
                         [--quiet] --in PATH... SOURCE DEST

  Moves or renames one file or folder, SOURCE, to DEST, and re-points every
  reference to SOURCE or into it in the documents under the --in PATHs and in
  the documents inside SOURCE, which move with it. It first opens every
  document and finds what must change (the matching of where-used), and
  refuses before touching anything when a document that must change can't be
  opened or written. On one volume the move is a rename; to another volume
  SOURCE is copied, and removed only after every document is saved. Each
  document is re-pointed with the calls of repoint, at its place after the
  move. A failure after the move puts every saved document back byte for byte
  from the journal and undoes the move: a run never leaves the project half
  moved. Each document that must change is locked from the plan to after its
  save; one inside SOURCE is let go for the instant of the move itself. A
  reference out of SOURCE that a document inside it holds relative to itself
  is kept at its file (and is no row of the report).

  Options:
    --in PATH              the documents under PATH (a document or a folder)
    --dry-run              the plan alone: what would change; changes nothing
                           and makes no ReplaceTarget call
    --report FILE          write the report to FILE, not to standard output;
                           not a document of the run, the journal, or inside
                           SOURCE
    --report-format F      csv (RFC 4180, UTF-8; the default) or excel
    --journal DIR          keep the journal (for undo) in DIR
    --no-journal           keep no journal after the run: the copies that a
                           rollback needs are kept in a temporary journal,
                           removed when the run ends
    --jobs N               accepted, 1 to 64; a move works in one process,
                           which holds every lock from the plan to the end
    --quiet                no progress line

  Report: document,index,old,new,action,detail; only the references that
  change, in document order, then index order
    document   the document's full path after the move
    index      the reference's number in the document, from 1
    old, new   the target before and after, new in the normal form with \
    action     changed       re-pointed, and the document saved
               would-change  --dry-run: a real run would re-point it
               rolled-back   the run failed and was undone (the failure is
                             in detail)
               open-failed   the plan refused: the document did not open (it
                             is named where it is, with no index)
               failed        the plan refused: the reference can't be read
               save-failed   the plan refused: the document must change but
                             is read-only, or in use by another run
    detail     the reason

  Exit codes:
    0  moved, and every reference re-pointed (--dry-run: the plan is sound)
    1  the plan refused (a document that must change can't be opened or
       written, or a folder can't be searched): nothing was touched; or the
       run failed after the move and was rolled back
    2  SOURCE is missing, DEST exists, DEST lies inside SOURCE, DEST's folder
       is missing, a bad --report, journal or command line
    3  the document server can't be created

  Examples:
    brindlemark-batch move --dry-run --in D:\Designs ^
        D:\Designs\Frame\Hardware D:\Designs\Library\Hardware
    brindlemark-batch move --report moved.csv --in D:\Designs ^
        D:\Designs\Pump\Seal.ipt "D:\Designs\Pump\Seal ring.ipt"
)";

constexpr std::string_view Undo = R"(undo
  brindlemark-batch undo [--report FILE] [--report-format csv|excel]
                         (JOURNAL | --last)

  Puts each document of a repoint or move run back as it was before the run,
  but only where the document still holds exactly what the run wrote; then it
  undoes the move. A journal is kept by every repoint or move that writes, in
  %LOCALAPPDATA%\Brindlemark\journal\<UTC time>-<process id>\ unless --journal
  or --no-journal says otherwise; the run's summary names it.

  Options:
    JOURNAL                the journal folder of the run to undo
    --last                 the newest journal in the default place (the last
                           "Set And Close" of the window keeps one there too)
    --report FILE          write the report to FILE, not to standard output
    --report-format F      csv (RFC 4180, UTF-8; the default) or excel

  Report: document,action,detail
    document   the document's full path
    action     restored       put back as it was before the run
               changed-since  changed since the run, so left alone
               unchanged      already as it was before the run
               failed         the journal's copy could not be read, or the
                              document could not be written: it is as the
                              run left it
    detail     the reason, where there is one

  Exit codes:
    0  every document is as it was before the run (a second undo changes
       nothing)
    1  a document was changed since the run and was left alone, or could not
       be put back
    2  a bad command line, or no such journal

  Examples:
    brindlemark-batch undo --last
    brindlemark-batch undo --report undo.csv ^
        "%LOCALAPPDATA%\Brindlemark\journal\20261219T011500Z-4242"
)";

constexpr std::string_view Merge = R"(merge
  brindlemark-batch merge [--report FILE] REPORT...

  Joins the reports of the shards of one list or repoint run (--shard K/N, or
  --shard auto in a scheduler's array job) into that run's report: one
  header, the documents in the order one run would give them.

  Options:
    --report FILE          write the report to FILE, not to standard output

  Refused (exit 2, before anything is written): reports of different kinds,
  reports that hold the same document, a report given twice, or one that is
  no list or repoint report. --shard auto takes K and N from Slurm
  (SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN, SLURM_ARRAY_TASK_COUNT), a
  Kubernetes Indexed Job (JOB_COMPLETION_INDEX, with --shard-count N), Azure
  Batch (AZ_BATCH_TASK_ID, with --shard-count N) or Google Cloud Batch
  (BATCH_TASK_INDEX, BATCH_TASK_COUNT).

  Exit codes:
    0  merged, and the rows are those of a run that went as decided
    1  merged, and the rows are those of a run that would exit 1
    2  a bad command line, or reports that don't belong together

  Examples:
    brindlemark-batch merge --report run.csv part-0.csv part-1.csv part-2.csv
    brindlemark-batch list --shard auto --shard-count 4 ^
        --report part-%JOB_COMPLETION_INDEX%.csv \\cad\projects
)";

struct Topic {
    std::u16string_view name;
    std::string_view text;
};

constexpr std::array<Topic, 7> Topics = {{{u"list", List},
                                          {u"repoint", Repoint},
                                          {u"tree", Tree},
                                          {u"where-used", WhereUsed},
                                          {u"move", Move},
                                          {u"undo", Undo},
                                          {u"merge", Merge}}};

} // namespace

std::string all() {
    std::string out(Intro);
    for (const Topic& t : Topics) {
        out += '\n';
        out += t.text;
    }
    return out;
}

std::optional<std::string> of(std::u16string_view command) {
    for (const Topic& t : Topics)
        if (t.name == command) return std::string(t.text);
    return std::nullopt;
}

bool isTopic(std::u16string_view command) {
    return of(command).has_value();
}

} // namespace help
} // namespace bm::batch
