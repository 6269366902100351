#pragma once
// One job for a VyrThread: any callable taking no arguments, moved in and
// owned. Whatever it captures (a record, a payload, a unique_ptr) lives as
// long as the job and is freed with it, whether the job ran or was dropped
// unrun, so a caller never hands a bare pointer across and nothing leaks.
//
// Move-only; not thread-safe itself (one holder at a time, handed over by
// moving, as the worker's queue does).
#include <memory>
#include <type_traits>
#include <utility>

class VyrJob {
public:
    VyrJob() = default;

    // Implicit, so that a lambda can be posted as it is. (Written with
    // enable_if rather than a requires-clause: moc reads this header.)
    template <class F, std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, VyrJob> &&
                                            std::is_invocable_v<std::remove_cvref_t<F>&>,
                                        int> = 0>
    VyrJob(F&& callable) : run_(std::make_unique<Holder<std::remove_cvref_t<F>>>(std::forward<F>(callable))) {}

    VyrJob(VyrJob&&) noexcept = default;
    VyrJob& operator=(VyrJob&&) noexcept = default;
    VyrJob(const VyrJob&) = delete;
    VyrJob& operator=(const VyrJob&) = delete;

    // False for an empty job.
    explicit operator bool() const { return run_ != nullptr; }

    // Runs the callable; an empty job does nothing.
    void operator()() {
        if (run_) run_->Run();
    }

private:
    struct Runner {
        virtual ~Runner() = default;
        virtual void Run() = 0;
    };
    template <class F>
    struct Holder final : Runner {
        template <class G>
        explicit Holder(G&& g) : callable(std::forward<G>(g)) {}
        void Run() override { callable(); }
        F callable;
    };

    std::unique_ptr<Runner> run_;
};
