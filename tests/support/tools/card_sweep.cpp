// card_sweep [options]: the sweep of one changed byte over the card
// download (tests/cardreader/CardSweep.h): prints the counts per kind of
// site and per check, and the failed cases, one a line, enough to replay
// one (card, sector, offset, old->new byte). Exits 1 when a check failed.
//   --cards a,b     only these cards (pairs-back, pairs-forward, qx2, sparse, busy)
//   --kinds a,b     only these kinds of site ("clock record", "time pair", ...)
//   --stride N      every Nth case of a card (a sample), from --first K on
//   --per-kind N    of each card's cases of each kind, N spread over them
//   --day-changes N besides, of each card's stamped sites of each kind, N
//                   spread over them with their last stamp's day moved
//   --sectors N     the cards cut to N sectors (the card reader's tests' sample: 100)
//   --max N         at most N cases
//   --jobs N        N processes share the cases (default 1)
//   --list N        list at most N failed checks (default 200)
//   --replay CARD,SECTOR,OFFSET,NEWBYTE   one case (NEWBYTE in hex, as listed),
//                   its status file's damage, restart and resynch lines shown
//   --undamaged N   in place of changed bytes, N undamaged cards of every
//                   shape (--cards then names shapes), each held to the
//                   writer's truth; the counts per shape and per check
//   --card SHAPE,SEED   one undamaged card, its damage lines shown
//   --damaged N,PER_MILLION   in place of changed bytes, N plain cards of
//                   nights (6000 sectors) with PER_MILLION sectors a million
//                   damaged, each held to the writer's truth
//   --dump FILE     also write a row for every case and card to FILE: what
//                   it is and what it measured (CardSweep.h, Row)
//   --compare OLDER NEWER   no sweep: the rows of two builds on the same
//                   cases, every case worse in NEWER listed (--list N);
//                   exits 1 when one is (scripts/card-sweep.sh --against)
// A test tool: it reads only the cards it writes, so it needs no fuzz target.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cardreader/CardSweep.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
        parts.push_back(text.substr(from, comma - from));
    parts.push_back(text.substr(from));
    return parts;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: card_sweep [--cards a,b] [--kinds a,b] [--stride N] [--first K] [--per-kind N] [--day-changes "
                 "N] [--sectors N] [--max N] [--jobs N] "
                 "[--list N] [--replay CARD,SECTOR,OFFSET,NEWBYTE] [--undamaged N] [--card SHAPE,SEED] [--damaged "
                 "N,PER_MILLION] [--dump FILE]\n"
                 "       card_sweep --compare OLDER NEWER [--list N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    card_sweep::Options options;
    int list = 200;
    std::string dump, older, newer;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--compare") {
            if (i + 1 >= argc) return Usage();
            older = value;
            newer = argv[++i];
        } else if (arg == "--dump")
            dump = value;
        else if (arg == "--cards")
            options.cards = Split(value);
        else if (arg == "--kinds")
            options.kinds = Split(value);
        else if (arg == "--stride")
            options.stride = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--first")
            options.first = std::max(0, std::atoi(value.c_str()));
        else if (arg == "--per-kind")
            options.perKind = std::max(0, std::atoi(value.c_str()));
        else if (arg == "--sectors")
            options.sectors = static_cast<std::uint64_t>(std::max(0L, std::atol(value.c_str())));
        else if (arg == "--day-changes")
            options.dayChanges = std::max(0, std::atoi(value.c_str()));
        else if (arg == "--max")
            options.maxCases = std::atol(value.c_str());
        else if (arg == "--jobs")
            options.jobs = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--replay") {
            const std::vector<std::string> p = Split(value);
            if (p.size() != 4) return Usage();
            options.cards = {p[0]};
            options.sector = std::atol(p[1].c_str());
            options.offset = std::atoi(p[2].c_str());
            options.value = static_cast<int>(std::strtol(p[3].c_str(), nullptr, 16));
        } else if (arg == "--undamaged") {
            options.undamaged = std::max(0, std::atoi(value.c_str()));
        } else if (arg == "--damaged") {
            const std::vector<std::string> p = Split(value);
            if (p.size() != 2) return Usage();
            options.damaged = std::max(0, std::atoi(p[0].c_str()));
            options.damagedPerMillion = std::max(0, std::atoi(p[1].c_str()));
        } else if (arg == "--card") {
            const std::vector<std::string> p = Split(value);
            if (p.size() != 2) return Usage();
            options.shape = p[0];
            options.seed = static_cast<std::uint32_t>(std::atol(p[1].c_str()));
        } else if (arg == "--list")
            list = std::atoi(value.c_str());
        else
            return Usage();
    }
    if (!older.empty()) {
        long worse = 0;
        std::printf("%s", card_sweep::Compare(qwtest::ReadFile(older), qwtest::ReadFile(newer), list, &worse).c_str());
        return worse > 0 ? 1 : 0;
    }
    options.rows = !dump.empty();
    const bool undamaged = options.undamaged > 0 || !options.shape.empty() || options.damaged > 0;
    const auto sweep = [undamaged](const card_sweep::Options& o) {
        return undamaged ? card_sweep::SweepUndamaged(o) : card_sweep::Sweep(o);
    };
    const auto started = std::chrono::steady_clock::now();
    card_sweep::Result result;
    if (options.jobs == 1) {
        options.progress = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
        result = sweep(options);
    } else {
        // Each process sweeps its share and leaves its result in a file of
        // the scratch folder; the first reads them when all have ended.
        qwtest::ScratchDir dir("card-sweep-jobs");
        std::vector<pid_t> children;
        for (int job = 0; job < options.jobs; ++job) {
            const pid_t pid = fork();
            if (pid < 0) {
                std::perror("card_sweep: fork");
                return 2;
            }
            if (pid == 0) {
                card_sweep::Options mine = options;
                mine.job = job;
                if (job == 0)
                    mine.progress = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
                qwtest::WriteFile(dir.File("job-" + std::to_string(job)), card_sweep::Serialise(sweep(mine)));
                std::fflush(nullptr);
                _exit(0);
            }
            children.push_back(pid);
        }
        bool ok = true;
        for (const pid_t pid : children) {
            int status = 0;
            ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
        }
        if (!ok) {
            std::fprintf(stderr, "card_sweep: a job failed\n");
            return 2;
        }
        for (int job = 0; job < options.jobs; ++job)
            result.Add(card_sweep::Parse(qwtest::ReadFile(dir.File("job-" + std::to_string(job)))));
    }
    if (!dump.empty()) {
        std::string rows;
        for (const std::string& row : result.rows) rows += row + "\n";
        qwtest::WriteFile(dump, rows);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s", card_sweep::Report(result, list).c_str());
    std::printf("%ld %s in %.1f s\n", result.cases, undamaged ? "cards" : "cases", seconds);
    return result.failures.empty() && result.baselineFaults.empty() ? 0 : 1;
}
