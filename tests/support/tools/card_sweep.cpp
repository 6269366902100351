// card_sweep [options]: the sweep of one changed byte over the card
// download (tests/cardreader/CardSweep.h): prints the counts per kind of
// site and per check, and the failed cases, one a line, enough to replay
// one (card, sector, offset, old->new byte). Exits 1 when a check failed.
//   --cards a,b     only these cards (pairs-back, pairs-forward, qx2, sparse, busy)
//   --kinds a,b     only these kinds of site ("clock record", "time pair", ...)
//   --stride N      every Nth case of a card (a sample), from --first K on
//   --per-kind N    of each card's cases of each kind, N spread over them
//   --max N         at most N cases
//   --jobs N        N processes share the cases (default 1)
//   --list N        list at most N failed checks (default 200)
//   --replay CARD,SECTOR,OFFSET,NEWBYTE   one case (NEWBYTE in hex, as listed),
//                   its status file's damage, restart and resynch lines shown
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
    std::fprintf(
        stderr,
        "usage: card_sweep [--cards a,b] [--kinds a,b] [--stride N] [--first K] [--per-kind N] [--max N] [--jobs N] "
        "[--list N] [--replay CARD,SECTOR,OFFSET,NEWBYTE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    card_sweep::Options options;
    int list = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--cards")
            options.cards = Split(value);
        else if (arg == "--kinds")
            options.kinds = Split(value);
        else if (arg == "--stride")
            options.stride = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--first")
            options.first = std::max(0, std::atoi(value.c_str()));
        else if (arg == "--per-kind")
            options.perKind = std::max(0, std::atoi(value.c_str()));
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
        } else if (arg == "--list")
            list = std::atoi(value.c_str());
        else
            return Usage();
    }
    const auto started = std::chrono::steady_clock::now();
    card_sweep::Result result;
    if (options.jobs == 1) {
        options.progress = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
        result = card_sweep::Sweep(options);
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
                qwtest::WriteFile(dir.File("job-" + std::to_string(job)),
                                  card_sweep::Serialise(card_sweep::Sweep(mine)));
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
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s", card_sweep::Report(result, list).c_str());
    std::printf("%ld cases in %.1f s\n", result.cases, seconds);
    return result.failures.empty() && result.baselineFaults.empty() ? 0 : 1;
}
