#pragma once

// How many file handles one job may hold open at once, all kinds together
// (files read or written ahead, folders kept, files waiting for their
// write-back): a share of what the process may still open, so that the job
// never runs out of handles whatever else the process holds open.
namespace HandleBudget {
// The budget for a job starting now: a quarter of the soft limit, between
// 16 and 1024, but never more than half of the handles the process still
// has free below a soft limit of up to 4096 (and so never more than half of
// that limit): the other half stays for the rest of the process, its window
// and database among them. Above that limit a quarter leaves thousands.
int ForJob();

// The fewest a job works with at all; a job whose budget is smaller fails
// at its start. A backup holds its container and the source it reads. A
// restore holds its container, the restore folder's handle and one of a
// folder below it, the file it writes, one file waiting for its write-back
// and, for a moment, one more (the folder's handle for the final sync, or
// the copy of a file that could not be given its name); the shares its parts
// take of a budget (a quarter, at least 2, for folders, half for files
// waiting) leave room for the rest from 9 on.
constexpr int kLeastForBackup = 2;
constexpr int kLeastForRestore = 9;
} // namespace HandleBudget
