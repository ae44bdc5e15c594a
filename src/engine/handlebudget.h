#pragma once

// How many file handles one job may hold open at once, all kinds together
// (files read or written ahead, folders kept, files waiting for their
// write-back): a share of the process's soft limit, so that the job never
// runs out of handles whatever else the process holds open.
namespace HandleBudget {
// The budget for a job starting now: a quarter of the soft limit, between
// 16 and 1024.
int ForJob();
} // namespace HandleBudget
