// Work spread over threads. The split never decides a result: each piece
// of work is computed by the same operations whichever thread takes it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace species_scores {

// Runs task(i) once for each i in [0, count), on up to `threads` threads,
// the calling thread among them; a free thread takes the next task in
// order. With one thread, or when no other thread can be started, the
// calling thread runs them all in order.
template <class Task>
void run_tasks(std::int64_t count, int threads, Task&& task)
{
    if (threads <= 1 || count <= 1) {
        for (std::int64_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    std::atomic<std::int64_t> next{0};
    // A task's exception (std::bad_alloc among them) stops the handing out
    // of tasks and reaches the caller once every thread has stopped; a
    // helper thread's would otherwise end the process.
    std::mutex failed;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            for (std::int64_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
                task(i);
        } catch (...) {
            next.store(count, std::memory_order_relaxed);
            const std::lock_guard<std::mutex> lock(failed);
            if (!failure)
                failure = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        const std::int64_t wanted = std::min<std::int64_t>(threads, count) - 1;
        try {
            for (std::int64_t t = 0; t < wanted; ++t)
                helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than asked for: those started share the work.
        }
        work();
    } // the helpers are joined here
    if (failure)
        std::rethrow_exception(failure);
}

// Runs body(begin, end) over [0, count) cut into at most `parts` runs of
// nearly equal length, each a multiple of `grain` but the last.
template <class Body>
void split_range(std::int64_t count, int parts, std::int64_t grain, Body&& body)
{
    if (count <= 0)
        return;
    const std::int64_t grains = (count + grain - 1) / grain;
    const std::int64_t pieces = std::max<std::int64_t>(1, std::min<std::int64_t>(parts, grains));
    run_tasks(pieces, static_cast<int>(pieces), [&](std::int64_t i) {
        const std::int64_t begin = std::min(count, grains * i / pieces * grain);
        const std::int64_t end = std::min(count, grains * (i + 1) / pieces * grain);
        if (begin < end)
            body(begin, end);
    });
}

// Runs body(member) once on each of up to `threads` members at the same
// time, the calling thread member 0: for work in many short steps that
// would lose to starting threads at each step, the members sharing it out
// among themselves as they go. How many members there are must not decide
// a result. The body must not throw: a member that left could leave the
// others waiting for it.
template <class Body>
void run_team(int threads, Body&& body)
{
    std::vector<std::jthread> helpers;
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back([&body, t] { body(t); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the team is those started.
    }
    body(0);
} // the helpers are joined here

// The threads worth using for `work` units when each thread should have
// at least `least_per_thread` of them.
inline int threads_for(std::int64_t work, int threads, std::int64_t least_per_thread)
{
    const std::int64_t useful = std::max<std::int64_t>(1, work / std::max<std::int64_t>(1, least_per_thread));
    return static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(threads, useful)));
}

} // namespace species_scores
