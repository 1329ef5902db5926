#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "system/failure.h"

// Threads that write tiles while the run opens and keeps them in number
// order: jobs are handed over numbered 0, 1, 2, ..., at most `slots` ahead
// of the oldest one not yet waited for, taken in that order, and waited for
// in that order. Without threads, a job runs as it is handed over.
struct TileJobs {
  std::vector<std::function<Failure()>> jobs;  // by number modulo their count
  std::vector<Failure> results;
  std::vector<unsigned char> done;
  std::mutex guard;
  std::condition_variable handed;    // a job to run, or the end
  std::condition_variable finished;  // a job done
  std::uint64_t handed_over = 0;
  std::uint64_t taken = 0;
  bool stop = false;
  std::vector<std::thread> threads;
  TileJobs() = default;
  TileJobs(const TileJobs&) = delete;
  TileJobs& operator=(const TileJobs&) = delete;
  ~TileJobs();
};

// Room for `slots` jobs in flight and up to `threads` threads to run them;
// fewer threads where the system will not give more, none for 1 or less.
void StartTileJobs(TileJobs& jobs, unsigned threads, std::size_t slots);

// Job `number`, the next one; its slot's job before it must have been
// waited for.
void HandTileJob(TileJobs& jobs, std::uint64_t number, std::function<Failure()> job);

// What job `number` ended with, once it has.
Failure WaitTileJob(TileJobs& jobs, std::uint64_t number);

// Lets the jobs running end and starts no other; every thread is joined.
void StopTileJobs(TileJobs& jobs);
