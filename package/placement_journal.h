#pragma once
// The all-or-nothing placement of an installation's files, over the file layer.
//
// Every file of a run is first written under a temporary name in its target's
// folder and flushed. Only when all are whole does the commit move them into place,
// one name at a time: the file at a target, if any, is moved to a backup name beside
// it, then the temporary file to the target. Moves on one volume are atomic and
// replace directory entries, so no write goes through a link planted at a target; a
// link there is replaced as an entry, never moved or deleted (which on Wine would
// move or delete what it points at), and an undo does not bring it back.
// Once every move has succeeded the backups are deleted.
//
// The journal, a small file in the destination written before the first temporary
// file and again before the commit (each time under a temporary name, then moved over
// the journal), names every file of the run. A run that was killed half-way is
// finished or undone from it by the next program of the product that runs there,
// before that program does anything else: a commit whose every temporary file has
// been moved into place is finished (the backups deleted), anything else is undone
// (every backup moved back, every temporary file deleted), so that the folder holds
// either the earlier installation or the new one. Each step looks at what is on the
// disk, so recovering twice, or recovering a recovery that was itself killed, ends
// the same way.
//
// One run at a time in a folder: the journal is the folder's own.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The files a run uses beside a target: temporary and backup file k (0 to 255: the
// main program, then the members in table order) in a folder. The names share the
// stem of the volumes and the staging file; no member may take one (FindNameFaults).
std::string TemporaryFileName(std::size_t k);
std::string BackupFileName(std::size_t k);

// True for the name, in any letter case, of the staging file, the journal, its draft
// or a temporary or backup file: the files the setup program creates and deletes
// beside the members.
bool IsPlacementFileName(const std::string& name);

struct PlacementStep {
    std::string Target;     // where the file goes
    std::string Temporary;  // where it was written, in the target's folder
    std::string Backup;     // where the file at Target waits during the commit
    bool Replaces = false;  // a file was at Target when the commit began: it is backed up
    bool OverLink = false;  // a link was at Target: replaced as an entry, and not kept
};

struct PlacementJournal {
    enum class Phase { Writing, Committing };
    std::string Path;  // the journal file
    Phase Stage = Phase::Writing;
    // Writing: every temporary file the run may create. Committing: the moves, in order.
    std::vector<std::string> Temporaries;
    std::vector<PlacementStep> Steps;
};

// Writes the journal under JournalDraftName beside journal.Path, flushes it and moves
// it over journal.Path.
// Raises File::InOutError.
void WriteJournal(const PlacementJournal& journal);

// Reads the journal at path into journal; false when there is none. A journal that
// cannot be read or does not parse raises File::InOutError or Exception naming it.
bool ReadJournal(const std::string& path, PlacementJournal& journal);

// The commit of a journal in the Writing phase whose Steps are set: clears the backup
// names, notes which targets have an entry to replace, writes the journal as
// Committing and moves every step's files into place, in order. A move that fails is
// handed to retry (the step, the path that could not be moved and the error number):
// true tries it again, false gives up, and the commit returns false with what it has
// moved still in place (SettlePlacement takes it back); retry may also raise. Raises
// File::InOutError when the journal cannot be written or a backup name not cleared.
using RetryQuestion = std::function<bool(const PlacementStep& step, const std::string& path, int error)>;
bool CommitPlacement(PlacementJournal& journal, const RetryQuestion& retry);

// Ends a run whose commit has moved everything: deletes the backups, then the
// journal. Never raises: a file that cannot be deleted leaves the journal, and the
// next run finishes the job.
void FinishPlacement(const PlacementJournal& journal);

// Finishes a run whose commit has moved everything (FinishPlacement), and undoes any
// other: every backup moved back over its target (or a target without a backup
// deleted once placed), then every temporary file, the journal's draft and the journal
// deleted. Raises File::InOutError when a file cannot be moved back or deleted; the
// journal then stays.
void SettlePlacement(const PlacementJournal& journal);

// Finishes or undoes the run that the journal at journalPath (JournalFileName in a
// destination folder) records, if there is one, as the header says; also removes the
// staging file and the journal draft that a killed run left beside it. Raises
// File::InOutError or Exception when it cannot.
void RecoverInterruptedPlacement(const std::string& journalPath);
