/*
 * Runs numbered jobs on worker threads through a ring of slots and gives back their results by
 * number. The caller starts the pool, hands jobs over, waits for each and stops. Workers take
 * numbers in order under one mutex but run the jobs outside it, so jobs may finish in another
 * order.
 */
#include "block/tile_jobs.h"

#include <new>
#include <system_error>
#include <utility>

namespace {

void RunTileJobs(TileJobs& jobs) {
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock<std::mutex> lock(jobs.guard);
      jobs.handed.wait(lock, [&jobs] { return jobs.stop || jobs.taken < jobs.handed_over; });
      // Stop wins over waiting jobs: those handed over but not taken never run, so wait for them
      // before stopping.
      if (jobs.stop) return;
      slot = static_cast<std::size_t>(jobs.taken++ % jobs.jobs.size());
    }
    // The slot is this thread's alone until it is marked done.
    Failure result = jobs.jobs[slot]();
    {
      const std::lock_guard<std::mutex> lock(jobs.guard);
      jobs.results[slot] = result;
      jobs.done[slot] = 1;
    }
    jobs.finished.notify_all();
  }
}

}  // namespace

void StartTileJobs(TileJobs& jobs, unsigned threads, std::size_t slots) {
  // `slots` must be above 0, since job numbers are taken modulo it.
  jobs.jobs.resize(slots);
  jobs.results.resize(slots);
  jobs.done.assign(slots, 0);
  if (threads <= 1) return;
  try {
    jobs.threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) jobs.threads.emplace_back(RunTileJobs, std::ref(jobs));
  } catch (const std::system_error&) {
    // Those started do the work; without any, the run writes each tile itself.
  } catch (const std::bad_alloc&) {
  }
}

void HandTileJob(TileJobs& jobs, std::uint64_t number, std::function<Failure()> job) {
  // With 4 slots, job 5 lands in slot 1, replacing job 1.
  const auto slot = static_cast<std::size_t>(number % jobs.jobs.size());
  jobs.jobs[slot] = std::move(job);
  jobs.done[slot] = 0;
  if (jobs.threads.empty()) {
    jobs.results[slot] = jobs.jobs[slot]();
    jobs.done[slot] = 1;
    return;
  }
  {
    // Raising the count under the mutex publishes the slot filled above; no worker reads it
    // earlier.
    const std::lock_guard<std::mutex> lock(jobs.guard);
    ++jobs.handed_over;
  }
  jobs.handed.notify_one();
}

Failure WaitTileJob(TileJobs& jobs, std::uint64_t number) {
  const auto slot = static_cast<std::size_t>(number % jobs.jobs.size());
  std::unique_lock<std::mutex> lock(jobs.guard);
  jobs.finished.wait(lock, [&jobs, slot] { return jobs.done[slot] != 0; });
  return jobs.results[slot];
}

void StopTileJobs(TileJobs& jobs) {
  // Also true after a first stop, so the destructor can repeat the call.
  if (jobs.threads.empty()) return;
  {
    const std::lock_guard<std::mutex> lock(jobs.guard);
    jobs.stop = true;
  }
  jobs.handed.notify_all();
  for (std::thread& thread : jobs.threads) thread.join();
  jobs.threads.clear();
}

TileJobs::~TileJobs() { StopTileJobs(*this); }
